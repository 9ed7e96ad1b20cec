//# allFunctionsCalledOnLoad
// dosebridge viewer: loads the service's JSONP with script elements, shows the
// device, its log as a table and a plot, saves CSV and erases the log (after
// the keeper stored it, when the keeper serves the page; see history.js).
"use strict";

const SERVICE = "http://localhost:5000";
const TIMEOUT_MS = 20000;  // a real readout takes about a second
const LOG_PLOT_HEIGHT = 300;

const STATUS_TEXT = {
  0: "",
  1: "Connecting to the dosimeter gave an unexpected result.",
  2: "Reading the dosimeter gave an unexpected result.",
  3: "The dosimeter's log is empty.",
  4: "Erasing the log gave an unexpected result.",
  5: "The dosimeter did not answer properly. Unplug it, plug it in again and retry.",
  6: "No dosimeter found: is it plugged in?",  // and what to do about it: NO_DEVICE_HELP
  7: "The read request could not be sent to the dosimeter. Unplug it, plug it in again and retry.",
  8: "The dosimeter reported a bad point index.",
};
// Windows users start dosebridge from the Start menu; its tray icon runs both programs.
const ON_WINDOWS = /Windows/.test(navigator.userAgent);
const NO_DEVICE_STATUS = 6;
// dosebridge-doctor names whatever keeps the dosimeter from being found.
const NO_DEVICE_HELP = ON_WINDOWS
  ? " If it is, close any other program that may be using it (its maker's software, say), then unplug it and plug it in again."
  : " Run “dosebridge-doctor” to see what stands in the way (a missing udev rule, say).";
const NOT_RUNNING =
  "The dosebridge service is not answering at " + SERVICE + ". Is it running? " +
  (ON_WINDOWS
    ? "Start “dosebridge” from the Start menu, or see its icon in the notification area."
    : "Start it with “make run”, or “systemctl --user start dosebridge” after installing it.");
const NO_COPY_FROM_DISK =
  "Nothing keeps a copy of this log. Open the page from the keeper (http://localhost:5001) to have it stored first.";
const NO_COPY_KEEPER_SILENT = "The keeper is not answering, so nothing keeps a copy of this log.";

const $ = (id) => document.getElementById(id);
let points = [];
let plot = null;
let callbackCount = 0;
// What the last request to the service found: "asking", "answering", "no-device" or "silent".
let serviceState = "asking";
const ERASE_BLOCKED = {
  "no-device": "No dosimeter answers, so there is nothing to erase.",
  silent: "The dosebridge service is not answering, so nothing can be erased.",
};

// Loads SERVICE + path as a script; resolves with the document it passes to the callback.
function requestJsonp(path) {
  return new Promise((resolve, reject) => {
    const name = "dosebridgeCallback" + ++callbackCount;
    const script = document.createElement("script");
    const timer = setTimeout(() => finish(new Error("timeout")), TIMEOUT_MS);
    function finish(error, value) {
      clearTimeout(timer);
      delete window[name];
      script.remove();
      error ? reject(error) : resolve(value);
    }
    window[name] = (documentValue) => finish(null, documentValue);
    script.onerror = () => finish(new Error("unreachable"));
    script.src = SERVICE + path + "?callback=" + name;
    document.head.appendChild(script);
  });
}

function statusText(status) {
  if (status === NO_DEVICE_STATUS) return STATUS_TEXT[status] + NO_DEVICE_HELP;
  return STATUS_TEXT[status] ?? "The service reported status " + status + ".";
}

// Notes what the service answered; erase is offered only while a dosimeter
// answers, and says why not otherwise.
function serviceFound(state) {
  serviceState = state;
  const blocked = ERASE_BLOCKED[state] ?? "";
  $("erase-why").textContent = blocked;
  $("erase-why").hidden = !blocked;
  $("erase").disabled = !!blocked || !$("progress").hidden;
  showServedBy();
}

// What the keeper's polls found of the service since: the footer and Erase
// follow it, and a message about the service as it was no longer stands.
function serviceHeard(state) {
  if (state === serviceState) return;
  if (state !== "silent" && !$("message").classList.contains("ok")) showMessage("");
  serviceFound(state);
}

