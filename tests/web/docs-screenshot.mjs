// Draws docs/viewer.png: the viewer served by the keeper, in Chromium, with
// the simulated dosimeter's log and a month of kept history before it.
//   node docs-screenshot.mjs <png>   (with the harness's DOSEBRIDGE_BINARY, SIM_LIBRARY, KEEPER_BINARY)
import { closeBrowser, startKeeper, startService, withPage, withProcesses } from "./harness.mjs";
import { SERIAL, insertRows } from "./fixtures.mjs";

const HOUR = 3600;
const SIM_LOG_START = 1396440000;  // the simulator's first reading: 2014-04-02 12:00 UTC
const EARLIER_HOURS = 23 * 24;     // kept from before, so the history spans a month
const VIEWPORT = { width: 1100, height: 900 };

// Hourly readings like the simulator's, 0.08 to 0.21, drifting with the days.
function earlierReadings() {
  const rows = [];
  let state = 4242;
  for (let h = EARLIER_HOURS; h > 0; h--) {
    state = (state * 1103515245 + 12345) >>> 0;
    const drift = Math.round(3 * Math.sin((2 * Math.PI * h) / (9 * 24)));
    const hundredths = Math.min(21, Math.max(8, 11 + drift + ((state >>> 16) % 8)));
    const value = hundredths / 100;
    rows.push([SERIAL, (EARLIER_HOURS - h) % 128, SIM_LOG_START - h * HOUR, String(value), value, 60]);
  }
  return rows;
}

const [output] = process.argv.slice(2);
if (!output) {
  console.error("usage: docs-screenshot.mjs <png>");
  process.exit(2);
}
await withProcesses([() => startService("log 180\n"), startKeeper], async (service, keeper) => {
  await keeper.pollsFinished(1);
  insertRows(keeper.dbPath, earlierReadings());
  await withPage(keeper.url, async (page) => {
    await page.locator("#points tbody tr").nth(179).waitFor();
    await page.locator('#history[aria-busy="false"] #history-stats tbody tr').waitFor();
    await page.screenshot({ path: output });
  }, { viewport: VIEWPORT });
});
await closeBrowser();
console.log(`wrote ${output}`);
