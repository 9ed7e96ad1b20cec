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
const firstPlot = [], allPlot = [];
try {
  for (let run = 0; run < RUNS; run++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    const began = performance.now();
    const firstSeries = page.waitForResponse((r) => r.url().includes("/api/series"),
                                             { timeout: WAIT_MS });
    await page.goto(url);
    await firstSeries;
    await page.locator("#history-plot canvas").first().waitFor({ timeout: WAIT_MS });
    await drawn(page);
    firstPlot.push(performance.now() - began);
    const all = page.locator('[data-range="all"]');
    await all.waitFor({ timeout: WAIT_MS });
    const allSeries = page.waitForResponse((r) => r.url().includes("/api/series"),
                                           { timeout: WAIT_MS });
    await all.click();
    await allSeries;
    await drawn(page);
    allPlot.push(performance.now() - began);
    await page.close();
  }
} finally {
  await browser.close();
}
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
console.log(`viewer in Chromium (${RUNS} runs): navigation to the first drawn plot ` +
            `median ${median(firstPlot).toFixed(0)} ms; to the drawn "all" plot ` +
            `(clicked as soon as it shows) median ${median(allPlot).toFixed(0)} ms`);
