// Moving about the history plot without a mouse: with the keyboard once the
// plot has focus (arrows pan, + and - zoom, 0 or Escape shows everything) and
// with two fingers (a pinch zooms about the point between them). The plot
// follows at once; the buckets of the new range are fetched as for a drag.
"use strict";

const PAN_FRACTION = 0.25;  // of the range shown, per arrow key
const ZOOM_FACTOR = 2;      // per + or -
const PLOT_KEYS = {
  ArrowLeft: (range) => panned(range, -PAN_FRACTION),
  ArrowRight: (range) => panned(range, PAN_FRACTION),
  "+": (range) => scaledAbout(range, (range.min + range.max) / 2, 1 / ZOOM_FACTOR),
  "=": (range) => scaledAbout(range, (range.min + range.max) / 2, 1 / ZOOM_FACTOR),  // + without Shift
  "-": (range) => scaledAbout(range, (range.min + range.max) / 2, ZOOM_FACTOR),
  "0": () => null,
  Escape: () => null,
};

function panned({ min, max }, fraction) {
  const shift = (max - min) * fraction;
  return { min: min + shift, max: max + shift };
}

// `range` with its width times `factor`, the time `centre` staying where it is.
function scaledAbout({ min, max }, centre, factor) {
  return { min: centre - (centre - min) * factor, max: centre + (max - centre) * factor };
}

// `range` in whole seconds, at least MIN_ZOOM_SECONDS wide and inside what is
// kept; null when that is everything.
function fitted({ min, max }) {
  const all = rangeBounds("all");
  const width = Math.max(Math.round(max - min), MIN_ZOOM_SECONDS);
  if (width >= all.max - all.min) return null;
  const start = Math.min(Math.max(Math.round(min), all.min), all.max - width);
  return { min: start, max: start + width };
}

// Shows `range` (everything when null) at once with the buckets at hand, then fetches its own.
function navigateTo(range) {
  const target = range && fitted(range);
  historyPlot?.setScale("x", target ?? rangeBounds("all"));
  return target ? showZoomed(target) : showRange("all");
}

function onPlotKey(event) {
  const move = PLOT_KEYS[event.key];
  const shown = wanted ?? visible;
  if (!move || !extent || !shown || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  navigateTo(move(shown));
}

let pinch = null;  // {apart, centre, from, to}: the fingers' first distance, the time between them, the ranges

function fingers(touches) {
  const [a, b] = touches;
  return { apart: Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY), x: (a.clientX + b.clientX) / 2 };
}

function onTouchStart(event) {
  if (event.touches.length !== 2 || !historyPlot || !extent || !(wanted ?? visible)) return;
  const { apart, x } = fingers(event.touches);
  const centre = historyPlot.posToVal(x - historyPlot.over.getBoundingClientRect().left, "x");
  pinch = { apart: Math.max(apart, 1), centre, from: wanted ?? visible, to: null };
}

function onTouchMove(event) {
  if (!pinch || event.touches.length !== 2) return;
  event.preventDefault();
  // Fingers twice as far apart show half the time.
  pinch.to = scaledAbout(pinch.from, pinch.centre, pinch.apart / Math.max(fingers(event.touches).apart, 1));
  historyPlot?.setScale("x", fitted(pinch.to) ?? rangeBounds("all"));
}

function onTouchEnd() {
  if (!pinch) return;
  const { to } = pinch;
  pinch = null;
  if (to) navigateTo(to);
}

const historyPlotBox = $("history-plot");
historyPlotBox.addEventListener("keydown", onPlotKey);
historyPlotBox.addEventListener("touchstart", onTouchStart, { passive: true });
historyPlotBox.addEventListener("touchmove", onTouchMove, { passive: false });
historyPlotBox.addEventListener("touchend", onTouchEnd);
historyPlotBox.addEventListener("touchcancel", onTouchEnd);
