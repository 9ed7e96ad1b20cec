// The viewer served by the real keeper: the kept history drawn from the
// keeper's buckets (band, ranges, zoom, statistics, CSV, time zones, a narrow
// window) and the erase that waits until the keeper stored the log.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import path from "node:path";
import { artifacts, freePort, startKeeper, startService, webDir, withPage, withProcesses } from "./harness.mjs";
import {
  ALARMING, CALM, CALM_AGAIN, DAY, MINUTE, MINUTES, NEWEST, OLDEST, SECOND_SERIAL, SERIAL, TWO_DOSIMETERS as ROWS, UNIT,
  insertRows, logOf,
} from "./fixtures.mjs";

// Per kept serial: count, min, mean and max of the readings with from <= time < to,
// computed by SQLite over the database; the mean rounded as the page shows it.
function statsBySql(dbPath, from, to) {
  const rows = JSON.parse(execFileSync("python3", ["-c", [
    "import json, sqlite3, sys",
    "db = sqlite3.connect(sys.argv[1])",
    "print(json.dumps(db.execute('SELECT s.serial, COUNT(r.time), MIN(r.radiation_value), AVG(r.radiation_value),'",
    "    ' MAX(r.radiation_value) FROM (SELECT DISTINCT serial FROM readings) s LEFT JOIN readings r'",
    "    ' ON r.serial = s.serial AND r.time >= ? AND r.time < ? GROUP BY s.serial ORDER BY s.serial',",
    "    (int(sys.argv[2]), int(sys.argv[3]))).fetchall()))",
  ].join("\n"), dbPath, String(from), String(to)], { encoding: "utf8" }));
  // A serial with none in the range is listed with 0 readings.
  return rows.map(([serial, count, min, mean, max]) => count === 0 ? [serial, "0", "–", "–", "–"]
    : [serial, String(count), String(min), String(Number(mean.toFixed(4))), String(max)]);
}

