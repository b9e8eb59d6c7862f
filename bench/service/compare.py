#!/usr/bin/env python3
"""Times a save of a 500-item configuration (PUT of the whole list, then the GET the app reads it back
with) against its anchors, in alternated pairs so that a change of machine load hits both sides alike:

1. one connection's PUT against one bare SQLite transaction replacing the same rows
   (kovra_bench_sqlite_replace on a copy of the service's database);
2. PUTs while 16 connections save at once against PUTs of one connection alone.

Every PUT replaces all 500 values: each client alternates two lists of its own. Requests carry WebKit's
Accept-Encoding. Clients are processes, so the client side's own work does not queue on one interpreter.
Prints medians (and p90) per side and their ratio.
Usage: compare.py BASE_URL TOKEN PROJECT_ID WORK_DIR ANCHOR_BINARY PAIRS ROUNDS_PER_BATCH
"""
import http.client
import multiprocessing
import sqlite3
import statistics
import subprocess
import sys
import time
import urllib.parse

ITEMS = 500
CONNECTIONS = 16


def make_body(salt):
    # Values shaped like EncryptedValue: base64 of IV, a 32-byte value and the tag (59 characters).
    items = ",".join(
        f'{{"id":"00000000-0000-4000-8000-{i:012d}","name":"VARIABLE_{i:03d}","value":"{salt}{i:0{59 - len(salt)}d}",'
        f'"sensitive":{"true" if i % 3 == 0 else "false"},"position":{i},"category":"Group {i % 10}"}}'
        for i in range(ITEMS))
    return f'{{"items":[{items}]}}'.encode()


class Client:
    def __init__(self, base, token, path, number):
        self.url = urllib.parse.urlsplit(base)
        self.path = path
        self.headers = {"Authorization": f"Bearer {token}", "Accept-Encoding": "gzip, deflate"}
        self.bodies = [make_body(f"C{number}A"), make_body(f"C{number}B")]
        self.turn = 0
        self.connection = None

    def connect(self):
        if self.connection:
            self.connection.close()
        self.connection = http.client.HTTPConnection(self.url.hostname, self.url.port)
        self.connection.connect()

    def request(self, method, body=None):
        headers = dict(self.headers, **({"Content-Type": "application/json"} if body else {}))
        start = time.perf_counter()
        self.connection.request(method, self.path, body=body, headers=headers)
        answer = self.connection.getresponse()
        answer.read()
        elapsed = time.perf_counter() - start
        if answer.status != 200:
            raise RuntimeError(f"{method} answered {answer.status}")
        return elapsed

    def save(self):
        """One PUT (timed) and the GET after it."""
        self.turn ^= 1
        put = self.request("PUT", self.bodies[self.turn])
        self.request("GET")
        return put


def worker(base, token, path, number, barrier, orders, results):
    client = Client(base, token, path, number)
    while (rounds := orders.recv()) is not None:
        client.connect()
        barrier.wait()
        results.send([client.save() for _ in range(rounds)])


class Clients:
    def __init__(self, base, token, path):
        barrier = multiprocessing.Barrier(CONNECTIONS)
        self.pipes = []
        for number in range(CONNECTIONS):
            result_end, results = multiprocessing.Pipe(False)
            orders, order_end = multiprocessing.Pipe(False)
            multiprocessing.Process(target=worker, args=(base, token, path, number, barrier, orders, results),
                                    daemon=True).start()
            self.pipes.append((order_end, result_end))

    def batch(self, rounds, active=CONNECTIONS):
        """Every worker meets the others at the start; the first `active` ones save `rounds` times."""
        for number, (order_end, _) in enumerate(self.pipes):
            order_end.send(rounds if number < active else 0)
        return [t for _, result_end in self.pipes for t in result_end.recv()]

    def close(self):
        for order_end, _ in self.pipes:
            order_end.send(None)


class Anchor:
    def __init__(self, binary, database, project, work):
        lists = []
        for name, salt in (("a", "C0A"), ("b", "C0B")):
            path = f"{work}/anchor-{name}.json"
            with open(path, "wb") as file:
                file.write(make_body(salt))
            lists.append(path)
        self.process = subprocess.Popen([binary, database, project, *lists], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.turn = 0

    def replace(self):
        self.turn ^= 1
        self.process.stdin.write("ab"[self.turn] + "\n")
        self.process.stdin.flush()
        return int(self.process.stdout.readline()) / 1e6

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def summary(name, values):
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(len(values) * 0.9))]
    median = statistics.median(values)
    print(f"| {name} | {len(values)} | {median * 1e3:.2f} ms | {p90 * 1e3:.2f} ms |")
    return median


def alternated(pairs, first, second):
    """Runs the two sides in pairs, the side that goes first switching every pair."""
    results = ([], [])
    for pair in range(pairs):
        order = (0, 1) if pair % 2 == 0 else (1, 0)
        for side in order:
            results[side].extend((first, second)[side]())
    return results


def main():
    base, token, project, work, anchor_binary = sys.argv[1:6]
    pairs, rounds = int(sys.argv[6]), int(sys.argv[7])
    path = f"/projects/{project}/config"
    load = open("/proc/loadavg").read().split()[:3]

    # The anchor's database: the service's own, copied once the list is stored.
    lone = Client(base, token, path, 0)
    lone.connect()
    lone.save()
    source = sqlite3.connect(f"{work}/service.sqlite3")
    target = sqlite3.connect(f"{work}/anchor.sqlite3")
    source.backup(target)
    source.close()
    target.close()
    anchor = Anchor(anchor_binary, f"{work}/anchor.sqlite3", project, work)
    for _ in range(3):  # warm-up: caches, statements, the WAL file
        lone.save()
        anchor.replace()

    print(f"load average {' '.join(load)} at start; {pairs} pairs of {rounds} each")
    print("| side | requests | p50 | p90 |")
    print("|---|---|---|---|")
    puts, transactions = alternated(pairs, lambda: [lone.save() for _ in range(rounds)],
                                    lambda: [anchor.replace() for _ in range(rounds)])
    anchor.close()
    put_median = summary("PUT, 1 connection", puts)
    anchor_median = summary("SQLite transaction", transactions)

    clients = Clients(base, token, path)
    clients.batch(1)  # warm-up: every worker's lists stored once
    alone, crowded = alternated(pairs, lambda: clients.batch(rounds, active=1), lambda: clients.batch(rounds))
    clients.close()
    alone_median = summary("PUT, 1 connection (beside 16)", alone)
    crowded_median = summary(f"PUT, {CONNECTIONS} connections", crowded)
    print(f"load average {' '.join(open('/proc/loadavg').read().split()[:3])} at end")
    print(f"PUT / SQLite transaction: {put_median / anchor_median:.2f}x")
    print(f"PUT p50 under {CONNECTIONS} connections / 1 connection: {crowded_median / alone_median:.2f}x")


main()
