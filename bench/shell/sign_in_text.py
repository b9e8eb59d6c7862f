#!/usr/bin/env python3
"""Start to the sign-in screen's text on the X screen: the app against a bare WebKitGTK window loading a page
of the same size that inserts the same markup (sign-in-page.mjs writes it), alternated run by run, each
timed by kovra_bench_screen_probe from its start until at least half of its end picture's content (the
card, its text and the button, against the background) is on the screen in any shade: the text's first
frame, also while it fades in. Each side's end picture comes from its warm-up run, which is not counted.
Prints each side's median and fastest, their ratios, the same for the end picture itself (after the
fade-in both sides share), and the load average at the start and the end.
Each start is watched for SECONDS (long enough for the end picture to settle at the machine's load).
Run under one X server: xvfb-run -a -s "-screen 0 1280x800x24" sign_in_text.py RUNS SECONDS PROBE APP BLANK PAGE
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile


def main():
    runs, seconds = int(sys.argv[1]), sys.argv[2]
    probe, app, blank, page = sys.argv[3:7]
    load = lambda: open("/proc/loadavg").read().split()[0]
    with tempfile.TemporaryDirectory(prefix="kovra-bench-sign-in-") as data_home:
        env = dict(os.environ, XDG_DATA_HOME=data_home)
        sides = {"kovra": [app], "blank window": [blank, "--page", page]}
        times = {key: {name: [] for name in sides} for key in ("textAt", "endState")}
        started_at = load()
        for name in sides:  # warm-up: caches, and each side's end picture
            subprocess.run([probe, seconds, "--save", f"{data_home}/{name}.raw", *sides[name]], env=env, check=True,
                           capture_output=True)
        for number in range(runs):
            order = list(sides) if number % 2 == 0 else list(sides)[::-1]
            for name in order:
                answer = subprocess.run([probe, seconds, "--reference", f"{data_home}/{name}.raw", *sides[name]],
                                        env=env, check=True, capture_output=True, text=True)
                figures = json.loads(answer.stdout)
                for key in times:
                    times[key][name].append(figures[key])
    for key, label in (("textAt", "text on screen"), ("endState", "end picture")):
        for name, values in times[key].items():
            print(f"{name}, {label}: median {statistics.median(values):.0f} ms, fastest {min(values):.0f} ms "
                  f"({', '.join(f'{v:.0f}' for v in values)})")
        app_times, blank_times = times[key]["kovra"], times[key]["blank window"]
        print(f"ratio, {label}: median {statistics.median(app_times) / statistics.median(blank_times):.2f}x, "
              f"fastest {min(app_times) / min(blank_times):.2f}x")
    print(f"load average {started_at} at start, {load()} at end")


main()
