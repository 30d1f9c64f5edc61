#!/usr/bin/env bash
# Runs the standalone app with its window open on a virtual display, playing into a private dummy JACK server for
# about a minute, and checks that it keeps playing, stays below full scale and reports no errors.
# usage: standalone_smoke.sh <artefacts dir> <jack_probe> [seconds]
set -euo pipefail
artefacts=$1
probe=$2
seconds=${3:-60}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/jack_dummy.sh"

begin_session flis-standalone

standalone_home "$work/home"
start_dummy_jack "$work"

# The app plays on its own clock (no host transport), so both of the probe's phases should hear it.
half=$(( (seconds - 4) / 2 ))
"$probe" FLIS 4 "$half" "$half" 124 out_ >"$work/probe.txt" 2>&1 &
probe_pid=$!
pids+=($probe_pid)

setsid xvfb-run -a "$artefacts/Standalone/FLIS" >"$work/app.log" 2>&1 &
app_pid=$!

wait "$probe_pid" || { echo "the probe failed"; cat "$work/probe.txt" "$work/app.log"; exit 1; }
result=$(grep peak "$work/probe.txt")
echo "$result"
kill -0 "$app_pid" 2>/dev/null || { echo "the app is gone"; cat "$work/app.log"; exit 1; }
if grep -v '^ALSA lib' "$work/app.log" | grep -iE 'error|fail|assert|abort|segmentation'; then
    echo "the app reported problems"; exit 1
fi
stopped=$(sed -n 's/.*stopped_peak=\([^ ]*\).*/\1/p' <<<"$result")
rolling=$(sed -n 's/.*rolling_peak=\([^ ]*\).*/\1/p' <<<"$result")
python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); sys.exit(0 if 0.01 < a <= 1 and 0.01 < b <= 1 else 1)" "$stopped" "$rolling" \
    || { echo "expected sound below full scale all along"; exit 1; }
echo "standalone ok"
