//# allFunctionsCalledOnLoad
// The history that dosebridge-keeper keeps, shown when the keeper serves this
// page: per serial the mean as a line and a band from min to max, fetched for
// the visible range only (quick ranges and every zoom fetch again), with the
// statistics of that range and its CSV. Also asks the keeper to store the log
// before an erase.
"use strict";

// The keeper serves this page itself, so its API is on the page's own origin
// (SERIES_PATH and requestSeries() are in index.html, which asks first).
const EXPORT_PATH = "/api/export.csv";
const POLL_PATH = "/api/poll";
const POLL_TIMEOUT_MS = 60000;  // the keeper answers after a full readout of the device
const PLOT_HEIGHT = 300;
const Y_MARGIN = 0.1;  // of the y range, above and below, as uPlot leaves by itself
const MIN_DRAG_PX = 3;  // a narrower drag is a click, not a zoom
const MIN_ZOOM_SECONDS = 60;  // the narrowest range a zoom shows
const DAY_SECONDS = 24 * 60 * 60;
const RANGE_SECONDS = { day: DAY_SECONDS, week: 7 * DAY_SECONDS, month: 30 * DAY_SECONDS };
const MEAN_DECIMALS = 4;
const MIN_BUCKETS_FOR_PAUSES = 3;  // fewer show no usual spacing
const PAUSE_SPACINGS = 3;  // a pause longer than this many usual spacings breaks the line
const MARKED_POINTS_BELOW = 60;  // draw a dot per bucket only when they are few
const LONE_BAR_PX = 3;  // the width of a lone bucket's min-max bar
const SERIES_COLOURS = ["#3a7bd5", "#d5533a", "#3aa55a", "#9a4fd5", "#d5a53a"];
// Each serial's mean line also has its own dash, so that colour is not all that tells them apart;
// `legend` is the CSS border style its key in the legend shows.
const SERIES_DASHES = [
  { dash: [], legend: "solid" },
  { dash: [10, 5], legend: "dashed" },
  { dash: [2, 4], legend: "dotted" },
];
const BAND_ALPHA = "40";  // hex alpha of a band's fill over its line's colour
const EDGE_ALPHA = "90";  // and of the band's edges
// Service statuses after which the keeper holds everything the log held: it
// stored the log (0), or the log was empty (3).
const STORED_STATUSES = new Set([0, 3]);

let extent = null;        // {oldest, newest} kept time, null while nothing is kept
let visible = null;       // {min, max} seconds shown, both ends included
let wanted = null;        // the range asked for last: shown, or on its way
let historyPlot = null;
let chosenRange = "all";  // the quick range shown, kept across reloads; null after a zoom
let keeperAnswers = false;
let seriesRequests = 0;   // only the answer to the newest request is drawn
let keptSerials = [];     // every serial the keeper holds, as its whole history names them

// The visible range [min, max] as the keeper's half-open [from, to).
function rangeQuery({ min, max }) {
  return { from: Math.ceil(min), to: Math.floor(max) + 1 };
}

function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

// Checks the keeper's answer so that a bad one is refused, not half drawn. A
// bucket without numbers (a value out of range, written by another program)
// is left out.
function parseSeries(answer) {
  if (!answer || !isNumber(answer.From) || !isNumber(answer.To) || !Array.isArray(answer.Series)) {
    throw new Error("no series");
  }
  for (const series of answer.Series) {
    if (typeof series.serial !== "string" || !Array.isArray(series.Buckets)) throw new Error("bad series");
    series.Buckets = series.Buckets.filter((bucket) => Array.isArray(bucket) && bucket.length === 5 && bucket.every(isNumber));
  }
  return answer;
}

// The buckets that `request` (a fetch of the series) answers with.
async function seriesOf(request) {
  const response = await request;
  if (!response.ok) throw new Error("HTTP " + response.status);
  return parseSeries(await response.json());
}

// The buckets of `range` (everything kept when null), one per pixel of the plot.
function fetchSeries(range) {
  return seriesOf(requestSeries(new URLSearchParams(range ? rangeQuery(range) : {})));
}

