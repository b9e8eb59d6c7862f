#!/usr/bin/env python3
"""The stand-in service under a mixed load (kovra_bench_service_load: CLIENTS clients, each on its own
connection, WRITE_PERCENT % PUTs of the whole 500-item list, the rest the list's GET) against bare SQLite
running the same threads and mix (kovra_bench_sqlite_load, on a copy of the service's database).
Each named build runs over its own fresh database; the sides run one after the other, SECONDS each, and
their order turns every round, so that a change of machine load hits all alike. Prints each run with the
load average before it, then per side the median throughput and PUT p99 and the median of the rounds'
ratios to the anchor.
Usage: load.py ROUNDS SECONDS CLIENTS WRITE_PERCENT SERVICE_LOAD SQLITE_LOAD NAME=KOVRA_SERVICE...
"""
import json
import os
import re
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request


def call(base, path, body=None, token=None, form=False):
    headers = {"Authorization": f"Bearer {token}"} if token else {}
    data = None
    if body is not None:
        data = urllib.parse.urlencode(body).encode() if form else json.dumps(body).encode()
        headers["Content-Type"] = "application/x-www-form-urlencoded" if form else "application/json"
    with urllib.request.urlopen(urllib.request.Request(base + path, data=data, headers=headers)) as answer:
        text = answer.read().decode()
    return text if form else json.loads(text)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Service:
    def __init__(self, name, binary, work):
        self.name = name
        self.database = f"{work}/{name}.sqlite3"
        port = free_port()
        self.base = f"http://127.0.0.1:{port}"
        self.process = subprocess.Popen(
            [binary, "--port", str(port), "--db", self.database, "--access-token-lifetime", "86400"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                call(self.base, "/auth/login?app=kovra", form=True)
                break
            except OSError:
                time.sleep(0.1)
        page = call(self.base, "/auth/login", {"app": "kovra", "name": "Bench", "email": "bench@example.com"},
                    form=True)
        code = re.search(r'id="linking-code">([^<]*)', page).group(1)
        self.token = call(self.base, "/auth/exchange", {"code": code})["accessToken"]
        org = call(self.base, "/organizations", {"name": "Bench", "encryptedOrganizationKey": "k",
                                                 "generalTeamEncryptedKey": "k", "generalTeamUserEncryptedKey": "k"},
                   self.token)["id"]
        team = call(self.base, f"/teams?organizationId={org}", token=self.token)[0]["id"]
        self.project = call(self.base, "/projects", {"name": "Bench", "organizationId": org, "teamId": team,
                                                     "encryptedKey": "k"}, self.token)["id"]

    def close(self):
        self.process.terminate()
        self.process.wait()


def load_average():
    return open("/proc/loadavg").read().split()[0]


def main():
    rounds, seconds, clients, write_percent = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    service_load, sqlite_load = sys.argv[5:7]
    builds = [argument.split("=", 1) for argument in sys.argv[7:]]
    work = tempfile.mkdtemp()
    services = []
    try:
        services = [Service(name, binary, work) for name, binary in builds]
        first = services[0]
        # The anchor's database: the first build's, once its clients' lists are stored (a short warm-up run).
        subprocess.run([service_load, first.base, first.token, first.project, clients, "1", write_percent],
                       check=True, stdout=subprocess.DEVNULL)
        source, target = sqlite3.connect(first.database), sqlite3.connect(f"{work}/anchor.sqlite3")
        source.backup(target)
        source.close()
        target.close()

        def run_service(service):
            return [service_load, service.base, service.token, service.project, clients, seconds, write_percent]

        sides = [(service.name, run_service(service)) for service in services]
        sides.append(("anchor", [sqlite_load, f"{work}/anchor.sqlite3", first.project, clients, seconds,
                                 write_percent]))
        results = {name: [] for name, _ in sides}
        print(f"{clients} clients, {write_percent} % PUT, {seconds} s per run, {rounds} rounds")
        print("| round | side | load average | ops/s | PUT p50 | PUT p99 | GET p50 | GET p99 |")
        print("|---|---|---|---|---|---|---|---|")
        for number in range(rounds):
            turn = number % len(sides)
            for name, command in sides[turn:] + sides[:turn]:
                load = load_average()
                figures = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
                results[name].append(figures)
                print(f"| {number + 1} | {name} | {load} | {figures['perSecond']:.0f} | {figures['writeP50']:.1f} | "
                      f"{figures['writeP99']:.1f} | {figures['readP50']:.1f} | {figures['readP99']:.1f} |", flush=True)
        print(f"load average at the end {load_average()}")
        print("| side | ops/s, median | PUT p99, median | throughput / anchor, median of rounds |")
        print("|---|---|---|---|")
        anchor = results["anchor"]
        for name, runs in results.items():
            ratios = [run["perSecond"] / base["perSecond"] for run, base in zip(runs, anchor)]
            print(f"| {name} | {statistics.median(r['perSecond'] for r in runs):.0f} | "
                  f"{statistics.median(r['writeP99'] for r in runs):.1f} ms | {statistics.median(ratios):.2f}x |")
    finally:
        for service in services:
            service.close()
        shutil.rmtree(work)


main()