async function statsRows(page) {
  return page.locator("#history-stats tbody tr").evaluateAll((rows) =>
    rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
}

async function pressedRanges(page) {
  return page.locator('#ranges button[aria-pressed="true"]').evaluateAll((buttons) =>
    buttons.map((button) => button.dataset.range));
}

const isSeries = (response) => new URL(response.url()).pathname === "/api/series";

// Runs `action` and resolves with the query and the answer of the /api/series
// request it made, once the page has drawn that answer.
async function seriesFetchedBy(page, action) {
  const [response] = await Promise.all([page.waitForResponse(isSeries), action()]);
  await page.locator('#history[aria-busy="false"]').waitFor();
  const query = new URL(response.url()).searchParams;
  return { from: Number(query.get("from")), to: Number(query.get("to")), points: Number(query.get("points")),
    answer: await response.json() };
}

// The keeper over the fixture's rows, with no service to poll: nothing else gets into its database.
function onFixture(keeperArgs, fn) {
  const start = async () => startKeeper(["--service", `127.0.0.1:${await freePort()}`, ...keeperArgs]);
  return withProcesses([start], async (keeper) => {
    insertRows(keeper.dbPath, ROWS);
    await fn(keeper);
  });
}

const B_ALL = [SECOND_SERIAL, "3", "0.07", "0.08", "0.09"];

test("each range is fetched again and drawn as a mean line with a min-max band, with its statistics", async () => {
  await onFixture([], (keeper) => withPage(keeper.url, async (page) => {
    await page.locator("#history-stats tbody tr").nth(1).waitFor();
    assert.deepEqual(await pressedRanges(page), ["all"]);
    const ranges = [
      // range, from, to, span shown (Europe/Berlin), statistics by hand
      ["day", NEWEST - DAY, NEWEST + 1, "From 2026-12-11 11:00 +01:00 to 2026-12-12 11:00 +01:00.",
        // minutes 1439 (0.09) … 2879: 144 whole cycles of 0.45 and one 0.09, over 1441
        [B_ALL, [SERIAL, "1441", "0", "0.045", "0.09"]]],
      ["week", NEWEST - 7 * DAY, NEWEST + 1, "From 2026-12-05 11:00 +01:00 to 2026-12-12 11:00 +01:00.",
        // 288 cycles of 0.45, with the spike's 5 in place of a 0: 134.6 / 2880
        [B_ALL, [SERIAL, "2880", "0", "0.0467", "5"]]],
      ["all", OLDEST, NEWEST + 1, "From 2026-12-10 11:01 +01:00 to 2026-12-12 11:00 +01:00.",
        [B_ALL, [SERIAL, "2880", "0", "0.0467", "5"]]],
    ];
    let fetched;
    for (const [range, from, to, span, stats] of ranges) {
      fetched = await seriesFetchedBy(page, () => page.click(`#ranges [data-range="${range}"]`));
      assert.deepEqual([fetched.from, fetched.to], [from, to], range);
      assert.deepEqual(await pressedRanges(page), [range]);
      assert.deepEqual(await statsRows(page), stats, range);
      assert.equal(await page.locator("#history-span").textContent(), span);
    }

    // "All" at this width: more readings than pixels, so buckets of several minutes.
    const all = fetched.answer;
    const plotWidth = await page.locator("#history-plot").evaluate((plot) => plot.clientWidth);
    const drawn = await page.evaluate(() => ({
      labels: historyPlot.series.map((series) => series.label),
      bands: historyPlot.bands.map((band) => band.series),
      data: historyPlot.data,
    }));
    assert.ok(all.Step > 0 && all.Series[1].Buckets.length < MINUTES && all.Series[1].Buckets.length <= plotWidth);
    // Each serial names its line and both edges of its band; the mean lines differ in dash, in the legend too.
    assert.deepEqual(drawn.labels, ["Time", ...[SECOND_SERIAL, SERIAL].flatMap((serial) =>
      [`${serial} mean`, `${serial} min`, `${serial} max`])]);
    const dashes = await page.evaluate(() => [1, 4].map((i) => JSON.stringify(historyPlot.series[i].dash ?? [])));
    assert.notEqual(dashes[0], dashes[1]);
    const markers = await page.locator("#history-plot .u-legend .u-series .u-marker").evaluateAll((keys) =>
      keys.map((key) => getComputedStyle(key).borderTopStyle));
    assert.notEqual(markers[1], markers[4], JSON.stringify(markers));
    // Each band spans from its serial's max down to its min.
    assert.deepEqual(drawn.bands, [[3, 2], [6, 5]]);
    for (const [i, { Buckets }] of all.Series.entries()) {
      const columns = drawn.data.slice(1 + 3 * i, 4 + 3 * i);
      for (const [start, , min, mean, max] of Buckets) {
        const at = drawn.data[0].indexOf(Math.max(start, all.From));  // a bucket from before the range at its start
        assert.deepEqual(columns.map((column) => column[at]), [mean, min, max]);
      }
    }
    // The band keeps the spike that the bucket's mean flattens.
    const [mean, , max] = drawn.data.slice(4, 7).map((column) => Math.max(...column.filter((v) => v !== null)));
    assert.equal(max, 5);
    assert.ok(mean < 5 / 2);
    await page.screenshot({ path: path.join(artifacts, "viewer-history.png"), fullPage: true });

    // Reading again fetches anew and keeps the chosen range.
    await page.click('#ranges [data-range="day"]');
    await page.locator("#history-plot .uplot").evaluate((plot) => { plot.dataset.old = "yes"; });
    await page.click("#read");
    await page.locator("#history-plot .uplot:not([data-old])").waitFor();
    assert.deepEqual(await pressedRanges(page), ["day"]);
    assert.deepEqual(await statsRows(page), ranges[0][4]);
  }));
});

test("a zoom fetches the dragged range; its statistics and CSV are those of that range", async () => {
  await onFixture([], (keeper) => withPage(keeper.url, async (page) => {
    await page.locator("#history-stats tbody tr").nth(1).waitFor();
    // Over the two days, a drag from 10% to 60% of the plot.
    const box = await page.locator("#history-plot .u-over").boundingBox();
    const y = box.y + box.height / 2;
    const zoom = await seriesFetchedBy(page, async () => {
      await page.mouse.move(box.x + box.width * 0.1, y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.6, y, { steps: 5 });
      await page.mouse.up();
    });
    const pixel = (NEWEST - OLDEST) / box.width;
    assert.ok(Math.abs(zoom.from - (OLDEST + 0.1 * (NEWEST - OLDEST))) < 2 * pixel, `from ${zoom.from}`);
    assert.ok(Math.abs(zoom.to - (OLDEST + 0.6 * (NEWEST - OLDEST))) < 2 * pixel, `to ${zoom.to}`);
    assert.deepEqual(await pressedRanges(page), []);
    // Only the first dosimeter has readings in those hours; the second is listed with none.
    const expected = statsBySql(keeper.dbPath, zoom.from, zoom.to);
    assert.deepEqual(expected[0], [SECOND_SERIAL, "0", "–", "–", "–"]);
    assert.equal(expected[1][0], SERIAL);
    assert.deepEqual(await statsRows(page), expected);

    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#history-save")]);
    const asked = new URL(download.url()).searchParams;
    assert.deepEqual([Number(asked.get("from")), Number(asked.get("to"))], [zoom.from, zoom.to]);
    const csv = readFileSync(await download.path(), "utf8");
    assert.equal(csv, execFileSync(process.env.KEEPER_BINARY,
      ["export", "--db", keeper.dbPath, "--from", String(zoom.from), "--to", String(zoom.to)], { encoding: "utf8" }));
    assert.equal(csv.trimEnd().split("\n").length, 1 + Number(expected[1][1]));

    // A double-click shows everything again.
    const all = await seriesFetchedBy(page, () => page.dblclick("#history-plot .u-over"));
    assert.deepEqual([all.from, all.to], [OLDEST, NEWEST + 1]);
    assert.deepEqual(await pressedRanges(page), ["all"]);
  }));
});

test("the day's CSV is the keeper's export of that day", async () => {
  await onFixture([], (keeper) => withPage(keeper.url, async (page) => {
    await page.locator("#history-stats tbody tr").nth(1).waitFor();
    await seriesFetchedBy(page, () => page.click('#ranges [data-range="day"]'));
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#history-save")]);
    const lines = readFileSync(await download.path(), "utf8").trimEnd().split("\n");
    // The header, 1441 minutes of the first dosimeter and the second's three readings.
    assert.equal(lines.length, 1 + 1441 + 3);
    assert.equal(lines[0], "serial,id,time,time_utc,radiation,period");
    assert.ok(lines.includes(`${SERIAL},31,${NEWEST - DAY},2026-12-11T10:00:00Z,0.09,1`));
    assert.ok(!lines.some((line) => line.includes(`,${NEWEST - DAY - MINUTE},`)));
    assert.equal(lines.join("\n") + "\n", execFileSync(process.env.KEEPER_BINARY,
      ["export", "--db", keeper.dbPath, "--from", String(NEWEST - DAY), "--to", String(NEWEST + 1)], { encoding: "utf8" }));
  }));
});

test("a zoomed range without readings lists each serial with 0 readings", async () => {
  await onFixture([], (keeper) => withPage(keeper.url, async (page) => {
    await page.locator("#history-stats tbody tr").nth(1).waitFor();
    // Between two of the first dosimeter's minutes, long before the second's readings.
    const zoom = await seriesFetchedBy(page, () =>
      page.evaluate((min) => showZoomed({ min, max: min + 58 }), OLDEST + 10 * MINUTE + 1));
    assert.deepEqual([zoom.from, zoom.to], [OLDEST + 10 * MINUTE + 1, OLDEST + 11 * MINUTE]);
    assert.match(await page.locator("#history-span").textContent(), / No readings were kept in this range\.$/);
    assert.deepEqual(await statsRows(page), [[SECOND_SERIAL, "0", "–", "–", "–"], [SERIAL, "0", "–", "–", "–"]]);
  }));
});

test("times name their zone", async () => {
  const zones = [
    // zone, the day's span
    ["Europe/Berlin", "From 2026-12-11 11:00 +01:00 to 2026-12-12 11:00 +01:00."],
    ["Asia/Colombo", "From 2026-12-11 15:30 +05:30 to 2026-12-12 15:30 +05:30."],
    ["America/St_Johns", "From 2026-12-11 06:30 -03:30 to 2026-12-12 06:30 -03:30."],
    ["UTC", "From 2026-12-11 10:00 +00:00 to 2026-12-12 10:00 +00:00."],
  ];
  await onFixture([], async (keeper) => {
    for (const [zone, span] of zones) {
      await withPage(keeper.url, async (page) => {
        await page.locator("#history-stats tbody tr").nth(1).waitFor();
        await seriesFetchedBy(page, () => page.click('#ranges [data-range="day"]'));
        assert.equal(await page.locator("#history-span").textContent(), span, zone);
        assert.equal(await page.evaluate(() => historyPlot.axes[0].label), `Times in ${zone}`);
      }, { timezoneId: zone });
    }
  });
});

test("the stats table and the plot fit a 420 px wide window, beside the device's log", async () => {
  const keeperArgs = ["--unit", UNIT, "--alert-above", "0.5"];
  await withProcesses([() => startService("log 180\n"), () => startKeeper(keeperArgs)], async (service, keeper) => {
    insertRows(keeper.dbPath, ROWS);
    await withPage(keeper.url, async (page) => {
      await page.locator("#points tbody tr").nth(179).waitFor();
      await page.locator("#history-stats tbody tr").nth(1).waitFor();
      await page.locator("#history-plot .threshold").waitFor();
      assert.deepEqual(await page.locator("#history-stats thead th .unit").allTextContents(), [UNIT, UNIT, UNIT]);
      // Over twelve years the fixture's two days are one lone weekly bucket: its band is a bar up to the spike.
      const atSpike = await page.evaluate(() => {
        const i = historyPlot.data[6].indexOf(5);
        const x = Math.round(historyPlot.valToPos(historyPlot.data[0][i], "x", true));
        return [...historyPlot.ctx.getImageData(x, Math.round(historyPlot.valToPos(4.5, "y", true)), 1, 1).data];
      });
      assert.deepEqual(atSpike, [0xd5, 0x53, 0x3a, 0xff]);  // the second serial's colour
      const parts = ["#history-plot .uplot", "#history-stats", "#ranges", "#history-save", "#plot .uplot", "#points"];
      const widths = await page.evaluate((selectors) => ({
        page: document.documentElement.scrollWidth,
        window: document.documentElement.clientWidth,
        right: selectors.map((selector) => document.querySelector(selector).getBoundingClientRect().right),
      }), parts);
      assert.equal(widths.window, 420);
      assert.equal(widths.page, 420, "no horizontal scroll");
      widths.right.forEach((right, i) => assert.ok(right <= 420, `${parts[i]} ends at ${right}`));

      await page.screenshot({ path: path.join(artifacts, "viewer-420px.png"), fullPage: true });
    }, { viewport: { width: 420, height: 900 } });
  });
});

test("at 420 px wide a serial stays one word on one line, beside the widest numbers the device gives", async () => {
  // Readings as wide as the device gives them (hundredths, up to 655.35), a mean of four decimals, the unit in the headings.
  const rows = [[100.01, 655.35, 123.47], [0.12, 0.08, 0.11]].flatMap((values, k) => values.map((value, i) =>
    [[SERIAL, SECOND_SERIAL][k], i, NEWEST - i * MINUTE, String(value), value, 1]));
  await withProcesses([async () => startKeeper(["--service", `127.0.0.1:${await freePort()}`, "--unit", UNIT])],
    (keeper) => {
      insertRows(keeper.dbPath, rows);
      return withPage(keeper.url, async (page) => {
        await page.locator("#history-stats tbody tr").nth(1).waitFor();
        const serialLines = await page.locator("#history-stats tbody td:first-child").evaluateAll((cells) =>
          cells.map((cell) => {
            const range = document.createRange();
            range.selectNodeContents(cell);
            return [cell.textContent, new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size];
          }));
        assert.deepEqual(serialLines, [[SECOND_SERIAL, 1], [SERIAL, 1]]);
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 420, "no horizontal scroll");
        await page.locator("#history-stats").screenshot({ path: path.join(artifacts, "viewer-420px-stats.png") });
      }, { viewport: { width: 420, height: 800 } });
    });
});

