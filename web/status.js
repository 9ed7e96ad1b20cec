//# allFunctionsCalledOnLoad
// The keeper's status: the unit of its readings, the alert threshold and each
// dosimeter's alert state and reading age, shown as a banner while an alert is
// on or a reading is stale. A keeper that does not serve a status (or no keeper
// at all) gives no banner, no threshold and no unit.
"use strict";

const STATUS_REFRESH_MS = 60000;  // the keeper reads the device about once per logging period
const NO_STATUS = Object.freeze({ unit: null, alertAbove: null, alertRise: null, lastPoll: null, devices: [] });

let keeperStatus = NO_STATUS;

function numberOrNull(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

// The keeper's last poll of the service, null when it has none (or is older).
function parseLastPoll(poll) {
  if (typeof poll?.Outcome !== "string" || numberOrNull(poll.Status) === null) return null;
  return { outcome: poll.Outcome, status: poll.Status, at: numberOrNull(poll.At) };
}

// What a poll of the keeper's found of the service, in serviceFound's words.
function serviceStateOf(poll) {
  if (poll.outcome === "no answer" || poll.outcome === "not a readout") return "silent";
  return poll.outcome === "device status" && poll.status === NO_DEVICE_STATUS ? "no-device" : "answering";
}

function parseStatus(answer) {
  const devices = Array.isArray(answer?.Devices) ? answer.Devices : [];
  return {
    lastPoll: parseLastPoll(answer?.LastPoll),
    unit: typeof answer?.Unit === "string" && answer.Unit !== "" ? answer.Unit : null,
    alertAbove: numberOrNull(answer?.AlertAbove),
    alertRise: numberOrNull(answer?.AlertRise),
    devices: devices
      .filter((d) => typeof d?.serial === "string" && numberOrNull(d.radiation) !== null && numberOrNull(d.time) !== null)
      .map((d) => ({
        serial: d.serial, time: d.time, radiation: d.radiation, alert: d.alert === true,
        // A keeper from before it told the age: none shown, never stale.
        ageSeconds: numberOrNull(d.age_seconds),
        stale: d.stale === true,
        staleReason: typeof d.stale_reason === "string" ? d.stale_reason : null,
      })),
  };
}

// Resolves with the keeper's status (what `request` answers, a new request
// when none is given), NO_STATUS when it serves none; shows its alerts.
async function loadStatus(request = requestStatus()) {
  let status = NO_STATUS;
  try {
    const response = await request;
    if (response.ok) status = parseStatus(await response.json());
  } catch (error) {
    // An older keeper, or none: nothing to show.
  }
  const unitChanged = status.unit !== keeperStatus.unit;
  // A poll since the last status tells of the service between the page's own
  // requests (the page's own read at start is newer than the keeper's poll before it).
  const polledAgain = keeperStatus !== NO_STATUS && status.lastPoll !== null &&
    JSON.stringify(status.lastPoll) !== JSON.stringify(keeperStatus.lastPoll);
  keeperStatus = status;
  if (polledAgain) serviceHeard(serviceStateOf(status.lastPoll));
  showAlerts(status);
  if (unitChanged) showLogUnit();
  return status;
}

// A number with the keeper's unit after it, when it has one.
function withUnit(value) {
  return keeperStatus.unit ? value + " " + keeperStatus.unit : String(value);
}

// A heading with the unit in brackets, when there is one: "Mean (μSv/h)".
function withUnitLabel(name) {
  return keeperStatus.unit ? name + " (" + keeperStatus.unit + ")" : name;
}

// The device's log says nothing of its unit; the keeper's --unit does.
function showLogUnit() {
  $("log-radiation").textContent = withUnitLabel("Radiation");
  drawPlot();
}

function alertReason(status, device) {
  if (status.alertAbove !== null && device.radiation > status.alertAbove) {
    return "above the alert level of " + withUnit(status.alertAbove);
  }
  if (status.alertRise !== null) {
    return "more than " + status.alertRise + " times the mean of the 24 hours before";
  }
  return "an alert";
}

// The age's steps; viewer.js and history.js name the hour and the day already.
const MINUTE_SECONDS = 60;

function counted(count, word) {
  return count + " " + word + (count === 1 ? "" : "s");
}

// A reading's age in words: "12 minutes", "4 hours", "3 days".
function ageWords(seconds) {
  if (seconds < MINUTE_SECONDS) return "less than a minute";
  if (seconds < 2 * HOUR_SECONDS) return counted(Math.floor(seconds / MINUTE_SECONDS), "minute");
  if (seconds < 2 * DAY_SECONDS) return counted(Math.floor(seconds / HOUR_SECONDS), "hour");
  return counted(Math.floor(seconds / DAY_SECONDS), "day");
}

// "0.91 μSv/h, 12 minutes ago (2026-12-12 11:00 +01:00)"; without an age, "0.91 μSv/h at …".
function readingWords(device) {
  const value = withUnit(device.radiation);
  if (device.ageSeconds === null) return value + " at " + zonedTime(device.time);
  return value + ", " + ageWords(device.ageSeconds) + " ago (" + zonedTime(device.time) + ")";
}

function bannerLine(status, device) {
  const line = document.createElement("p");
  const alert = device.alert ? ", " + alertReason(status, device) : "";
  if (device.stale) {
    line.className = "stale";
    line.textContent = "Dosimeter " + device.serial + ": no new reading for " + ageWords(device.ageSeconds ?? 0) +
      ": " + (device.staleReason ?? "the keeper has no new reading") + ". Its last: " + readingWords(device) + alert + ".";
  } else {
    line.textContent = "Alert: dosimeter " + device.serial + " read " + readingWords(device) + alert + ".";
  }
  return line;
}

// The banner: a line for each dosimeter with an alert on or a stale reading;
// grey while every line is stale, as an old alert is no longer news.
function showAlerts(status) {
  const shown = status ? status.devices.filter((d) => d.alert || d.stale) : [];
  const banner = $("alert-banner");
  banner.hidden = shown.length === 0;
  banner.classList.toggle("stale", shown.length > 0 && shown.every((d) => d.stale));
  banner.replaceChildren(...shown.map((device) => bannerLine(status, device)));
}

// Keeps the banner current; redraws the history when the keeper has a new
// reading or other settings.
async function refreshStatus() {
  const before = JSON.stringify(keeperStatus);
  await loadStatus();
  if (keeperAnswers && JSON.stringify(keeperStatus) !== before) await loadHistory();
}

if (SERVED_BY_HTTP) setInterval(refreshStatus, STATUS_REFRESH_MS);
