// The viewer that the Windows keeper serves, in Debian's Chromium as a browser
// on Windows sees it: the kept history, the device log, and texts that name
// the Start menu instead of systemctl.
//   node tests/windows/viewer_check.mjs <keeper URL> <expected readings>
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
// playwright-core comes from the viewer tests' own lock file.
const { chromium } = createRequire(path.join(here, "../web/package.json"))("playwright-core");
const WINDOWS_USER_AGENT =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
const [url, expected] = process.argv.slice(2);

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const context = await browser.newContext({ userAgent: WINDOWS_USER_AGENT });
  const page = await context.newPage();
  await page.goto(url);
  const stats = page.locator("#history-stats tbody tr td:nth-child(2)");
  await stats.first().waitFor();
  assert.deepEqual(await stats.allTextContents(), [expected], "readings in the kept history");
  await page.locator(`#points tbody tr:nth-child(${expected})`).waitFor();
  assert.equal(await page.locator("#points tbody tr").count(), Number(expected), "rows of the device log");
  const notRunning = await page.evaluate(() => NOT_RUNNING);
  const keeperStart = await page.locator("#keeper-start").textContent();
  for (const text of [notRunning, keeperStart]) {
    assert.match(text, /Start menu/);
    assert.doesNotMatch(text, /systemctl/);
  }
  assert.doesNotMatch(await page.evaluate(() => document.body.innerText), /systemctl/);
  console.log("ok    the viewer served by the Windows keeper shows " + expected + " readings, names the Start menu");
} finally {
  await browser.close();
}
