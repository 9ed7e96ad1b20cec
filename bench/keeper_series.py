#!/usr/bin/env python3
"""Benchmark of dosebridge-keeper at scale: /api/series, memory, a poll with
the rollups, the upgrade of a layout-1 database, and (with --chromium) the
viewer's "all" plot.

    bench/keeper_series.py build/keeper-rel/keeper/dosebridge-keeper [--chromium] [--web DIR]
    bench/keeper_series.py build/keeper-rel/keeper/dosebridge-keeper --viewer [--web DIR]

--viewer times only the viewer in Chromium: the median of 10 loads, then a
breakdown of 5 traced loads (bench/viewer_all_plot.mjs, bench/viewer_breakdown.mjs).
Run it in a network namespace of its own, so that no dosebridge service
answers the page on port 5000.

The benchmark database (5,000,000 readings of one serial at a 1-minute period,
9.5 years, plus two small serials) is made once through the keeper's own
schema and cached as build/bench/series-5m.sqlite3; the layout-1 database of
1,000,000 readings as build/bench/layout1-1m.sqlite3. Making them takes a few
minutes; delete them to make them again.

Targets: /api/series?points=1000 for 1 hour, 1 day, 1 week, 1 month, 1 year
and all, median <= 20 ms each and <= 100 KB; RSS <= 16 MiB throughout, also
while /api/export.csv sends all 5,000,000; a poll storing 180 new readings
<= 5 ms of keeper CPU; the upgrade of 1,000,000 readings <= 10 s; in Chromium,
navigation to the drawn "all" plot <= 300 ms (median of 10 loads).
"""
import http.server
import json
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from keeper import Stub, cpu_seconds, peak_rss_kib, request  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
CACHE = os.path.join(ROOT, "build", "bench")
BIG_DB = os.path.join(CACHE, "series-5m.sqlite3")
LAYOUT1_DB = os.path.join(CACHE, "layout1-1m.sqlite3")

BIG_READINGS = 5_000_000
LAYOUT1_READINGS = 1_000_000
END_TIME = 1_765_000_000  # the newest reading of the big serial
START_TIME = END_TIME - 60 * (BIG_READINGS - 1)
BIG_SERIAL = "bench-minutes"
POLL_SERIAL = "bench-poll"
LOG_ENTRIES = 180
SERIES_RUNS = 21
POLL_RUNS = 50
POINTS = 1000
RSS_SAMPLE_S = 0.005
UPGRADE_WAIT_S = 300
DAY = 86400
RANGES = [("1 hour", 3600), ("1 day", DAY), ("1 week", 7 * DAY), ("1 month", 30 * DAY),
          ("1 year", 365 * DAY), ("all", None)]

# A spike every 10,007 minutes, so that a plot that loses spikes shows it.
ROWS_SQL = f"""
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {{count}} - 1)
INSERT INTO readings SELECT '{BIG_SERIAL}', i % 128, {{end}} - 60 * ({{count}} - 1 - i),
    printf('%.2f', v), v, 1, 0
  FROM (SELECT i, 0.08 + ((i * 7919) % 13) / 100.0 + (i % 10007 = 0) * 2.5 AS v FROM n);
"""
SMALL_SQL = f"""
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO readings SELECT 'bench-hourly', i, {END_TIME} - 3600 * i + 17, '0.11', 0.11, 60, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199)
INSERT INTO readings SELECT 'bench-daily', i, {END_TIME} - 86400 * i - 5, '0.2', 0.2, 1440, 0 FROM n;
"""
# The keeper's first layout, as a database of today's keepers that never upgraded.
LAYOUT1_SCHEMA = os.path.join(ROOT, "tests", "keeper", "store", "layout_one.sql")


def fill(db, sql):
    connection = sqlite3.connect(db, isolation_level=None)
    connection.execute("PRAGMA cache_size = -262144")
    connection.execute("BEGIN")
    for statement in sql.split(";\n"):
        if statement.strip():
            connection.execute(statement)
    connection.execute("COMMIT")
    connection.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    connection.close()