test("a long pause breaks a serial's line and band; a bucket alone between pauses is found", async () => {
  await onFixture([], (keeper) => withPage(keeper.url, async (page) => {
    await page.locator("#history-stats tbody tr").nth(1).waitFor();
    const pauses = [
      // bucket starts, step, the pauses' midpoints
      [[0, 60, 120, 180], 60, []],
      [[0, 60, 120, 5000, 5060], 60, [2560]],
      [[0, 3600, 7200, 7260], 60, []],  // hourly readings in minute buckets
      [[0, 604800, 400000000], 604800, [200302400]],
      [[0, 100000], 0, []],  // too few to know the usual spacing
    ];
    for (const [starts, step, expected] of pauses) {
      assert.deepEqual(await page.evaluate(([s, t]) => pauses(s, t), [starts, step]), expected, JSON.stringify(starts));
    }
    // null: a pause; undefined: a time of another serial only.
    assert.deepEqual(await page.evaluate(() => loneBuckets([1, undefined, null, 2, null, 3, undefined, 4])), [0, 3]);
  }));
});

// Presses Tab until the history plot has the focus, as a keyboard user gets there.
async function tabToPlot(page) {
  for (let i = 0; i < 20; i++) {
    await page.keyboard.press("Tab");
    if (await page.evaluate(() => document.activeElement.id === "history-plot")) return;
  }
  assert.fail("Tab never reaches the plot");
}

