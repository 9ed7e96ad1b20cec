// Times the viewer in Debian's Chromium, from navigation to the drawn "all"
// plot of the kept history (a benchmark, not a test): the median of RUNS
// loads (10 unless set), each in a new browser context.
//   node bench/viewer_all_plot.mjs http://localhost:PORT/
// bench/keeper_series.py --viewer runs it, and bench/viewer_breakdown.mjs,
// against the benchmark database.
import { chromium, loadViewer, median, spread } from "./viewer_load.mjs";

const RUNS = Number(process.env.RUNS ?? 10);
const url = process.argv[2];

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
const loads = [];
try {
  for (let run = 0; run < RUNS; run++) {
    const { page, drawn, driver } = await loadViewer(browser, url);
    loads.push({ drawn, driver });
    await page.close();
  }
} finally {
  await browser.close();
}
const drawn = loads.map((l) => l.drawn), driver = loads.map((l) => l.driver);
console.log(`viewer in Chromium, ${RUNS} loads: navigation to the drawn "all" plot (page clock) ` +
            `median ${median(drawn).toFixed(0)} ms, ${spread(drawn)} ms; ` +
            `as the driver heard of it: median ${median(driver).toFixed(0)} ms, ${spread(driver)} ms`);
console.log(`  each (page clock): ${drawn.map((ms) => ms.toFixed(0)).join(", ")} ms`);
