// Times the viewer in Debian's Chromium, from navigation to the drawn "all"
// plot of the kept history (a benchmark, not a test): the median of RUNS
// loads (10 unless set), each in a new browser context.
//   node bench/viewer_all_plot.mjs http://localhost:PORT/
// bench/keeper_series.py --viewer runs it, and bench/viewer_breakdown.mjs,
// against the benchmark database.
import { chromium, loadViewer, median, spread } from "./viewer_load.mjs";

const RUNS = Number(process.env.RUNS ?? 10);
const url = process.argv[2];
// The benchmark database's readings are 0.08 to 0.20 but for its spikes, 2.5 higher.
const SPIKE_ABOVE = 1;

// Per serial on the drawn plot: its buckets, those whose max (the band's top)
// holds a spike, and the highest max.
function spikesDrawn(page, spikeAbove) {
  return page.evaluate((above) => historyPlot.series.flatMap((series, i) => {
    if (!series.label?.endsWith(" max")) return [];
    const maxes = historyPlot.data[i].filter((v) => v != null);
    return [`${series.label.slice(0, -4)}: ${maxes.filter((v) => v > above).length} of ${maxes.length} buckets ` +
            `with a spike, highest ${Math.max(...maxes)}`];
  }), spikeAbove);
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
const loads = [];
let spikes;
try {
  for (let run = 0; run < RUNS; run++) {
    const { page, drawn, driver } = await loadViewer(browser, url);
    loads.push({ drawn, driver });
    if (run === RUNS - 1) spikes = await spikesDrawn(page, SPIKE_ABOVE);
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
console.log(`  the last load's plot: ${spikes.join("; ")}`);