test("the keyboard alone zooms, pans and shows everything again; the statistics follow", async () => {
  await onFixture([], (keeper) => withPage(keeper.url, async (page) => {
    await page.locator("#history-stats tbody tr").nth(1).waitFor();
    await tabToPlot(page);
    const focus = await page.locator("#history-plot").evaluate((plot) =>
      [plot.matches(":focus-visible"), getComputedStyle(plot).outlineStyle, getComputedStyle(plot).outlineWidth]);
    assert.deepEqual(focus, [true, "solid", "3px"]);
    await page.locator("#history").screenshot({ path: path.join(artifacts, "viewer-plot-focused.png") });
    const span = NEWEST - OLDEST;
    const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) <= 1, `${what}: ${actual} not ${expected}`);
    const steps = [
      // keys, the range asked for (from, to) by hand
      ["+", OLDEST + span / 4, NEWEST - span / 4 + 1],  // the middle half
      ["ArrowRight", OLDEST + span * 3 / 8, NEWEST - span / 8 + 1],  // a quarter of that later
      ["ArrowRight", OLDEST + span / 2, NEWEST + 1],  // up to the newest reading, no further
      ["ArrowRight", OLDEST + span / 2, NEWEST + 1],
      ["ArrowLeft", OLDEST + span * 3 / 8, NEWEST - span / 8 + 1],
      ["-", OLDEST, NEWEST + 1],  // twice as wide is everything
      ["+", OLDEST + span / 4, NEWEST - span / 4 + 1],
      ["0", OLDEST, NEWEST + 1],
      ["=", OLDEST + span / 4, NEWEST - span / 4 + 1],  // the + key without Shift
      ["Escape", OLDEST, NEWEST + 1],
    ];
    for (const [key, from, to] of steps) {
      const fetched = await seriesFetchedBy(page, () => page.keyboard.press(key));
      near(fetched.from, from, `${key} from`);
      near(fetched.to, to, `${key} to`);
      // The statistics are those of the range asked for, by SQLite.
      assert.deepEqual(await statsRows(page), statsBySql(keeper.dbPath, fetched.from, fetched.to), key);
      assert.deepEqual(await pressedRanges(page), to === NEWEST + 1 && from === OLDEST ? ["all"] : [], key);
      assert.equal(await page.evaluate(() => document.activeElement.id), "history-plot", `focus after ${key}`);
    }
    assert.match(await page.locator("#history-help").textContent(), /← and → move along, \+ and − zoom, 0 or Escape shows everything/);
  }));
});

test("a pinch zooms about the point between the fingers", async () => {
  await onFixture([], (keeper) => withPage(keeper.url, async (page) => {
    await page.locator("#history-stats tbody tr").nth(1).waitFor();
    const box = await page.locator("#history-plot .u-over").boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    const touch = await page.context().newCDPSession(page);
    const fingers = (type, apart) => touch.send("Input.dispatchTouchEvent", {
      type, touchPoints: apart === null ? [] : [{ x: x - apart / 2, y, id: 1 }, { x: x + apart / 2, y, id: 2 }],
    });
    const middle = await page.evaluate((left) => historyPlot.posToVal(left, "x"), box.width / 2);
    const zoom = await seriesFetchedBy(page, async () => {
      await fingers("touchStart", 40);
      for (const apart of [80, 120, 160]) await fingers("touchMove", apart);
      await fingers("touchEnd", null);
    });
    // Fingers four times as far apart: a quarter of the time, about the same middle.
    const span = NEWEST - OLDEST;
    assert.ok(Math.abs(zoom.to - zoom.from - span / 4) <= 2, `${zoom.to - zoom.from} s shown`);
    assert.ok(Math.abs((zoom.from + zoom.to) / 2 - middle) <= 2, `middle ${(zoom.from + zoom.to) / 2}, not ${middle}`);
    assert.deepEqual(await statsRows(page), statsBySql(keeper.dbPath, zoom.from, zoom.to));
  }, { hasTouch: true }));
});