def start_keeper(binary, db, service_port, log, extra=()):
    keeper = subprocess.Popen([binary, "--db", db, "--service", f"127.0.0.1:{service_port}",
                               "--listen", "127.0.0.1:0", "--every", "6h", *extra],
                              stderr=open(log, "w"))
    deadline = time.monotonic() + UPGRADE_WAIT_S
    while True:
        match = re.search(r"serving http://127\.0\.0\.1:(\d+)/", open(log).read())
        if match:
            return keeper, int(match.group(1))
        assert keeper.poll() is None and time.monotonic() < deadline, open(log).read()
        time.sleep(0.01)


def make_big_db(binary, service_port, work):
    """The keeper makes the database with its schema; rows go in with SQL."""
    if os.path.exists(BIG_DB):
        return
    os.makedirs(CACHE, exist_ok=True)
    partial = BIG_DB + ".partial"
    for leftover in (partial, partial + "-wal", partial + "-shm"):
        if os.path.exists(leftover):
            os.remove(leftover)
    began = time.monotonic()
    keeper, _ = start_keeper(binary, partial, service_port, os.path.join(work, "make.log"))
    keeper.terminate()
    keeper.wait()
    fill(partial, ROWS_SQL.format(count=BIG_READINGS, end=END_TIME) + ";\n" + SMALL_SQL)
    os.rename(partial, BIG_DB)
    print(f"made {BIG_DB} in {time.monotonic() - began:.0f} s", flush=True)


def make_layout1_db():
    if os.path.exists(LAYOUT1_DB):
        return
    os.makedirs(CACHE, exist_ok=True)
    partial = LAYOUT1_DB + ".partial"
    if os.path.exists(partial):
        os.remove(partial)
    connection = sqlite3.connect(partial, isolation_level=None)
    with open(LAYOUT1_SCHEMA, encoding="utf-8") as schema:
        connection.executescript(schema.read())
    connection.close()
    fill(partial, ROWS_SQL.format(count=LAYOUT1_READINGS, end=END_TIME))
    os.rename(partial, LAYOUT1_DB)


class RssWatch:
    """Samples the keeper's RSS until stopped; the largest is kept."""

    def __init__(self, pid):
        self.pid, self.peak_kib, self.running = pid, 0, True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            with open(f"/proc/{self.pid}/status") as status:
                rss = int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))
            self.peak_kib = max(self.peak_kib, rss)
            time.sleep(RSS_SAMPLE_S)

    def stop(self):
        self.running = False
        self.thread.join()


def curl(port, path):
    """Seconds for the whole answer, and its size, as curl sees them."""
    out = subprocess.run(
        ["curl", "-s", "-o", "/dev/null", "-w", "%{time_total} %{size_download} %{http_code}",
         "-H", f"Host: localhost:{port}", f"http://127.0.0.1:{port}{path}"],
        check=True, capture_output=True, text=True).stdout.split()
    assert out[2] == "200", (path, out)
    return float(out[0]), int(out[1])


def poll_readout(first):
    points = [{"id": str((first + i) % 128), "time": str(END_TIME + 60 * (first + i + 1)),
               "radiation": "0.%02d" % (8 + (first + i) % 14), "period": "1"}
              for i in range(LOG_ENTRIES)]
    document = {"DeviceInfo": {"Model": "1212", "SerialNumber": POLL_SERIAL},
                "RadiationPoints": points, "Status": "0"}
    return ("k(" + json.dumps(document, indent=4) + "\n);").encode()


def measure_series(port):
    rows = []
    for name, span in RANGES:
        query = f"/api/series?points={POINTS}"
        if span:
            query += f"&from={END_TIME + 1 - span}&to={END_TIME + 1}"
        timings, size = [], 0
        for _ in range(SERIES_RUNS):
            seconds, size = curl(port, query)
            timings.append(seconds * 1000)
        step = json.loads(request(port, "GET", query))["Step"]
        rows.append((name, statistics.median(timings), max(timings), size, step))
    return rows


def measure_upgrade(binary, service_port, work):
    db = os.path.join(work, "layout1.sqlite3")
    shutil.copyfile(LAYOUT1_DB, db)
    log = os.path.join(work, "upgrade.log")
    began = time.monotonic()
    keeper, _ = start_keeper(binary, db, service_port, log)
    wall = time.monotonic() - began
    keeper.terminate()
    keeper.wait()
    said = open(log).read()
    match = re.search(r"upgraded .* in ([\d.]+) s", said)
    assert match, said
    with sqlite3.connect(db) as connection:
        assert connection.execute("PRAGMA user_version").fetchone()[0] == 3
        assert connection.execute("SELECT sum(count) FROM daily").fetchone()[0] == LAYOUT1_READINGS
    os.remove(db)
    return float(match.group(1)), wall, said.splitlines()[0]