// Loads what the keeper holds and shows the chosen range (or the zoomed one)
// again. Without a keeper (file://, or it does not answer) the page shows how
// to start one instead.
async function loadHistory() {
  if (!SERVED_BY_HTTP) {
    showKeeperMissing();
    return;
  }
  const request = ++seriesRequests;
  markBusy(true);
  const first = firstRequests;
  firstRequests = null;
  let all;
  try {
    $("history").hidden = false;  // the plot's width sets the points asked for
    [all] = await Promise.all([first ? seriesOf(first.series) : fetchSeries(null), loadStatus(first?.status)]);
  } catch (error) {
    showKeeperMissing();
    markBusy(false);
    return;
  }
  keeperAnswers = true;
  showServedBy();
  $("keeper-hint").hidden = true;
  $("log-title").hidden = false;
  extent = all.Series.length > 0 ? { oldest: all.From, newest: all.To - 1 } : null;
  keptSerials = all.Series.map((s) => s.serial);
  $("history-empty").hidden = extent !== null;
  $("history-help").hidden = extent === null;
  for (const button of $("ranges").querySelectorAll("button")) button.disabled = extent === null;
  $("history-save").disabled = extent === null;
  if (request !== seriesRequests) return;  // a range chosen meanwhile draws itself
  if (extent === null) {
    visible = null;
    clearHistory();
    markBusy(false);
    return;
  }
  if (!chosenRange && !visible) chosenRange = "all";
  const range = chosenRange ? rangeBounds(chosenRange) : visible;
  const query = rangeQuery(range);
  if (query.from === all.From && query.to === all.To) {
    showSeries(all, range);
    markBusy(false);
  } else {
    await showSpan(range);
  }
}

// Busy while the range asked for last is on its way, for assistive technology.
function markBusy(busy) {
  $("history").setAttribute("aria-busy", String(busy));
}

function showKeeperMissing() {
  keeperAnswers = false;
  showServedBy();
  $("keeper-hint").hidden = false;
  $("history").hidden = true;
  $("log-title").hidden = true;
  const hadUnit = keeperStatus.unit !== null;
  keeperStatus = NO_STATUS;
  showAlerts(null);
  if (hadUnit) showLogUnit();
}

// POSTs the keeper's poll; resolves with the service status of that poll and
// the keeper's error if it could not store the readings (then it answers 503).
// Rejects when no keeper answers with a poll result.
async function keeperPoll() {
  const response = await fetch(POLL_PATH, {
    method: "POST",
    cache: "no-store",
    signal: AbortSignal.timeout(POLL_TIMEOUT_MS),
  });
  const answer = await response.json();
  if (!/^-?[0-9]+$/.test(answer.Status)) throw new Error("no poll result");
  const status = Number(answer.Status);
  const error = answer.Error ?? (response.ok ? "" : "HTTP " + response.status);
  return { status, error };
}

function clearHistory() {
  if (historyPlot) historyPlot.destroy();
  historyPlot = null;
  $("threshold-key").hidden = true;
  $("history-span").textContent = "";
  $("history-stats").tBodies[0].replaceChildren();
}

function rangeBounds(name) {
  const { oldest, newest } = extent;
  if (name === "all") return oldest === newest ? { min: oldest - DAY_SECONDS, max: newest } : { min: oldest, max: newest };
  return { min: newest - RANGE_SECONDS[name], max: newest };
}

function showRange(name) {
  if (!extent) return;
  chosenRange = name;
  return showSpan(rangeBounds(name));
}

// Fetches the buckets of `range` and draws them, unless another range was
// asked for in the meantime.
async function showSpan(range) {
  const request = ++seriesRequests;
  wanted = range;
  markBusy(true);
  let answer;
  try {
    answer = await fetchSeries(range);
  } catch (error) {
    if (request !== seriesRequests) return;
    $("history-span").textContent = "The keeper did not send this range (" + error.message + ").";
    markBusy(false);
    return;
  }
  if (request !== seriesRequests) return;
  showSeries(answer, range);
  markBusy(false);
}

// A serial keeps its colour and dash when a range without some other serial is shown.
const serialStyles = new Map();
function serialStyle(serial) {
  if (!serialStyles.has(serial)) {
    const n = serialStyles.size;
    serialStyles.set(serial, { colour: SERIES_COLOURS[n % SERIES_COLOURS.length], ...SERIES_DASHES[n % SERIES_DASHES.length] });
  }
  return serialStyles.get(serial);
}
const serialColour = (serial) => serialStyle(serial).colour;

// Where a serial's buckets pause for much longer than usual (the device was
// unplugged, say): midway through each such pause, so that neither its line
// nor its band bridges it.
// Too few buckets to show a usual spacing: a pause is one of several steps.
function pauses(starts, step) {
  if (starts.length < 2 || (starts.length < MIN_BUCKETS_FOR_PAUSES && step <= 0)) return [];
  const spacings = starts.slice(1).map((start, i) => start - starts[i]).sort((a, b) => a - b);
  const usual = starts.length < MIN_BUCKETS_FOR_PAUSES
    ? step : Math.max(spacings[Math.floor((spacings.length - 1) / 2)], step);  // the lower median
  const found = [];
  for (let i = 1; i < starts.length; i++) {
    if (starts[i] - starts[i - 1] > PAUSE_SPACINGS * usual) found.push((starts[i - 1] + starts[i]) / 2);
  }
  return found;
}

