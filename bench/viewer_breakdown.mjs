// Where the viewer's time to the drawn "all" plot goes, in Debian's Chromium:
// a Chromium trace of each load, cut into the page's own work (scripts by
// file, style and layout, paint), the /api/series answers (request to last
// byte, and size) and what the main thread did between them.
//   node bench/viewer_breakdown.mjs http://localhost:PORT/
// It takes playwright-core from the browser tests' packages (tests/web/run.sh
// installs them and Chromium). A benchmark, not a test.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../tests/web/package.json"));
const { chromium } = require("playwright-core");

const RUNS = Number(process.env.RUNS ?? 5);
const WAIT_MS = 30000;
const url = process.argv[2];
const CATEGORIES = ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "blink.user_timing", "loading"];

const drawn = (page) =>
  page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Sum of the durations of complete events on the renderer's main thread, by
// kind, counting only the outermost of nested events of the same kind.
function breakdown(trace, start, end) {
  const events = trace.traceEvents.filter((e) => e.ph === "X" && e.ts >= start && e.ts <= end);
  const main = events.find((e) => e.name === "EvaluateScript" || e.name === "ParseHTML");
  const thread = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid);
  const sums = new Map();
  const add = (key, dur) => sums.set(key, (sums.get(key) ?? 0) + dur / 1000);
  const top = thread.filter((e) => ["RunTask", "ThreadControllerImpl::RunTask"].includes(e.name));
  let busy = 0;
  for (const t of top) busy += t.dur / 1000;
  for (const e of thread) {
    const data = e.args?.data ?? {};
    const file = (data.url ?? "").split("/").pop();
    if (e.name === "EvaluateScript") add(`evaluate ${file}`, e.dur);
    else if (e.name === "FunctionCall") add(`call ${file || "?"}`, e.dur);
    else if (["ParseHTML", "UpdateLayoutTree", "Layout", "Paint", "PrePaint", "Layerize", "Commit", "MajorGC", "MinorGC", "V8.GC_SCAVENGER", "ParseAuthorStyleSheet"].includes(e.name)) add(e.name, e.dur);
  }
  // When the last frame was painted: the plot's, as the page does nothing after it.
  const paints = thread.filter((e) => e.name === "Paint").map((e) => (e.ts + e.dur - start) / 1000);
  return { busy, sums, lastPaint: paints.length ? Math.max(...paints) : NaN };
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
const rows = [];
try {
  for (let run = 0; run < RUNS; run++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await browser.startTracing(page, { categories: CATEGORIES });
    const began = performance.now();
    await page.goto(url);
    const all = page.locator('[data-range="all"]');
    await all.waitFor({ timeout: WAIT_MS });
    if ((await all.getAttribute("aria-pressed")) !== "true") await all.click();
    await page.locator('[data-range="all"][aria-pressed="true"]').waitFor({ timeout: WAIT_MS });
    await page.locator('#history[aria-busy="false"] #history-plot canvas').first().waitFor({ timeout: WAIT_MS });
    await drawn(page);
    const total = performance.now() - began;
    const timing = await page.evaluate(() => {
      const nav = performance.getEntriesByType("navigation")[0];
      const series = performance.getEntriesByType("resource").filter((r) => r.name.includes("/api/series"))
        .map((r) => ({ query: r.name.split("?")[1], start: r.startTime, firstByte: r.responseStart, end: r.responseEnd, bytes: r.encodedBodySize }));
      return { domContentLoaded: nav.domContentLoadedEventEnd, load: nav.loadEventEnd, series, now: performance.now() };
    });
    const trace = JSON.parse((await browser.stopTracing()).toString());
    const navStart = trace.traceEvents.find((e) => e.name === "navigationStart" || e.name === "NavigationTiming")?.ts ?? 0;
    const { busy, sums, lastPaint } = breakdown(trace, navStart, Number.MAX_SAFE_INTEGER);
    rows.push({ total, timing, busy, sums, lastPaint });
    await page.close();
  }
} finally {
  await browser.close();
}
for (const [i, r] of rows.entries()) {
  console.log(`load ${i + 1}: ${r.total.toFixed(0)} ms to the drawn plot (page clock ${r.timing.now.toFixed(0)} ms); ` +
              `DOMContentLoaded ${r.timing.domContentLoaded.toFixed(0)} ms, load ${r.timing.load.toFixed(0)} ms; last paint ${r.lastPaint.toFixed(0)} ms; main thread busy ${r.busy.toFixed(0)} ms`);
  for (const s of r.timing.series) {
    console.log(`  /api/series?${s.query}: asked at ${s.start.toFixed(0)} ms, first byte ${s.firstByte.toFixed(0)} ms, ` +
                `last byte ${s.end.toFixed(0)} ms, ${s.bytes} bytes`);
  }
  // "evaluate " with no file is the test driver's own injected script, not the page's.
  const parts = [...r.sums.entries()].sort((a, b) => b[1] - a[1]).filter(([, ms]) => ms >= 0.5);
  console.log("  " + parts.map(([k, ms]) => `${k} ${ms.toFixed(1)} ms`).join("; "));
}