const footers = [
  // case, the service's script (null: none), what the footer says of the service
  ["the service answers", "log 180\n", "The dosimeter's log comes from the dosebridge service at http://localhost:5000."],
  ["no dosimeter answers", "present 0\n", "The dosebridge service at http://localhost:5000 answers, but no dosimeter does."],
  ["the service is not running", null, "The dosebridge service at http://localhost:5000 is not answering."],
];

for (const [name, script, serviceLine] of footers) {
  test(`on the keeper's page the footer names the keeper and what the service did: ${name}`, async () => {
    const starts = script === null ? [startKeeper] : [() => startService(script), startKeeper];
    await withProcesses(starts, (...programs) => withPage(programs.at(-1).url, async (page) => {
      await page.locator("#service-source").filter({ hasNotText: "Asking" }).waitFor();
      await page.locator("#page-source").filter({ hasText: "keeper" }).waitFor();
      const origin = new URL(programs.at(-1).url).origin;
      assert.equal(await page.locator("#page-source").textContent(),
        `This page and the kept history come from dosebridge-keeper at ${origin}.`);
      assert.equal(await page.locator("#service-source").textContent(), serviceLine);
    }));
  });
}

test("the page names its icon, and the keeper answers /favicon.ico with it", async () => {
  await onFixture([], async (keeper) => {
    const response = await fetch(new URL("favicon.ico", keeper.url));
    assert.equal(response.status, 200);
    assert.equal(response.headers.get("content-type"), "image/svg+xml");
    const icon = readFileSync(path.join(webDir, "favicon.svg"), "utf8");
    assert.equal(await response.text(), icon);
    await withPage(keeper.url, async (page) => {
      const href = await page.locator('link[rel="icon"]').evaluate((link) => link.href);
      assert.equal(await (await fetch(href)).text(), icon);
    });
  });
});

const noStatusCases = [
  // case, whether the page gets a 404 for the status (a keeper from before it had one)
  ["a keeper that serves no status", true],
  ["a keeper with no unit and no alert threshold", false],
];

for (const [name, notFound] of noStatusCases) {
  test(`${name}: no alert, no threshold line, no unit`, async () => {
    await onFixture([], (keeper) => withPage(keeper.url, async (page) => {
      if (notFound) {
        await page.route("**/api/status", (route) => route.fulfill({ status: 404, body: "Not Found" }));
        await page.reload();
      }
      await page.locator("#history-stats tbody tr").nth(1).waitFor();
      if (notFound) {
        assert.equal(await page.locator("#alert-banner").isHidden(), true);
      } else {
        // No service runs beside the fixture: the banner tells only that, of both dosimeters.
        const lines = await page.locator("#alert-banner p").allTextContents();
        assert.equal(lines.length, 2, lines.join("\n"));
        for (const line of lines) {
          assert.match(line, /^Dosimeter [0-9a-f]{14}: no new reading for \d+ (hours|days): the service is not answering\. Its last: [\d.]+, /);
        }
      }
      assert.equal(await page.locator("#history-plot .threshold").count(), 0);
      assert.equal(await page.evaluate(() => historyPlot.axes[1].label), "Radiation");
      assert.deepEqual(await page.locator("#history-stats thead th").allTextContents(),
        ["Serial number", "Readings", "Min", "Mean", "Max"]);
    }));
  });
}

test("an alert shows as a banner, the threshold as a line; the unit is on the axis and in the stats", async () => {
  const keeperArgs = ["--unit", UNIT, "--alert-above", "0.5"];
  await withProcesses([() => startService(logOf(CALM)), () => startKeeper(keeperArgs)], async (service, keeper) => {
    await keeper.pollsFinished(1);
    service.setScript(logOf(ALARMING));
    assert.equal((await keeper.poll()).Status, "0");
    await withPage(keeper.url, async (page) => {
      // The fixture's readings are from a fixed day: their age is set here.
      await ageStatus(page, { age_seconds: 720, stale: false, stale_reason: null });
      await page.reload();
      await page.locator("#alert-banner").waitFor();
      assert.equal(await page.locator("#alert-banner").textContent(),
        "Alert: dosimeter 0123456789abcd read 0.6 μSv/h, 12 minutes ago (2026-12-12 11:00 +01:00), above the alert level of 0.5 μSv/h.");
      const line = page.locator("#history-plot .threshold");
      // Its label is below the plot: no text lies over the data.
      assert.equal(await page.locator("#threshold-key").textContent(), "Alert above 0.5 μSv/h");
      assert.equal(await page.locator("#history-plot .u-over").textContent(), "");
      const [over, key] = await Promise.all(["#history-plot .u-over", "#threshold-key"].map((selector) =>
        page.locator(selector).boundingBox()));
      assert.ok(key.y >= over.y + over.height, `key at ${key.y}, plot to ${over.y + over.height}`);
      const place = await line.evaluate((element) => ({
        top: element.offsetTop, height: element.parentElement.clientHeight, at: historyPlot.valToPos(0.5, "y"),
      }));
      assert.ok(Math.abs(place.top - place.at) <= 1 && place.top > 0 && place.top < place.height, JSON.stringify(place));
      // The line and its key look alike, and like no serial's line: dark grey dash-dot, where theirs are
      // coloured and solid, dashed or dotted.
      const looks = await page.evaluate(() => ["#history-plot .threshold", "#threshold-key .swatch"].map((selector) =>
        getComputedStyle(document.querySelector(selector)).backgroundImage));
      assert.equal(looks[0], looks[1]);
      const inks = new Set(looks[0].match(/rgba?\([^)]*\)/g)?.filter((colour) => colour !== "rgba(0, 0, 0, 0)"));
      assert.deepEqual([...inks], ["rgb(51, 51, 51)"], looks[0]);
      assert.equal((looks[0].match(/rgb\(51, 51, 51\)/g) ?? []).length, 4, "a dash and a dot: " + looks[0]);
      assert.equal(await page.evaluate(() => historyPlot.axes[1].label), `Radiation (${UNIT})`);
      assert.deepEqual(await page.locator("#history-stats thead th .unit").allTextContents(), [UNIT, UNIT, UNIT]);
      assert.deepEqual(await statsRows(page), [[SERIAL, "3", "0.1", "0.3", "0.6"]]);
      // The device's log, read from the service, is in the keeper's unit too.
      await page.locator("#points tbody tr").nth(2).waitFor();
      assert.equal(await page.locator("#log-radiation").textContent(), `Radiation (${UNIT})`);
      assert.equal(await page.evaluate(() => plot.axes[1].label), `Radiation (${UNIT})`);
      await page.screenshot({ path: path.join(artifacts, "viewer-alert.png"), fullPage: true });

      // A reading back below the threshold ends the alert; reading again takes the banner away.
      service.setScript(logOf(CALM_AGAIN));
      await keeper.poll();
      await page.click("#read");
      await page.locator("#alert-banner").waitFor({ state: "hidden" });
      assert.equal(await page.locator("#threshold-key").textContent(), "Alert above 0.5 μSv/h");
      assert.equal(await line.count(), 1);
    });
  });
});

