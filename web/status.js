// The keeper's status: the unit of its readings, the alert threshold and each
// dosimeter's alert state, shown as a banner. A keeper that does not serve a
// status (or no keeper at all) gives no banner, no threshold and no unit.
"use strict";

const STATUS_PATH = "/api/status";
const STATUS_REFRESH_MS = 60000;  // the keeper reads the device about once per logging period
const NO_STATUS = Object.freeze({ unit: null, alertAbove: null, alertRise: null, devices: [] });

let keeperStatus = NO_STATUS;

function numberOrNull(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function parseStatus(answer) {
  const devices = Array.isArray(answer?.Devices) ? answer.Devices : [];
  return {
    unit: typeof answer?.Unit === "string" && answer.Unit !== "" ? answer.Unit : null,
    alertAbove: numberOrNull(answer?.AlertAbove),
    alertRise: numberOrNull(answer?.AlertRise),
    devices: devices
      .filter((d) => typeof d?.serial === "string" && numberOrNull(d.radiation) !== null && numberOrNull(d.time) !== null)
      .map((d) => ({ serial: d.serial, time: d.time, radiation: d.radiation, alert: d.alert === true })),
  };
}

// Resolves with the keeper's status, NO_STATUS when it serves none; shows its alerts.
async function loadStatus() {
  let status = NO_STATUS;
  try {
    const response = await fetch(STATUS_PATH, { cache: "no-store" });
    if (response.ok) status = parseStatus(await response.json());
  } catch (error) {
    // An older keeper, or none: nothing to show.
  }
  const unitChanged = status.unit !== keeperStatus.unit;
  keeperStatus = status;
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

function showAlerts(status) {
  const alerting = status ? status.devices.filter((d) => d.alert) : [];
  $("alert-banner").hidden = alerting.length === 0;
  $("alert-banner").replaceChildren(...alerting.map((device) => {
    const line = document.createElement("p");
    line.textContent = "Alert: dosimeter " + device.serial + " read " + withUnit(device.radiation) +
      " at " + zonedTime(device.time) + ", " + alertReason(status, device) + ".";
    return line;
  }));
}

// Keeps the banner current; redraws the history when the keeper has a new
// reading or other settings.
async function refreshStatus() {
  const before = JSON.stringify(keeperStatus);
  await loadStatus();
  if (keeperAnswers && JSON.stringify(keeperStatus) !== before) await loadHistory();
}

if (SERVED_BY_HTTP) setInterval(refreshStatus, STATUS_REFRESH_MS);
