#!/usr/bin/env bash
# The whole flis-render process on a 10-minute render of the default sound: wall time from start to exit, as a
# real-time factor, median of several runs; and the engine's own factor from the report.
# usage: bench/render_speed.sh [flis-render binary...] (default: build/test/flis-render), RUNS=5 SECONDS_RENDERED=600
# Several binaries are run in turn, one run of each per round, so that a busy machine weighs on each alike.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binaries=("$@")
[ ${#binaries[@]} -gt 0 ] || binaries=("$root/build/test/flis-render")
runs=${RUNS:-5}
seconds=${SECONDS_RENDERED:-600}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"

for round in $(seq "$runs"); do
    for i in "${!binaries[@]}"; do
        start=$(date +%s.%N)
        "${binaries[$i]}" --seconds "$seconds" -o "$work/out.wav" --report "$work/report-$i-$round.json" >/dev/null
        end=$(date +%s.%N)
        echo "$i $start $end" >>"$work/times"
    done
done

python3 - "$work" "$seconds" "${binaries[@]}" <<'PY'
import json, statistics, sys
work, seconds, binaries = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
walls = {i: [] for i in range(len(binaries))}
engine = {i: [] for i in range(len(binaries))}
for line in open(f"{work}/times"):
    i, start, end = line.split()
    walls[int(i)].append(float(end) - float(start))
import glob
for path in glob.glob(f"{work}/report-*.json"):
    i = int(path.rsplit("/", 1)[1].split("-")[1])
    engine[i].append(json.load(open(path))["realTimeFactor"])
for i, binary in enumerate(binaries):
    wall = statistics.median(walls[i])
    print(f"{binary}: whole process {seconds / wall:.0f}x real time (median wall {wall:.2f} s of {len(walls[i])} runs),"
          f" engine {statistics.median(engine[i]):.0f}x")
PY
