#!/usr/bin/env python3
"""Saves and reads one project's configuration as the app does: each PUT of the whole list is followed
at once by a GET of it, on one keep-alive connection per client, with the Accept-Encoding that WebKit
sends. Requests are counted, not derived. Prints requests per second and latency percentiles per method.
Usage: put_get.py BASE_URL TOKEN PATH BODY_A BODY_B ROUNDS_PER_CLIENT CLIENTS
"""
import http.client
import statistics
import sys
import threading
import time
import urllib.parse


def client(base, token, path, bodies, rounds, latencies, failures):
    url = urllib.parse.urlsplit(base)
    connection = http.client.HTTPConnection(url.hostname, url.port)
    headers = {"Authorization": f"Bearer {token}", "Accept-Encoding": "gzip, deflate"}
    for i in range(rounds):
        for method, body in (("PUT", bodies[i % 2]), ("GET", None)):
            sent = dict(headers, **({"Content-Type": "application/json"} if body else {}))
            start = time.perf_counter()
            connection.request(method, path, body=body, headers=sent)
            answer = connection.getresponse()
            answer.read()
            latencies[method].append(time.perf_counter() - start)
            if answer.status != 200:
                failures.append(answer.status)


def main():
    base, token, path, body_a, body_b = sys.argv[1:6]
    rounds, clients = int(sys.argv[6]), int(sys.argv[7])
    bodies = [open(body_a, "rb").read(), open(body_b, "rb").read()]
    latencies = {"PUT": [], "GET": []}
    failures = []
    threads = [threading.Thread(target=client, args=(base, token, path, bodies, rounds, latencies, failures))
               for _ in range(clients)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.perf_counter() - start
    total = sum(len(v) for v in latencies.values())
    print(f"{clients} client(s), {total} requests in {elapsed:.2f} s: {total / elapsed:.0f} req/s, {len(failures)} failed")
    for method, values in latencies.items():
        values.sort()
        p99 = values[min(len(values) - 1, int(len(values) * 0.99))]
        print(f"{method}: {len(values)} requests, p50 {statistics.median(values) * 1e3:.2f} ms, "
              f"p99 {p99 * 1e3:.2f} ms, max {values[-1] * 1e3:.2f} ms")


main()
