// Times the viewer in Debian's Chromium, from navigation to the drawn "all"
// plot of the kept history (a benchmark, not a test).
//   node bench/viewer_all_plot.mjs http://localhost:PORT/
// bench/keeper_series.py --chromium runs it against the benchmark database.
// It takes playwright-core from the browser tests' packages (tests/web/run.sh
// installs them and Chromium).
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../tests/web/package.json"));
const { chromium } = require("playwright-core");

const RUNS = 5;
const WAIT_MS = 30000;
const url = process.argv[2];

// Two animation frames after the answer: the plot has been drawn.
const drawn = (page) =>
  page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
const times = [];
try {
  for (let run = 0; run < RUNS; run++) {
    // A new page has a new context: no range remembered from the run before.
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    const began = performance.now();
    const series = page.waitForResponse((r) => r.url().includes("/api/series"),
                                        { timeout: WAIT_MS });
    await page.goto(url);
    await series;
    const all = page.locator('[data-range="all"]');
    await all.waitFor({ timeout: WAIT_MS });
    if ((await all.getAttribute("aria-pressed")) !== "true") await all.click();
    await page.locator('[data-range="all"][aria-pressed="true"]').waitFor({ timeout: WAIT_MS });
    // aria-busy is false once the range asked for last is drawn.
    await page.locator('#history[aria-busy="false"] #history-plot canvas').first()
      .waitFor({ timeout: WAIT_MS });
    await drawn(page);
    times.push(performance.now() - began);
    await page.close();
  }
} finally {
  await browser.close();
}
const sorted = [...times].sort((x, y) => x - y);
console.log(`viewer in Chromium (${RUNS} runs): navigation to the drawn "all" plot median ` +
            `${sorted[Math.floor(RUNS / 2)].toFixed(0)} ms, max ${sorted[RUNS - 1].toFixed(0)} ms`);
