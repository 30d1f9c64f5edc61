#!/usr/bin/env bash
# The standalone app's CPU use with its window open and nobody touching it: the app plays into a private dummy
# JACK server on a virtual display; after it settles, the CPU time of the app and of the display server over a
# stretch of wall time is reported as a share of one core, the app's share thread by thread: the message thread
# (the window's ticks and painting), the framework's timer thread (which wakes the message thread for every timer
# and display frame), the audio thread and the worker. Times are the scheduler's own run times, exact to the
# nanosecond: the kernel's per-thread tick counts miss most of a thread that wakes often and runs briefly, as the
# timer thread does. For the figure with no editor, see bench/plugin_closed_cpu.sh.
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

# Each thread's id, run time in nanoseconds, wake-ups and name; the display server's threads as one.
threads() {
    for t in /proc/"$flis"/task/*; do
        echo "$(basename "$t") $(cut -d' ' -f1 "$t/schedstat") $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status") $(tr ' ' _ <"$t/comm")"
    done
    echo "display $(cat /proc/"$display"/task/*/schedstat | awk '{ s += $1 } END { print s }') 0 Xvfb"
}
threads >"$work/t0"; t0=$(date +%s.%N)
sleep "$seconds"
threads >"$work/t1"; t1=$(date +%s.%N)
python3 - "$work/t0" "$work/t1" "$t0" "$t1" "$flis" <<'PY'
import sys
read = lambda p: {l.split()[0]: (int(l.split()[1]), int(l.split()[2]), l.split()[3]) for l in open(p)}
a, b = read(sys.argv[1]), read(sys.argv[2])
wall, message = float(sys.argv[4]) - float(sys.argv[3]), sys.argv[5]
used = {t: (b[t][0] - a.get(t, (0, 0))[0]) / 1e9 for t in b}
woke = {t: (b[t][1] - a.get(t, (0, 0))[1]) / wall for t in b}
share = lambda seconds: 100 * seconds / wall
app = [t for t in b if t != "display"]
audio = min((t for t in app if t != message), key=lambda t: abs(woke[t] - 48000 / 256))
def kind(t):
    return {message: "message thread (the window)", audio: "audio"}.get(t) or {"JUCE_Timer": "the framework's timer", "Pool": "worker"}.get(b[t][2], b[t][2])
print(f"standalone, window open, playing: {share(sum(used[t] for t in app)):.1f} % of one core")
for t in sorted(app, key=lambda t: -used[t]):
    if share (used[t]) >= 0.01:
        print(f"  {kind(t) + ':':30} {share(used[t]):4.2f} %  ({woke[t]:.0f} wake-ups a second)")
print(f"display server drawing it:         {share(used['display']):.1f} % of one core")
print(f"over {wall:.1f} s")
PY