function showMessage(text, ok = false) {
  $("message").textContent = text;
  $("message").hidden = !text;
  $("message").classList.toggle("ok", ok);
}

function setBusy(busy, label = "Reading the dosimeter…") {
  $("progress").hidden = !busy;
  $("progress").querySelector("span").textContent = label;
  $("read").disabled = busy;
  $("erase").disabled = busy || serviceState in ERASE_BLOCKED;
  $("save").disabled = busy || points.length === 0;
}

// A local time that names its offset from UTC ("2026-12-12 11:00 +01:00"), so
// that a time read off the page or out of a saved file is never ambiguous.
function zonedTime(seconds) {
  const date = new Date(seconds * 1000);
  const two = (n) => String(n).padStart(2, "0");
  const east = -date.getTimezoneOffset();
  const offset = (east < 0 ? "-" : "+") + two(Math.floor(Math.abs(east) / 60)) + ":" + two(Math.abs(east) % 60);
  const clock = two(date.getHours()) + ":" + two(date.getMinutes()) + (date.getSeconds() ? ":" + two(date.getSeconds()) : "");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${clock} ${offset}`;
}

// uPlot's time axis in 24-hour ISO order rather than US style. Per row: the
// smallest tick step it is for, the tick's text, then the line added below it
// on the first tick of a new year, month, day, hour, minute or second (null:
// the next of these decides), and 1: added rather than instead.
const HOUR_SECONDS = 60 * 60;
const TIME_TICKS = [
  [365 * 24 * HOUR_SECONDS, "{YYYY}", null, null, null, null, null, null, 1],
  [28 * 24 * HOUR_SECONDS, "{MMM}", "\n{YYYY}", null, null, null, null, null, 1],
  [24 * HOUR_SECONDS, "{MM}-{DD}", "\n{YYYY}", null, null, null, null, null, 1],
  [HOUR_SECONDS, "{HH}:{mm}", "\n{YYYY}-{MM}-{DD}", null, "\n{MM}-{DD}", null, null, null, 1],
  [60, "{HH}:{mm}", "\n{YYYY}-{MM}-{DD}", null, "\n{MM}-{DD}", null, null, null, 1],
  [1, "{HH}:{mm}:{ss}", "\n{YYYY}-{MM}-{DD}", null, "\n{MM}-{DD}", null, null, null, 1],
];

// The browser's time zone by name ("Europe/Berlin"), or its offset now.
function zoneName() {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || zonedTime(Date.now() / 1000).split(" ").at(-1);
}

function showDevice(info) {
  $("device").hidden = !info;
  if (!info) return;
  $("model").textContent = info.Model;
  $("serial").textContent = info.SerialNumber;
}

function showPoints() {
  $("readings").hidden = points.length === 0;
  $("save").disabled = points.length === 0;
  const rows = points.map((p) => {
    const row = document.createElement("tr");
    for (const text of [p.id, zonedTime(p.time), p.radiation, p.period]) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.appendChild(cell);
    }
    return row;
  });
  $("points").tBodies[0].replaceChildren(...rows);
  drawPlot();
}

function drawPlot() {
  if (plot) plot.destroy();
  plot = null;
  if (points.length === 0) return;
  const sorted = [...points].sort((a, b) => a.time - b.time);
  const data = [sorted.map((p) => p.time), sorted.map((p) => p.radiation)];
  plot = new uPlot({
    width: $("plot").clientWidth,
    height: LOG_PLOT_HEIGHT,
    series: [
      { label: "Time", value: (u, seconds) => (seconds == null ? "–" : zonedTime(seconds)) },
      { label: "Radiation", stroke: "#3a7bd5", width: 2, points: { show: sorted.length < 60 } },
    ],
    axes: [{ label: "Times in " + zoneName(), values: TIME_TICKS }, { label: withUnitLabel("Radiation") }],
  }, data, $("plot"));
}

function parsePoints(list) {
  return (list || []).map((p) => ({
    id: Number(p.id),
    time: Number(p.time),
    radiation: Number(p.radiation),
    period: Number(p.period),
  }));
}

async function read() {
  setBusy(true);
  showMessage("");
  try {
    const doc = await requestJsonp("/");
    const status = Number(doc.Status);
    points = status === 0 ? parsePoints(doc.RadiationPoints) : [];
    showDevice(doc.DeviceInfo);
    showPoints();
    showMessage(statusText(status));
    serviceFound(status === NO_DEVICE_STATUS ? "no-device" : "answering");
  } catch (error) {
    points = [];
    showDevice(null);
    showPoints();
    showMessage(NOT_RUNNING);
    serviceFound("silent");
  } finally {
    setBusy(false);
  }
}

// The keeper hint names how this platform starts the keeper.
if (ON_WINDOWS && $("keeper-start")) $("keeper-start").textContent = "start “dosebridge” from the Start menu";

function csvText() {
  const lines = ["id,time,local_time,radiation,period_minutes"];
  for (const p of points) {
    lines.push([p.id, p.time, '"' + zonedTime(p.time) + '"', p.radiation, p.period].join(","));
  }
  return lines.join("\n") + "\n";
}

function downloadText(text, fileName) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([text], { type: "text/csv" }));
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

function saveCsv() {
  downloadText(csvText(), "dosimeter-" + ($("serial").textContent || "dosimeter") + ".csv");
}

async function erase() {
  setBusy(true, "Erasing the log…");
  showMessage("");
  try {
    const doc = await requestJsonp("/Erase");
    const status = Number(doc.Status);
    serviceFound(status === NO_DEVICE_STATUS ? "no-device" : "answering");
    if (status !== 0) {
      showMessage(statusText(status));
      return;
    }
    points = [];
    showPoints();
    showMessage("The dosimeter's log was erased.", true);
  } catch (error) {
    showMessage(NOT_RUNNING);
    serviceFound("silent");
  } finally {
    setBusy(false);
  }
}

let eraseAfterStoring = false;

function askErase() {
  eraseAfterStoring = keeperAnswers;
  $("erase-kept").hidden = !eraseAfterStoring;
  $("erase-unkept").hidden = eraseAfterStoring;
  $("erase-unkept").textContent = SERVED_BY_HTTP ? NO_COPY_KEEPER_SILENT : NO_COPY_FROM_DISK;
  $("erase-confirm").textContent = eraseAfterStoring ? "Store, then erase" : "Erase";
  $("erase-save").hidden = points.length === 0;
  $("erase-hint").hidden = points.length === 0;
  $("confirm-erase").showModal();
}

// Erases only once the keeper holds everything the log holds. If the keeper
// does not answer, asks again, now saying that nothing keeps a copy.
async function storeThenErase() {
  setBusy(true, "Storing the log in the keeper's history…");
  showMessage("");
  let poll;
  try {
    poll = await keeperPoll();
  } catch (error) {
    setBusy(false);
    keeperAnswers = false;
    showServedBy();
    $("keeper-hint").hidden = false;
    askErase();
    return;
  }
  const refusal = "Nothing was erased, because the keeper could not store the log";
  if (poll.error) {
    setBusy(false);
    showMessage(refusal + ": " + poll.error);
    return;
  }
  if (!STORED_STATUSES.has(poll.status)) {
    serviceFound(poll.status === -1 ? "silent" : poll.status === NO_DEVICE_STATUS ? "no-device" : "answering");
    setBusy(false);
    showMessage(refusal + ". " + (poll.status === -1 ? NOT_RUNNING : statusText(poll.status)));
    return;
  }
  await erase();
  await loadHistory();
}

function eraseConfirmed() {
  $("confirm-erase").close();
  return eraseAfterStoring ? storeThenErase() : erase();
}

function refresh() {
  return Promise.all([read(), loadHistory()]);
}

$("read").addEventListener("click", refresh);
window.addEventListener("resize", () => plot?.setSize({ width: $("plot").clientWidth, height: LOG_PLOT_HEIGHT }));
$("save").addEventListener("click", saveCsv);
$("erase").addEventListener("click", askErase);
$("erase-save").addEventListener("click", saveCsv);
$("erase-confirm").addEventListener("click", eraseConfirmed);
$("erase-cancel").addEventListener("click", () => $("confirm-erase").close());
// history.js loads after this file; start once both are in.
document.addEventListener("DOMContentLoaded", refresh);
