#!/bin/sh
# Process start to first page script: the app against the blank WebKitGTK window, alternated.
# usage: bench/shell/run.sh [BUILD_DIR] [RUNS]
set -eu
build=${1:-build}
runs=${2:-15}
here=$(dirname "$0")
exec xvfb-run -a -s "-screen 0 1920x1080x24" python3 "$here/first_script.py" "$runs" \
  "$build/kovra" kovra "$build/bench/shell/kovra_bench_blank_window" blank-window
