#!/usr/bin/env bash
# The plug-in's CPU use with no editor: the LV2 runs in jalv without a UI (-n) on a private dummy JACK server,
# with the transport rolling (jack_probe is its timebase master). After it settles, the CPU time of jalv's
# threads over a stretch of wall time (the scheduler's own run times, exact to the nanosecond, where the kernel's
# tick counts miss most of a thread that wakes often and runs briefly) is reported as a share of one core, each
# thread with how often it woke:
# the audio thread wakes once per JACK period (48000 / 256 a second); the framework's own message thread for
# plug-ins in a host that drives no event loop wakes every millisecond to poll, whatever the plug-in does.
# usage: bench/plugin_closed_cpu.sh [build dir] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/test}
seconds=${2:-30}
[ -d "$build/FLIS_artefacts/Release/LV2/FLIS.lv2" ] || { echo "no LV2 in $build (tools/build.sh ... -- FLIS_LV2 first)"; exit 1; }
artefacts=$(cd "$build/FLIS_artefacts/Release" && pwd)
probe=$build/tests/host/jack_probe
[ -x "$probe" ] || { echo "no jack_probe in $build (tools/build.sh ... -DFLIS_TESTS=ON -- jack_probe first)"; exit 1; }
source "$root/tests/host/jack_dummy.sh"

begin_session flis-closed
export LV2_PATH="$artefacts/LV2:/usr/lib/lv2"
export HOME=$work XDG_CONFIG_HOME=$work/config
start_dummy_jack "$work"

# The probe takes the transport, waits for the plug-in, settles 3 s and rolls for longer than we measure.
"$probe" flis 3 0 $((seconds + 20)) 124 >"$work/probe.txt" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q ready "$work/probe.txt" && break; sleep 0.1; done
grep -q ready "$work/probe.txt" || { echo "the probe did not start"; cat "$work/probe.txt"; exit 1; }

mkfifo "$work/stdin"
jalv -n flis http://brusverk.se/plugins/flis <"$work/stdin" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=($jalv_pid)
exec 3>"$work/stdin"
sleep 10
kill -0 "$jalv_pid" 2>/dev/null || { echo "jalv died"; cat "$work/jalv.log"; exit 1; }

threads() {
    for t in /proc/"$jalv_pid"/task/*; do
        echo "$(basename "$t") $(cut -d' ' -f1 "$t/schedstat") $(tr ' ' _ <"$t/comm") $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status")"
    done
}
threads >"$work/t0"; t0=$(date +%s.%N)
sleep "$seconds"
threads >"$work/t1"; t1=$(date +%s.%N)
python3 - "$work/t0" "$work/t1" "$t0" "$t1" <<'PY'
import sys
read = lambda p: {l.split()[0]: (int(l.split()[1]), int(l.split()[3])) for l in open(p)}
names = {l.split()[0]: l.split()[2] for l in open(sys.argv[2])}
a, b = read(sys.argv[1]), read(sys.argv[2])
wall = float(sys.argv[4]) - float(sys.argv[3])
share = lambda ns: 100 * ns / 1e9 / wall
per = sorted(((b[t][0] - a.get(t, (0, 0))[0], (b[t][1] - a.get(t, (0, 0))[1]) / wall, t) for t in b), reverse=True)
period = 48000 / 256
audio = min(per, key=lambda p: abs(p[1] - period))[2] if per else None
kind = lambda rate, t: "audio" if t == audio else "message thread, polling" if rate > 500 else names[t]
print(f"plug-in in jalv, no editor, playing: {share(sum(u for u, _, _ in per)):.1f} % of one core")
for used, rate, t in per:
    if share (used) >= 0.01:
        print(f"  {kind(rate, t):24} {share(used):4.1f} %  (thread {t}, {rate:.0f} wake-ups a second)")
print(f"over {wall:.1f} s")
PY