// Has the page see the keeper's status with each device's age fields replaced.
async function ageStatus(page, fields) {
  await page.unroute("**/api/status");
  await page.route("**/api/status", async (route) => {
    const status = await (await route.fetch()).json();
    for (const device of status.Devices) Object.assign(device, fields);
    await route.fulfill({ json: status });
  });
}

test("the banner tells a stale reading and why, in grey", async () => {
  const keeperArgs = ["--unit", UNIT];
  await withProcesses([() => startService(logOf(CALM)), () => startKeeper(keeperArgs)], async (service, keeper) => {
    await keeper.pollsFinished(1);
    await withPage(keeper.url, async (page) => {
      await page.locator("#history-stats tbody tr").first().waitFor();
      await ageStatus(page, { age_seconds: 4 * 3600 + 59, stale: true, stale_reason: "the service is not answering" });
      await page.reload();
      const banner = page.locator("#alert-banner");
      await banner.waitFor();
      assert.equal(await banner.textContent(),
        "Dosimeter 0123456789abcd: no new reading for 4 hours: the service is not answering. " +
        "Its last: 0.2 μSv/h, 4 hours ago (2026-12-12 10:00 +01:00).");
      assert.equal(await banner.evaluate((element) => element.classList.contains("stale")), true);
      await page.screenshot({ path: path.join(artifacts, "viewer-stale.png"), fullPage: true });
      // Fresh again: no alert, so no banner.
      await ageStatus(page, { age_seconds: 30, stale: false, stale_reason: null });
      await Promise.all([page.waitForResponse("**/api/status"), page.reload()]);
      await banner.waitFor({ state: "hidden" });
    });
  });
});

test("beside a live alert, a stale line is grey and plain, not alarm red", async () => {
  await onFixture(["--alert-above", "0.5"], (keeper) => withPage(keeper.url, async (page) => {
    // No service runs beside the fixture, so both are stale; the second dosimeter is made current and alerting.
    await page.route("**/api/status", async (route) => {
      const status = await (await route.fetch()).json();
      for (const device of status.Devices) {
        if (device.serial !== SECOND_SERIAL) continue;
        Object.assign(device, { alert: true, age_seconds: 720, stale: false, stale_reason: null });
      }
      await route.fulfill({ json: status });
    });
    await page.reload();
    await page.locator("#alert-banner p").nth(1).waitFor();
    const lines = await page.locator("#alert-banner p").evaluateAll((elements) => elements.map((line) =>
      [line.textContent.split(" ").slice(0, 2).join(" "), getComputedStyle(line).color, getComputedStyle(line).fontWeight]));
    assert.deepEqual(lines.sort(), [
      [`Alert: dosimeter`, "rgb(136, 17, 17)", "600"],
      [`Dosimeter ${SERIAL}:`, "rgb(51, 51, 51)", "400"],
    ]);
    await page.screenshot({ path: path.join(artifacts, "viewer-alert-beside-stale.png"), fullPage: true });
  }));
});

// The keeper's own clock: a reading taken 12 minutes ago is current until the
// service stops answering.
test("a current alert shows its age; when the service stops, the banner turns stale", async () => {
  const taken = Math.floor(Date.now() / 1000) - 12 * 60;
  const log = [{ id: 1, time: taken - 3600, hundredths: 20 }, { id: 2, time: taken, hundredths: 91 }];
  const keeperArgs = ["--unit", UNIT, "--alert-above", "0.5"];
  await withProcesses([() => startService(logOf(log)), () => startKeeper(keeperArgs)], async (service, keeper) => {
    await keeper.pollsFinished(1);
    await withPage(keeper.url, async (page) => {
      const banner = page.locator("#alert-banner");
      await banner.waitFor();
      const when = await page.evaluate((time) => zonedTime(time), taken);
      assert.equal(await banner.textContent(),
        `Alert: dosimeter ${SERIAL} read 0.91 μSv/h, 12 minutes ago (${when}), above the alert level of 0.5 μSv/h.`);
      assert.equal(await banner.evaluate((element) => element.classList.contains("stale")), false);
      await service.stop();
      await keeper.poll();
      await page.reload();
      await page.locator("#alert-banner.stale").waitFor();
      assert.equal(await banner.textContent(),
        `Dosimeter ${SERIAL}: no new reading for 12 minutes: the service is not answering. ` +
        `Its last: 0.91 μSv/h, 12 minutes ago (${when}), above the alert level of 0.5 μSv/h.`);
    });
  });
});