def time_viewer(port):
    # The browser tests' packages drive Chromium; they are fetched from the
    # network, which the benchmark's own namespace does not have.
    if not os.path.isdir(os.path.join(ROOT, "tests", "web", "node_modules", "playwright-core")):
        sys.exit("keeper_series: run tests/web/run.sh --packages first (outside the network namespace)")
    for script in ("viewer_all_plot.mjs", "viewer_breakdown.mjs"):
        subprocess.run(["node", os.path.join(ROOT, "bench", script), f"http://localhost:{port}/"], check=True)


def viewer_only(binary, web, service_port, work):
    keeper, port = start_keeper(binary, BIG_DB, service_port, os.path.join(work, "keeper.log"),
                                ["--web", web] if web else [])
    try:
        time_viewer(port)
    finally:
        keeper.terminate()
        keeper.wait()


def main():
    binary = sys.argv[1]
    chromium = "--chromium" in sys.argv[2:]
    viewer = "--viewer" in sys.argv[2:]
    web = sys.argv[sys.argv.index("--web") + 1] if "--web" in sys.argv[2:] else None
    work = tempfile.mkdtemp(prefix="keeper-series-bench-")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stub)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    service_port = server.server_address[1]
    Stub.body = b'k({"Status": "6"});'
    try:
        make_big_db(binary, service_port, work)
        if viewer:
            viewer_only(binary, web, service_port, work)
            return
        make_layout1_db()

        keeper, port = start_keeper(binary, BIG_DB, service_port, os.path.join(work, "keeper.log"),
                                    ["--web", web] if web else [])
        watch = RssWatch(keeper.pid)
        rss_series = 0
        try:
            rows = measure_series(port)
            print(f"/api/series?points={POINTS} ({SERIES_RUNS} runs each):")
            for name, median, worst, size, step in rows:
                print(f"  {name:8} median {median:6.2f} ms, max {worst:6.2f} ms, "
                      f"{size / 1000:6.1f} KB, Step {step}")
            rss_series = watch.peak_kib

            cpu_began = cpu_seconds(keeper.pid)
            seconds, size = curl(port, "/api/export.csv")
            print(f"/api/export.csv of all: {seconds:.1f} s, {size / 1e6:.0f} MB, "
                  f"{cpu_seconds(keeper.pid) - cpu_began:.1f} s keeper CPU; "
                  f"peak RSS so far {watch.peak_kib / 1024:.1f} MiB")

            stored = 0
            cpu_began = cpu_seconds(keeper.pid)
            for run in range(POLL_RUNS):
                Stub.body = poll_readout(LOG_ENTRIES * run)
                stored += int(json.loads(request(port, "POST", "/api/poll"))["Stored"])
            poll_cpu = (cpu_seconds(keeper.pid) - cpu_began) / POLL_RUNS * 1000
            assert stored == LOG_ENTRIES * POLL_RUNS, stored
            print(f"poll storing {LOG_ENTRIES} with the rollups: {poll_cpu:.2f} ms keeper CPU "
                  f"(mean of {POLL_RUNS})")
            Stub.body = b'k({"Status": "6"});'

            if chromium:
                time_viewer(port)
        finally:
            watch.stop()
            print(f"RSS: peak sampled {watch.peak_kib / 1024:.1f} MiB "
                  f"(during the series: {rss_series / 1024:.1f} MiB), "
                  f"VmHWM {peak_rss_kib(keeper.pid) / 1024:.1f} MiB")
            keeper.terminate()
            keeper.wait()
            # The cached database stays as it was made.
            with sqlite3.connect(BIG_DB) as connection:
                connection.execute("DELETE FROM readings WHERE serial = ?", (POLL_SERIAL,))

        upgrade_s, wall_s, line = measure_upgrade(binary, service_port, work)
        print(f"upgrade of {LAYOUT1_READINGS:,} readings from layout 1: {upgrade_s:.1f} s "
              f"(start to serving: {wall_s:.1f} s); it said: {line}")
    finally:
        server.shutdown()
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
