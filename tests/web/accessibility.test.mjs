// The viewer checked by axe-core in each state a user meets it in, at a
// desktop and a phone's width: no serious or critical finding. Each state's
// findings and a screenshot go to the artifacts folder.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { artifacts, freePort, pageFromDisk, startKeeper, startService, withPage, withProcesses } from "./harness.mjs";
import { ALARMING, CALM, ONE_DOSIMETER, TWO_DOSIMETERS, UNIT, insertRows, logOf } from "./fixtures.mjs";

const AXE_SCRIPT = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const FAILING_IMPACTS = new Set(["serious", "critical"]);
const WIDTHS = [[1280, 900], [420, 800]];

// A keeper with no service to poll, over `rows`.
const keeperAlone = (rows, args = []) => async () => {
  const keeper = await startKeeper(["--service", `127.0.0.1:${await freePort()}`, ...args]);
  insertRows(keeper.dbPath, rows);
  return keeper;
};

const HISTORY_DRAWN = '#history[aria-busy="false"] #history-stats tbody tr';
const READ_DONE = "#progress[hidden]";

const states = [
  // name, programs to start, the page's address from them, what shows once the page has settled
  ["service and keeper answering", [() => startService("log 180\n"), startKeeper], (service, keeper) => keeper.url,
    [HISTORY_DRAWN, "#points tbody tr"]],
  ["no device", [() => startService("present 0\n"), keeperAlone(ONE_DOSIMETER)], (service, keeper) => keeper.url,
    [HISTORY_DRAWN, "#message:not([hidden])"]],
  ["service down", [keeperAlone(ONE_DOSIMETER)], (keeper) => keeper.url, [HISTORY_DRAWN, "#message:not([hidden])"]],
  ["an alert on", [() => startService(logOf(ALARMING)), () => startKeeper(["--unit", UNIT, "--alert-above", "0.5"])],
    (service, keeper) => keeper.url, [HISTORY_DRAWN, "#alert-banner:not([hidden])", "#history-plot .threshold"]],
  ["two dosimeters", [keeperAlone(TWO_DOSIMETERS)], (keeper) => keeper.url, ['#history-stats tbody tr:nth-child(2)']],
  ["opened from disk", [() => startService(logOf(CALM))], () => pageFromDisk, ["#points tbody tr", "#keeper-hint"]],
  ["opened from disk, nothing answering", [], () => pageFromDisk, ["#message:not([hidden])"]],
];

// axe-core's findings on the page as it is now.
async function axeFindings(page) {
  await page.addScriptTag({ path: AXE_SCRIPT });
  const { violations } = await page.evaluate(() => axe.run(document, { resultTypes: ["violations"] }));
  return violations.map(({ id, impact, help, nodes }) => ({
    id, impact, help, targets: nodes.map((node) => node.target.join(" ")),
  }));
}

const fileName = (name, width) => name.replace(/[^a-z0-9]+/gi, "-") + "-" + width;

for (const [name, starts, address, settled] of states) {
  test(`axe-core finds nothing serious or critical: ${name}`, async () => {
    await withProcesses(starts, async (...programs) => {
      if (name === "an alert on") await programs[1].pollsFinished(1);
      const failing = {};
      for (const [width, height] of WIDTHS) {
        await withPage(address(...programs), async (page) => {
          for (const selector of [READ_DONE, ...settled]) await page.locator(selector).first().waitFor({ state: "attached" });
          const findings = await axeFindings(page);
          writeFileSync(path.join(artifacts, `axe-${fileName(name, width)}.json`), JSON.stringify(findings, null, 2));
          await page.screenshot({ path: path.join(artifacts, `state-${fileName(name, width)}.png`), fullPage: true });
          const serious = findings.filter((finding) => FAILING_IMPACTS.has(finding.impact));
          if (serious.length > 0) failing[`${width} px`] = serious;
        }, { viewport: { width, height } });
      }
      assert.deepEqual(failing, {});
    });
  });
}