// One x column for all serials (their bucket starts, and their pauses), and
// per serial three y columns: mean, min and max. A pause is null (uPlot breaks
// the line there); a time that only other serials have is undefined (joined over).
// A bucket that starts before the range (its step's boundary lies before the
// first reading) is drawn at the range's start, so that it stays on the plot.
function alignedColumns(answer) {
  const drawnAt = (bucket) => Math.max(bucket[0], answer.From);
  const breaks = answer.Series.map((s) => pauses(s.Buckets.map(drawnAt), answer.Step));
  const times = new Set(breaks.flat());
  for (const s of answer.Series) for (const bucket of s.Buckets) times.add(drawnAt(bucket));
  const xs = [...times].sort((a, b) => a - b);
  const column = new Map(xs.map((x, i) => [x, i]));
  const data = [xs];
  answer.Series.forEach((s, i) => {
    const [mean, low, high] = [0, 1, 2].map(() => new Array(xs.length).fill(undefined));
    for (const x of breaks[i]) mean[column.get(x)] = low[column.get(x)] = high[column.get(x)] = null;
    for (const bucket of s.Buckets) {
      const [, , min, average, max] = bucket;
      const at = column.get(drawnAt(bucket));
      [mean[at], low[at], high[at]] = [average, min, max];
    }
    data.push(mean, low, high);
  });
  return data;
}

function plotSize() {
  return { width: $("history-plot").clientWidth, height: PLOT_HEIGHT };
}

function showSeries(answer, range) {
  visible = wanted = range;
  for (const button of $("ranges").querySelectorAll("button")) {
    button.setAttribute("aria-pressed", String(button.dataset.range === chosenRange));
  }
  const empty = answer.Series.every((s) => s.Buckets.length === 0);
  $("history-span").textContent = "From " + zonedTime(range.min) + " to " + zonedTime(range.max) + "." +
    (empty ? " No readings were kept in this range." : "");
  showStats(answer.Series);
  drawHistory(answer, range);
}

function drawHistory(answer, range) {
  if (historyPlot) historyPlot.destroy();
  const data = alignedColumns(answer);
  const lines = [{ label: "Time", value: (plot, seconds) => (seconds == null ? "–" : zonedTime(seconds)) }];
  const bands = [];
  const legendDashes = [null];
  answer.Series.forEach((s) => {
    const { colour, dash, legend } = serialStyle(s.serial);
    const edge = { stroke: colour + EDGE_ALPHA, width: 1, points: { show: false } };
    lines.push(
      { label: s.serial + " mean", stroke: colour, width: 2, dash, points: { show: data[0].length < MARKED_POINTS_BELOW } },
      { ...edge, label: s.serial + " min" },
      { ...edge, label: s.serial + " max" });
    legendDashes.push(legend, "solid", "solid");
    bands.push({ series: [lines.length - 1, lines.length - 2], fill: colour + BAND_ALPHA });
  });
  const colours = answer.Series.map((s) => serialColour(s.serial));
  const threshold = keeperStatus.alertAbove;
  historyPlot = new uPlot({
    ...plotSize(),
    cursor: {
      drag: { x: true, y: false, setScale: false },
      bind: { dblclick: () => () => { showRange("all"); return null; } },
    },
    scales: threshold === null ? {} : { y: { range: (plot, min, max) => rangeWith(threshold, min, max) } },
    legend: { markers: { dash: (plot, i) => legendDashes[i] } },
    series: lines,
    bands,
    axes: [{ label: "Times in " + zoneName(), values: TIME_TICKS }, { label: withUnitLabel("Radiation") }],
    hooks: {
      setSelect: [zoomToSelection],
      draw: [placeThreshold, (plot) => drawLoneBuckets(plot, colours)],
    },
  }, data, $("history-plot"));
  historyPlot.setScale("x", range);
}

// The y range over the visible data that also shows the alert threshold.
function rangeWith(threshold, min, max) {
  return uPlot.rangeNum(Math.min(min ?? threshold, threshold), Math.max(max ?? threshold, threshold), Y_MARGIN, true);
}

// A drag across the plot fetches the dragged range.
function zoomToSelection(plot) {
  const { left, width } = plot.select;
  plot.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
  if (width < MIN_DRAG_PX) return;
  const min = Math.ceil(plot.posToVal(left, "x"));
  const max = Math.max(Math.floor(plot.posToVal(left + width, "x")), min + MIN_ZOOM_SECONDS);
  showZoomed({ min, max });
}

