// One load of the viewer in Chromium, timed by the page's own clock: from
// navigation to the frame that shows the drawn "all" plot. The driver does
// not poll the page while it loads (its polling took as long as the page's
// own work on a busy machine); the page says when it is done on its console.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
// playwright-core from the browser tests' packages (tests/web/run.sh installs them and Chromium).
export const { chromium } = createRequire(path.join(here, "../tests/web/package.json"))("playwright-core");

export const VIEWPORT = { width: 1280, height: 900 };
const WAIT_MS = 30000;
const DRAWN = "viewer-bench-drawn";

// Runs in the page before its own scripts. The plot is drawn once #history is
// no longer busy with the "all" range pressed and a canvas in the plot; the
// second animation frame after that runs once the frame showing it was made.
function watchForPlot(drawnTag) {
  const observer = new MutationObserver(() => {
    const history = document.getElementById("history");
    if (history?.getAttribute("aria-busy") !== "false" || !history.querySelector("#history-plot canvas") ||
        !document.querySelector('[data-range="all"][aria-pressed="true"]')) return;
    observer.disconnect();
    const built = performance.now();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      console.debug(drawnTag, JSON.stringify({ built, drawn: performance.now() }));
    }));
  });
  observer.observe(document, { subtree: true, attributes: true, attributeFilter: ["aria-busy", "aria-pressed"] });
}

// Loads `url` in a new page (a new context: nothing cached, no range
// remembered); resolves with the page and, in ms, `built` (the page's clock
// when the plot was built), `drawn` (when it was on screen) and `driver` (the
// driver's clock from asking for the page to hearing that it was drawn).
export async function loadViewer(browser, url, beforeLoad = async () => {}) {
  const page = await browser.newPage({ viewport: VIEWPORT });
  await page.addInitScript(watchForPlot, DRAWN);
  await beforeLoad(page);
  const heard = page.waitForEvent("console", {
    predicate: (message) => message.text().startsWith(DRAWN), timeout: WAIT_MS });
  const began = performance.now();
  await page.goto(url);
  const message = await heard;
  const driver = performance.now() - began;
  const { built, drawn } = JSON.parse(message.text().slice(DRAWN.length + 1));
  return { page, built, drawn, driver };
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

export const spread = (values) => `${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}`;
