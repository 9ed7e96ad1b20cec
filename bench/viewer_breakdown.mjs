// Where the viewer's time to the drawn "all" plot goes, in Debian's Chromium:
// for each of RUNS loads (5 unless set) the page's milestones on its own clock
// (scripts fetched and run, /api/status and /api/series asked and answered,
// the plot built and on screen) and a Chromium trace of its main thread's work
// by kind (scripts by file, style and layout, paint); then their medians. The
// trace costs time of its own: these loads are slower than the timed ones.
// Only the work up to the drawn plot counts.
//   node bench/viewer_breakdown.mjs http://localhost:PORT/
// A benchmark, not a test.
import { chromium, loadViewer, median, spread } from "./viewer_load.mjs";

const RUNS = Number(process.env.RUNS ?? 5);
const url = process.argv[2];
const CATEGORIES = ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "blink.user_timing", "loading"];
const KINDS = ["ParseHTML", "UpdateLayoutTree", "Layout", "Paint", "PrePaint", "Layerize", "Commit", "MajorGC", "MinorGC",
  "ParseAuthorStyleSheet"];

// Sums of the CPU times of complete events on the renderer's main thread, by
// kind, from navigation to `drawnMs` after it; and "main thread busy", the
// wall time of its tasks. Other programs on a busy machine inflate the CPU
// times far less than wall times.
function breakdown(trace, drawnMs) {
  const start = trace.traceEvents.find((e) => e.name === "navigationStart")?.ts ?? 0;
  const events = trace.traceEvents.filter((e) => e.ph === "X" && e.ts >= start && e.ts <= start + drawnMs * 1000);
  const main = events.find((e) => e.name === "EvaluateScript" || e.name === "ParseHTML");
  const thread = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid);
  const sums = new Map();
  const add = (key, us) => sums.set(key, (sums.get(key) ?? 0) + (us ?? 0) / 1000);
  for (const e of thread) {
    const file = (e.args?.data?.url ?? "").split("/").pop().split("?")[0];
    if (["RunTask", "ThreadControllerImpl::RunTask"].includes(e.name)) {
      add("main thread busy (wall)", e.dur);
      add("main thread CPU", e.tdur);
    }
    // A file-less script is one in the page (and the benchmark's watch) or the service's JSONP.
    else if (e.name === "EvaluateScript") add(`evaluate ${file || "(inline)"}`, e.tdur);
    else if (e.name === "FunctionCall") add(`call ${file || "?"}`, e.tdur);
    else if (KINDS.includes(e.name)) add(e.name, e.tdur);
  }
  return sums;
}

// The page's milestones, ms after navigation on its own clock.
function milestones(page) {
  return page.evaluate(() => {
    const nav = performance.getEntriesByType("navigation")[0];
    const resources = performance.getEntriesByType("resource");
    const of = (test) => resources.filter((r) => test(new URL(r.name)));
    const scripts = of((u) => u.pathname.endsWith(".js"));
    const first = (list, key) => Math.min(...list.map((r) => r[key]));
    const last = (list, key) => Math.max(...list.map((r) => r[key]));
    const series = of((u) => u.pathname === "/api/series");
    const status = of((u) => u.pathname === "/api/status");
    return {
      "page answered": nav.responseEnd,
      "scripts asked": first(scripts, "startTime"),
      "scripts fetched": last(scripts, "responseEnd"),
      "DOMContentLoaded (scripts run)": nav.domContentLoadedEventStart,
      "/api/status asked": first(status, "startTime"),
      "/api/status answered": first(status, "responseEnd"),
      "/api/series asked": first(series, "startTime"),
      "/api/series answered": first(series, "responseEnd"),
      "load event": nav.loadEventStart,
      series: series.map((r) => `${r.name.split("?")[1]}, ${r.encodedBodySize} bytes`),
    };
  });
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
const rows = [];
try {
  for (let run = 0; run < RUNS; run++) {
    const { page, built, drawn } = await loadViewer(browser, url,
      (p) => browser.startTracing(p, { categories: CATEGORIES }));
    const marks = await milestones(page);
    const sums = breakdown(JSON.parse((await browser.stopTracing()).toString()), drawn);
    rows.push({ marks: { ...marks, "plot built": built, "plot on screen": drawn }, sums });
    await page.close();
  }
} finally {
  await browser.close();
}
for (const [i, { marks, sums }] of rows.entries()) {
  const { series, ...times } = marks;
  console.log(`load ${i + 1} (traced): ` + Object.entries(times).map(([k, ms]) => `${k} ${ms.toFixed(0)}`).join(", ") +
              ` ms; /api/series?${series.join("; ")}`);
  const parts = [...sums.entries()].sort((a, b) => b[1] - a[1]).filter(([, ms]) => ms >= 0.5);
  console.log("  " + parts.map(([k, ms]) => `${k} ${ms.toFixed(1)}`).join("; ") + " ms");
}
console.log(`medians of ${RUNS} traced loads (and their spread), ms after navigation:`);
for (const key of Object.keys(rows[0].marks).filter((k) => k !== "series")) {
  const values = rows.map((r) => r.marks[key]);
  console.log(`  ${key.padEnd(32)} ${median(values).toFixed(0).padStart(5)}  (${spread(values)})`);
}
console.log("main-thread work (CPU time, but the first), medians of the loads' sums, ms:");
const kinds = [...new Set(rows.flatMap((r) => [...r.sums.keys()]))];
const byKind = kinds.map((k) => [k, rows.map((r) => r.sums.get(k) ?? 0)]).filter(([, v]) => median(v) >= 0.5)
  .sort((a, b) => median(b[1]) - median(a[1]));
for (const [kind, values] of byKind) {
  console.log(`  ${kind.padEnd(32)} ${median(values).toFixed(1).padStart(6)}  (${spread(values)})`);
}
