// Data for the viewer's browser tests: rows written straight into the
// keeper's database, and device logs for the simulator.
import { execFileSync } from "node:child_process";

export const MINUTE = 60;
export const DAY = 24 * 60 * MINUTE;
export const NEWEST = 1797069600;  // 2026-12-12 10:00 UTC, 11:00 in Europe/Berlin
export const SERIAL = "0123456789abcd";  // the simulator's
export const SECOND_SERIAL = "01020304050607";
export const UNIT = "μSv/h";

// Two days of one reading a minute: 0.00, 0.01 … 0.09 over and over, with one
// spike of 5 on the first day; beside it a second dosimeter with three readings.
export const MINUTES = 2 * 24 * 60;
export const OLDEST = NEWEST - (MINUTES - 1) * MINUTE;
const SPIKE = 100;
export const TWO_DOSIMETERS = [];
for (let k = 0; k < MINUTES; k++) {
  const value = k === SPIKE ? 5 : (k % 10) / 100;
  TWO_DOSIMETERS.push([SERIAL, k % 128, OLDEST + k * MINUTE, String(value), value, 1]);
}
for (const [time, value] of [[NEWEST - 3600, 0.07], [NEWEST - 1800, 0.08], [NEWEST, 0.09]]) {
  TWO_DOSIMETERS.push([SECOND_SERIAL, TWO_DOSIMETERS.length % 128, time, String(value), value, 1]);
}
export const ONE_DOSIMETER = TWO_DOSIMETERS.filter(([serial]) => serial === SERIAL);

// Writes rows straight into the keeper's database, as any program may.
export function insertRows(dbPath, rows) {
  execFileSync("python3", ["-c", [
    "import json, sqlite3, sys",
    "db = sqlite3.connect(sys.argv[1], timeout=30)",
    "with db:",
    "    db.executemany('INSERT INTO readings (serial, id, time, radiation, radiation_value, period, stored_at)'",
    "                   ' VALUES (?, ?, ?, ?, ?, ?, 0)', json.load(sys.stdin))",
  ].join("\n"), dbPath], { input: JSON.stringify(rows) });
}

// One log entry as the dosimeter stores it: flag, id, time (LE32), radiation
// word (LE16; hundredths with the top bits clear), period code (4: 60 minutes).
function entryLine(index, { id, time, hundredths }) {
  const bytes = (value, count) =>
    Array.from({ length: count }, (_, i) => ((value >>> (8 * i)) & 0xff).toString(16).padStart(2, "0"));
  return ["entry", index, "00", "01", ...bytes(id, 1), ...bytes(time, 4), ...bytes(hundredths, 2), "04"].join(" ");
}
// The simulator's script for a log of these entries.
export const logOf = (entries) => entries.map((entry, i) => entryLine(i, entry)).join("\n") + "\n";

export const CALM = [
  { id: 1, time: NEWEST - 2 * 3600, hundredths: 10 },
  { id: 2, time: NEWEST - 3600, hundredths: 20 },
];
export const ALARMING = [...CALM, { id: 3, time: NEWEST, hundredths: 60 }];
export const CALM_AGAIN = [...ALARMING, { id: 4, time: NEWEST + 3600, hundredths: 20 }];
