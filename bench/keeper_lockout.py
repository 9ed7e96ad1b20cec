#!/usr/bin/env python3
"""Can hostile clients lock others out of dosebridge-keeper?

    bench/keeper_lockout.py build/release/keeper/dosebridge-keeper [--seconds 60]

Run it in a network namespace of its own:
    unshare -n bash -c 'ip link set lo up && bench/keeper_lockout.py ...'

Over 300,000 readings, for each kind of hostile client in turn, 64 of them
hold connections for the whole run (one that the keeper closes comes back at
once):
- history: asks for /api/history with a tiny receive window and never reads;
- csv: the same with /api/export.csv;
- poll: sends POST /api/poll, and another as soon as one is answered, while
  the service takes the keeper's connection and never answers.
Meanwhile a good client asks for /api/status ten times a second, each on a
new connection. Target: every one answered 200 within 1 s.
"""
import argparse
import os
import re
import select
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

READINGS = 300_000
HOSTILE = 64
GOOD_EVERY_S = 0.1
GOOD_LIMIT_S = 1.0
GOOD_TIMEOUT_S = 10.0
TINY_WINDOW = 4096
HOSTILE_TICK_S = 0.05
START_WAIT_S = 30

ROWS_SQL = f"""
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {READINGS - 1})
INSERT INTO readings SELECT 'bench-lockout', i % 128, 1700000000 + 60 * i, '0.12', 0.12, 1, 0 FROM n
"""


def silent_service():
    """A listener that nobody accepts on: the keeper's poll waits for its timeout."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(socket.SOMAXCONN)
    return listener


def start_keeper(binary, db, service_port, log):
    keeper = subprocess.Popen([binary, "--db", db, "--service", f"127.0.0.1:{service_port}",
                               "--listen", "127.0.0.1:0", "--every", "6h"],
                              stderr=open(log, "w"))
    deadline = time.monotonic() + START_WAIT_S
    while time.monotonic() < deadline:
        match = re.search(r"serving http://127\.0\.0\.1:(\d+)/", open(log).read())
        if match:
            return keeper, int(match.group(1))
        time.sleep(0.01)
    raise RuntimeError("keeper did not start: " + open(log).read())


def make_db(binary, work, service_port):
    db = os.path.join(work, "readings.sqlite3")
    keeper, _ = start_keeper(binary, db, service_port, os.path.join(work, "make.log"))
    keeper.terminate()
    keeper.wait()
    connection = sqlite3.connect(db, isolation_level=None)
    connection.execute("BEGIN")
    connection.execute(ROWS_SQL)
    connection.execute("COMMIT")
    connection.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    connection.close()
    return db


def request_bytes(port, method, path):
    return (f"{method} {path} HTTP/1.1\r\nHost: localhost:{port}\r\n"
            f"Content-Length: 0\r\n\r\n").encode()


class Hostile(threading.Thread):
    """64 connections that hold the keeper, renewed whenever one is closed."""

    def __init__(self, port, kind):
        super().__init__(daemon=True)
        self.port, self.kind = port, kind
        self.stopping = threading.Event()
        self.reconnects = 0
        self.sockets = [self.open() for _ in range(HOSTILE)]

    def open(self):
        s = socket.socket()
        if self.kind != "poll":
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, TINY_WINDOW)
        s.connect(("127.0.0.1", self.port))
        path = {"history": "/api/history", "csv": "/api/export.csv", "poll": "/api/poll"}[self.kind]
        s.sendall(request_bytes(self.port, "POST" if self.kind == "poll" else "GET", path))
        return s

    def run(self):
        while not self.stopping.is_set():
            by_fd = {s.fileno(): i for i, s in enumerate(self.sockets)}
            poller = select.poll()
            mask = select.POLLRDHUP | select.POLLHUP | select.POLLERR
            if self.kind == "poll":
                mask |= select.POLLIN
            for s in self.sockets:
                poller.register(s, mask)
            for fd, events in poller.poll(HOSTILE_TICK_S * 1000):
                i = by_fd[fd]
                s = self.sockets[i]
                closed = events & (select.POLLRDHUP | select.POLLHUP | select.POLLERR)
                if not closed and self.kind == "poll":
                    # Answered (503: too many wait): ask again on the same connection.
                    try:
                        if s.recv(65536):
                            s.sendall(request_bytes(self.port, "POST", "/api/poll"))
                            continue
                    except OSError:
                        pass
                s.close()
                self.reconnects += 1
                try:
                    self.sockets[i] = self.open()
                except OSError:
                    self.sockets[i] = socket.socket()

    def stop(self):
        self.stopping.set()
        self.join()
        for s in self.sockets:
            s.close()


def good_request(port):
    """Seconds until a whole 200 answer to GET /api/status, or None."""
    began = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=GOOD_TIMEOUT_S) as s:
            s.sendall(f"GET /api/status HTTP/1.1\r\nHost: localhost:{port}\r\n"
                      f"Connection: close\r\n\r\n".encode())
            reply = b""
            while True:
                part = s.recv(65536)
                if not part:
                    break
                reply += part
    except OSError:
        return None
    if not reply.startswith(b"HTTP/1.1 200 "):
        return None
    return time.monotonic() - began


def measure(binary, db, seconds, kind, work):
    silent = silent_service()
    keeper, port = start_keeper(binary, db, silent.getsockname()[1],
                                os.path.join(work, f"{kind}.log"))
    try:
        hostile = Hostile(port, kind)
        hostile.start()
        latencies, failures = [], 0
        end = time.monotonic() + seconds
        next_at = time.monotonic()
        while time.monotonic() < end:
            latency = good_request(port)
            if latency is None or latency > GOOD_LIMIT_S:
                print(f"  at {seconds - (end - time.monotonic()):5.1f} s: "
                      + ("failed" if latency is None else f"{latency * 1000:.0f} ms"), flush=True)
            if latency is None:
                failures += 1
            else:
                latencies.append(latency)
            next_at += GOOD_EVERY_S
            time.sleep(max(0.0, next_at - time.monotonic()))
        hostile.stop()
        assert keeper.poll() is None, "the keeper ended"
    finally:
        keeper.terminate()
        keeper.wait()
        silent.close()
    return latencies, failures, hostile.reconnects


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="keeper-lockout-")
    silent = silent_service()
    db = make_db(args.binary, work, silent.getsockname()[1])
    silent.close()
    print(f"{READINGS} readings; {HOSTILE} hostile clients of each kind for {args.seconds:.0f} s; "
          f"GET /api/status every {GOOD_EVERY_S * 1000:.0f} ms")
    print(f"{'hostile':8} {'asked':>6} {'failed':>6} {'median ms':>10} {'p99 ms':>8} "
          f"{'max ms':>8} {'evicted':>8}")
    ok = True
    for kind in ("history", "csv", "poll"):
        latencies, failures, reconnects = measure(args.binary, db, args.seconds, kind, work)
        asked = len(latencies) + failures
        ordered = sorted(latencies) or [float("inf")]
        p99 = ordered[min(len(ordered) - 1, int(0.99 * len(ordered)))]
        worst = ordered[-1]
        print(f"{kind:8} {asked:6} {failures:6} {statistics.median(ordered) * 1000:10.1f} "
              f"{p99 * 1000:8.1f} {worst * 1000:8.1f} {reconnects:8}", flush=True)
        ok &= failures == 0 and worst <= GOOD_LIMIT_S
    print("target (every answer 200 within 1 s):", "met" if ok else "MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main())