// Shows a range that no quick range names.
function showZoomed(range) {
  chosenRange = null;
  return showSpan(range);
}

// The indices of a column's buckets that have a pause or nothing on both sides.
function loneBuckets(column) {
  const drawn = [];
  column.forEach((value, i) => { if (value !== undefined) drawn.push(i); });
  return drawn.filter((i, k) => column[i] !== null &&
    (k === 0 || column[drawn[k - 1]] === null) && (k === drawn.length - 1 || column[drawn[k + 1]] === null));
}

// A lone bucket has no neighbour to draw a line or a band to: it shows as a
// bar from its min to its max instead, so that no spike goes unseen.
function drawLoneBuckets(plot, colours) {
  const { ctx, bbox } = plot;
  const width = LONE_BAR_PX * devicePixelRatio;
  ctx.save();
  ctx.beginPath();
  ctx.rect(bbox.left - width, bbox.top, bbox.width + 2 * width, bbox.height);  // whole bars at the edges
  ctx.clip();
  ctx.lineWidth = width;
  ctx.lineCap = "round";
  colours.forEach((colour, k) => {
    const first = 1 + 3 * k;  // mean, min, max
    if (!plot.series[first].show) return;
    const [low, high] = [plot.data[first + 1], plot.data[first + 2]];
    ctx.strokeStyle = colour;
    ctx.beginPath();
    for (const i of loneBuckets(plot.data[first])) {
      const x = plot.valToPos(plot.data[0][i], "x", true);
      ctx.moveTo(x, plot.valToPos(low[i], "y", true));
      ctx.lineTo(x, plot.valToPos(high[i], "y", true));
    }
    ctx.stroke();
  });
  ctx.restore();
}

// The alert threshold as a dashed line across the plot, named in a key below it.
function placeThreshold(plot) {
  let line = plot.over.querySelector(".threshold");
  const threshold = keeperStatus.alertAbove;
  $("threshold-key").hidden = threshold === null;
  if (threshold === null) {
    line?.remove();
    return;
  }
  if (!line) {
    line = document.createElement("div");
    line.className = "threshold";
    plot.over.appendChild(line);
  }
  $("threshold-text").textContent = "Alert above " + withUnit(threshold);
  line.style.top = plot.valToPos(threshold, "y") + "px";
}

// Count, min, count-weighted mean and max of each serial's buckets.
function showStats(series) {
  const head = $("history-stats").tHead.rows[0].cells;
  ["Min", "Mean", "Max"].forEach((name, i) => {
    head[2 + i].textContent = name;
    if (!keeperStatus.unit) return;
    const unit = document.createElement("span");
    unit.className = "unit";
    unit.textContent = keeperStatus.unit;
    head[2 + i].appendChild(unit);
  });
  // A serial with no reading in the range still has its row, with 0 readings.
  const shown = new Set(series.map((s) => s.serial));
  const absent = keptSerials.filter((serial) => !shown.has(serial)).map((serial) => ({ serial, Buckets: [] }));
  const everySerial = [...series, ...absent].sort((a, b) => (a.serial < b.serial ? -1 : a.serial > b.serial ? 1 : 0));
  const rows = everySerial.map((s) => {
    let count = 0, sum = 0, low = Infinity, high = -Infinity;
    for (const [, n, min, mean, max] of s.Buckets) {
      count += n;
      sum += n * mean;
      low = Math.min(low, min);
      high = Math.max(high, max);
    }
    // Numbers as the device log's table shows them (0.07, not 0.07000000000000001).
    const cells = count === 0 ? [s.serial, "0", "–", "–", "–"]
      : [s.serial, String(count), String(low), String(Number((sum / count).toFixed(MEAN_DECIMALS))), String(high)];
    const row = document.createElement("tr");
    for (const text of cells) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.appendChild(cell);
    }
    return row;
  });
  $("history-stats").tBodies[0].replaceChildren(...rows);
}

// The keeper streams the CSV of the visible range itself, so a long history
// never passes through the page.
function saveHistory() {
  if (!visible) return;
  const link = document.createElement("a");
  link.href = EXPORT_PATH + "?" + new URLSearchParams(rangeQuery(visible));
  link.download = "dosimeter-history.csv";
  document.body.appendChild(link);
  link.click();
  link.remove();
}

function fitHistory() {
  if (historyPlot) historyPlot.setSize(plotSize());
}

for (const button of $("ranges").querySelectorAll("button")) {
  button.addEventListener("click", () => showRange(button.dataset.range));
}
$("history-save").addEventListener("click", saveHistory);
window.addEventListener("resize", fitHistory);