const FULL_LOG = "log 180\n";

test("erase first has the keeper store the log, then erases it", async () => {
  await withProcesses([() => startService("log 0\n"), startKeeper], async (service, keeper) => {
    // The keeper's first poll found an empty log; then 180 readings appear.
    await keeper.pollsFinished(1);
    service.setScript(FULL_LOG);
    await withPage(keeper.url, async (page) => {
      await page.locator("#points tbody tr").nth(179).waitFor();
      await page.locator("#history-empty").waitFor();
      await page.click("#erase");
      assert.equal(await page.locator("#erase-kept").isVisible(), true);
      assert.equal(await page.locator("#erase-unkept").isHidden(), true);
      await page.click("#erase-confirm");
      await page.locator("#message.ok").waitFor();
      assert.equal(await page.locator("#message").textContent(), "The dosimeter's log was erased.");
      // The keeper holds all 180 readings although the device's log is empty now.
      assert.equal((await keeper.history()).Readings.length, 180);
      await page.locator("#history-stats tbody tr").waitFor();
      assert.equal((await statsRows(page))[0][1], "180");
      await page.click("#read");
      await page.locator("#message:not(.ok)").waitFor();
      assert.equal(await page.locator("#message").textContent(), "The dosimeter's log is empty.");
    });
  });
});

// Holds a write lock on the keeper's database until the returned function runs.
async function lockDatabase(dbPath) {
  const holder = spawn("python3", ["-c", [
    "import sqlite3, sys",
    "db = sqlite3.connect(sys.argv[1], isolation_level=None)",
    "db.execute('BEGIN EXCLUSIVE')",
    "print('locked', flush=True)",
    "sys.stdin.read()",
  ].join("\n"), dbPath], { stdio: ["pipe", "pipe", "inherit"] });
  await once(holder.stdout, "data");
  return async () => {
    holder.stdin.end();
    if (holder.exitCode === null) await once(holder, "exit");
  };
}

const recordLine = (dir) => `record ${path.join(dir, "trail")}\n`;
const REFUSED = "Nothing was erased, because the keeper could not store the log";

const refusals = [
  // case, first script, then (gives an undo), the page's message
  ["the dosimeter's log cannot be read", `${FULL_LOG}fault fetch 2 * -1\n`, async () => async () => {},
    new RegExp(`^${REFUSED}\\. The dosimeter did not answer properly\\. Unplug it, plug it in again and retry\\.$`)],
  ["the keeper's database is locked", "log 0\n", async (service, keeper) => {
    await keeper.pollsFinished(1);
    const unlock = await lockDatabase(keeper.dbPath);
    service.setScript(FULL_LOG + recordLine(service.dir));
    return unlock;
  }, new RegExp(`^${REFUSED}: .*locked`)],
];

for (const [name, script, then, message] of refusals) {
  test(`nothing is erased when ${name}`, async () => {
    await withProcesses([() => startService((dir) => script + recordLine(dir)), startKeeper], async (service, keeper) => {
      const undo = await then(service, keeper);
      try {
        await withPage(keeper.url, async (page) => {
          await page.locator("#message:not([hidden]), #points tbody tr").first().waitFor();  // read done
          await page.click("#erase");
          await page.click("#erase-confirm");
          await page.locator("#message").filter({ hasText: REFUSED }).waitFor({ timeout: 20000 });
          assert.match(await page.locator("#message").textContent(), message);
        });
      } finally {
        await undo();
      }
      const trail = readFileSync(path.join(service.dir, "trail"), "utf8").split("\n");
      assert.ok(trail.some((line) => line.startsWith("send 0012120102")), "entries were read");
      assert.ok(!trail.some((line) => line.startsWith("send 0012120103")), "no erase request");
    });
  });
}

test("a keeper that stops answering makes the page say that nothing keeps a copy", async () => {
  await withProcesses([() => startService(FULL_LOG), startKeeper], async (service, keeper) => {
    await keeper.poll();
    await withPage(keeper.url, async (page) => {
      await page.locator("#history-stats tbody tr").waitFor();
      assert.equal(await keeper.stop(), 0);
      await page.click("#erase");
      await page.click("#erase-confirm");
      await page.locator("#erase-unkept").waitFor();
      assert.equal(await page.locator("#erase-unkept").textContent(),
        "The keeper is not answering, so nothing keeps a copy of this log.");
      assert.equal(await page.locator("#page-source").textContent(),
        `This page came from ${new URL(keeper.url).origin}, where dosebridge-keeper is not answering now.`);
      assert.equal(await page.locator("#erase-save").isVisible(), true);
      assert.equal(await page.locator("#points tbody tr").count(), 180, "nothing erased yet");
      await page.click("#erase-confirm");
      await page.locator("#message.ok").waitFor();
      assert.equal(await page.locator("#message").textContent(), "The dosimeter's log was erased.");
    });
  });
});

