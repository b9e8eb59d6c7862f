#!/usr/bin/env python3
"""Process start to first page script, for one or more programs, alternated run by run.

Each run starts a fresh WebKitWebDriver and asks it for a session on the program (started with
--automation, as the driver does). The clock starts just before the session request, which makes
the driver spawn the program; it stops at the page's own record of when its document was parsed
(Navigation Timing `domInteractive`, wall-clock milliseconds). Document-start scripts run as the
parser makes the root element, so that moment follows the first page script, after the rest of a
short head has been parsed (in the blank window, whose script records its own time, by about a
millisecond; deferred and module scripts run later). Both ends are read from the same wall clock on the same machine, and every program is
read the same way, so nothing in a measured program is there for the benchmark.
"""
import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

READ_PAGE = """
const nav = performance.timing;
if (!nav || !nav.domInteractive) return null;
const paint = performance.getEntriesByName('first-contentful-paint')[0];
return { parsed: nav.domInteractive, firstScript: window.__BLANK_FIRST_SCRIPT__ ?? null,
         painted: paint ? performance.timeOrigin + paint.startTime : null, loaded: nav.loadEventEnd || null };
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(method, url, body=None, timeout=30):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=timeout) as response:
        return json.loads(response.read() or b"{}")


def wait_for_port(port, deadline=10.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.02)
    raise RuntimeError(f"WebKitWebDriver did not listen on {port}")


def one_run(binary, name, data_home):
    port = free_port()
    env = dict(os.environ, XDG_DATA_HOME=data_home)
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, start_new_session=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_port(port)
        base = f"http://127.0.0.1:{port}"
        # The driver wants the program's own name; a label before a colon tells two builds apart.
        capabilities = {"browserName": name.split(":")[-1],
                        "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}
        started = time.time() * 1000.0
        session = request("POST", f"{base}/session", {"capabilities": {"alwaysMatch": capabilities}})
        session_id = session["value"]["sessionId"]
        end = time.monotonic() + 30
        while True:
            page = request("POST", f"{base}/session/{session_id}/execute/sync", {"script": READ_PAGE, "args": []})
            value = page.get("value")
            # The app is read at its first contentful paint; the blank window, which paints no
            # content, at the end of its load event.
            if value and (value["painted"] or (value["firstScript"] is not None and value["loaded"])):
                break
            if time.monotonic() > end:
                raise RuntimeError(f"{binary}: the page never began loading")
            time.sleep(0.02)
        try:
            request("DELETE", f"{base}/session/{session_id}")
        except urllib.error.URLError:
            pass  # the driver and what it started are ended below either way
        script_lead = None if value["firstScript"] is None else value["parsed"] - value["firstScript"]
        painted = value["painted"] or value["loaded"]
        return value["parsed"] - started, painted - started, script_lead
    finally:
        os.killpg(driver.pid, signal.SIGTERM)
        driver.wait()


def main():
    if len(sys.argv) < 4 or len(sys.argv) % 2 != 0:
        sys.exit("usage: first_script.py RUNS BINARY NAME [BINARY NAME ...]\n"
                 "  NAME may be LABEL:NAME, to alternate two builds of one program (before:kovra after:kovra)")
    runs = int(sys.argv[1])
    programs = [(os.path.abspath(sys.argv[i]), sys.argv[i + 1]) for i in range(2, len(sys.argv), 2)]
    times = {name: [] for _, name in programs}
    paints = {name: [] for _, name in programs}
    leads = []
    with tempfile.TemporaryDirectory(prefix="kovra-bench-shell-") as data_home:
        for binary, name in programs:  # one unmeasured start each: page cache and font cache warm for both
            one_run(binary, name, data_home)
        for _ in range(runs):
            for binary, name in programs:
                elapsed, painted, lead = one_run(binary, name, data_home)
                times[name].append(elapsed)
                paints[name].append(painted)
                if lead is not None:
                    leads.append(lead)
    for _, name in programs:
        t = times[name]
        print(f"{name}: median {statistics.median(t):.0f} ms, fastest {min(t):.0f} ms, slowest {max(t):.0f} ms")
        p = paints[name]
        print(f"{name} painted (first contentful paint, or load end without content): median "
              f"{statistics.median(p):.0f} ms, fastest {min(p):.0f} ms")
    if leads:
        print(f"domInteractive after the blank window's document-start script: median {statistics.median(leads):.1f} ms")
    base = programs[-1][1]
    for _, name in programs[:-1]:
        print(f"ratio {name} / {base}: median {statistics.median(times[name]) / statistics.median(times[base]):.2f}x, "
              f"fastest {min(times[name]) / min(times[base]):.2f}x")
        print(f"ratio {name} first contentful paint / {base} load: median "
              f"{statistics.median(paints[name]) / statistics.median(paints[base]):.2f}x, "
              f"fastest {min(paints[name]) / min(paints[base]):.2f}x")


if __name__ == "__main__":
    main()
