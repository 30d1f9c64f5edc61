#!/usr/bin/env bash
# The standalone app's CPU use with its window open and nobody touching it: the app plays into a private dummy
# JACK server on a virtual display; after it settles, the CPU time of the app and of the display server over a
# stretch of wall time is reported as a share of one core, and the app's share split into its message thread
# (the window's timers and painting) and its other threads (audio, worker). For the figure with no editor, see
# bench/plugin_closed_cpu.sh.
# usage: bench/standalone_idle_cpu.sh [build dir] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/test}
seconds=${2:-30}
app=$build/FLIS_artefacts/Release/Standalone/FLIS
[ -x "$app" ] || { echo "no standalone app in $build (tools/build.sh first)"; exit 1; }
source "$root/tests/host/jack_dummy.sh"

begin_session flis-idle

standalone_home "$work/home"
start_dummy_jack "$work"
setsid xvfb-run -a "$app" >"$work/app.log" 2>&1 &
app_pid=$!
sleep 6

flis=$(pgrep -g "$app_pid" -x FLIS | head -1)
display=$(pgrep -g "$app_pid" -x Xvfb | head -1)
[ -n "$flis" ] && [ -n "$display" ] || { echo "the app did not start"; cat "$work/app.log"; exit 1; }
jack_lsp | grep -q '^FLIS:out_1' || { echo "the app is not playing into JACK"; exit 1; }

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# The message thread is the process's first thread.
f0=$(ticks "$flis"); m0=$(ticks "$flis/task/$flis"); d0=$(ticks "$display"); t0=$(date +%s.%N)
sleep "$seconds"
f1=$(ticks "$flis"); m1=$(ticks "$flis/task/$flis"); d1=$(ticks "$display"); t1=$(date +%s.%N)
python3 - "$f0" "$f1" "$m0" "$m1" "$d0" "$d1" "$t0" "$t1" "$hz" <<'PY'
import sys
f0, f1, m0, m1, d0, d1 = (int(v) for v in sys.argv[1:7])
t0, t1, hz = float(sys.argv[7]), float(sys.argv[8]), float(sys.argv[9])
wall = t1 - t0
share = lambda ticks: 100 * ticks / hz / wall
print(f"standalone, window open, playing: {share(f1 - f0):.1f} % of one core")
print(f"  its message thread (the window): {share(m1 - m0):.1f} %")
print(f"  its other threads (audio, jobs): {share(f1 - f0 - (m1 - m0)):.1f} %")
print(f"display server drawing it:         {share(d1 - d0):.1f} % of one core")
print(f"over {wall:.1f} s")
PY