// The footer's line about the service, whether Erase is enabled, the reason
// beside it and the message, as the page shows them.
async function serviceShown(page) {
  return page.evaluate(() => [
    $("service-source").textContent, !$("erase").disabled,
    $("erase-why").hidden ? "" : $("erase-why").textContent, $("message").hidden ? "" : $("message").textContent,
  ]);
}

test("the footer and Erase follow what the keeper's polls find of the service; an old error goes", async () => {
  const answering = ["The dosimeter's log comes from the dosebridge service at http://localhost:5000.", true, "", ""];
  const silent = ["The dosebridge service at http://localhost:5000 is not answering.", false,
    "The dosebridge service is not answering, so nothing can be erased."];
  const notErased = "Nothing was erased, because the keeper could not store the log. The dosebridge service is " +
    "not answering at http://localhost:5000. Is it running? Start it with “make run”, or “systemctl --user start " +
    "dosebridge” after installing it.";
  await withProcesses([() => startService(logOf(CALM)), startKeeper], async (firstService, keeper) => {
    await keeper.pollsFinished(1);
    let service = firstService;
    try {
      await withPage(keeper.url, async (page) => {
        await page.locator("#points tbody tr").nth(1).waitFor();
        await page.locator("#history-stats tbody tr").first().waitFor();
        assert.deepEqual(await serviceShown(page), answering);
        // The keeper's next poll finds the service gone; the page hears of it with its next status.
        assert.equal(await service.stop(), 0);
        await keeper.poll();
        await page.evaluate(() => refreshStatus());
        assert.deepEqual(await serviceShown(page), [...silent, ""]);
        service = await startService(logOf(CALM));
        await keeper.poll();
        await page.evaluate(() => refreshStatus());
        assert.deepEqual(await serviceShown(page), answering);
        // An erase finds the service gone, through the keeper.
        assert.equal(await service.stop(), 0);
        await page.click("#erase");
        await page.click("#erase-confirm");
        await page.locator("#message").waitFor();
        assert.deepEqual(await serviceShown(page), [...silent, notErased]);
        await page.evaluate(() => refreshStatus());
        assert.deepEqual(await serviceShown(page), [...silent, notErased]);
        // Back again: the refusal no longer stands.
        service = await startService(logOf(CALM));
        await keeper.poll();
        await page.evaluate(() => refreshStatus());
        assert.deepEqual(await serviceShown(page), answering);
      });
    } finally {
      if (service !== firstService) assert.equal(await service.stop(), 0);
    }
  });
});

test("under All at 1280 px, the oldest bucket, which starts before the first reading, is drawn on the plot", async () => {
  // A reading a day for 1005 days: weekly buckets, the first from the Thursday 6.4 days before the first reading.
  const days = 1005;
  const rows = Array.from({ length: days }, (_, k) => {
    const value = k === days - 1 ? 7 : 0.1;  // the oldest is a spike
    return [SERIAL, k % 128, NEWEST - k * DAY, String(value), value, 1];
  });
  const start = async () => startKeeper(["--service", `127.0.0.1:${await freePort()}`]);
  await withProcesses([start], async (keeper) => {
    insertRows(keeper.dbPath, rows);
    await withPage(keeper.url, async (page) => {
      await page.locator("#history-stats tbody tr").waitFor();
      const points = await page.evaluate(() => clampPoints($("history-plot").clientWidth));
      const answer = await (await fetch(new URL(`api/series?points=${points}`, keeper.url))).json();
      const first = answer.Series[0].Buckets[0];
      assert.ok(answer.Step === 7 * DAY && answer.From - first[0] > 6 * DAY && first[4] === 7,
        JSON.stringify({ From: answer.From, Step: answer.Step, first }));
      const drawn = await page.evaluate(() => ({
        at: historyPlot.data[0].map((x) => historyPlot.valToPos(x, "x")),
        width: historyPlot.over.clientWidth,
        highest: Math.max(...historyPlot.data[3].filter((v) => v != null)),
      }));
      const off = drawn.at.filter((x) => x < 0 || x > drawn.width);
      assert.deepEqual(off, [], `drawn at ${drawn.at.slice(0, 3)} … of 0 to ${drawn.width}`);
      assert.equal(drawn.highest, 7);
      assert.deepEqual(await statsRows(page), [[SERIAL, "1005", "0.1", "0.1069", "7"]]);
    }, { viewport: { width: 1280, height: 900 } });
  });
});

test("the whole history is asked for once, before the page's scripts have arrived", async () => {
  await onFixture([], (keeper) => withPage(keeper.url, async (page) => {
    // The scripts are held until the history is asked for: a page that asked only once they ran never would.
    let historyAsked;
    const asked = new Promise((resolve) => { historyAsked = resolve; });
    const series = [];
    page.on("request", (request) => {
      if (!isSeries(request)) return;
      series.push(Object.fromEntries(new URL(request.url()).searchParams));
      historyAsked();
    });
    await page.route(/\.js$/, async (route) => {
      await asked;
      await route.continue();
    });
    await page.reload();
    await page.locator('#history[aria-busy="false"] #history-plot canvas').first().waitFor();
    assert.deepEqual(await pressedRanges(page), ["all"]);
    // Everything kept, a bucket per pixel of the plot: 960 px, the page's 60rem at this window's width.
    assert.deepEqual(series, [{ points: "960" }]);
    assert.deepEqual((await statsRows(page))[0], B_ALL);
  }));
});
