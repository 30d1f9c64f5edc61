#!/usr/bin/env bash
# Loads the LV2 in a real host (jalv) on a private dummy JACK server and runs it with the transport stopped,
# then rolling. The probe is the transport's timebase master, so the plug-in is told the tempo the way a DAW
# tells it: only when the transport changes.
# usage: lv2_smoke.sh <artefacts dir> <jack_probe>
set -euo pipefail
artefacts=$(cd "$1" && pwd)
probe=$2
uri=http://brusverk.se/plugins/flis
here=$(cd "$(dirname "$0")" && pwd)
source "$here/jack_dummy.sh"

# One fixed server name: JACK keeps a small registry of server names, and a name per run would fill it.
begin_session flis-smoke
export LV2_PATH="$artefacts/LV2:/usr/lib/lv2"
export HOME=$work XDG_CONFIG_HOME=$work/config
start_dummy_jack "$work"

# The probe owns the transport (stopped) before the plug-in is loaded, as a DAW would.
"$probe" flis 4 2 3 124 >"$work/probe.txt" 2>&1 &
probe_pid=$!
pids+=($probe_pid)
for _ in $(seq 50); do grep -q ready "$work/probe.txt" && break; sleep 0.1; done
grep -q ready "$work/probe.txt" || { echo "the probe did not start"; cat "$work/probe.txt"; exit 1; }

# jalv reads commands from stdin: keep it open and quiet.
mkfifo "$work/stdin"
jalv -n flis "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=($jalv_pid)
exec 3>"$work/stdin"

wait "$probe_pid" || { echo "the probe failed"; cat "$work/probe.txt" "$work/jalv.log"; exit 1; }
result=$(grep peak "$work/probe.txt")
echo "$result"
kill -0 "$jalv_pid" 2>/dev/null || { echo "jalv died"; cat "$work/jalv.log"; exit 1; }
if grep -iE 'error|fail|assert|abort|segmentation' "$work/jalv.log"; then
    echo "jalv reported problems"; exit 1
fi
stopped=$(sed -n 's/.*stopped_peak=\([^ ]*\).*/\1/p' <<<"$result")
rolling=$(sed -n 's/.*rolling_peak=\([^ ]*\).*/\1/p' <<<"$result")
# Silent while the transport stands, audible while it rolls, never above full scale.
python3 -c "import math,sys; s,r=float(sys.argv[1]),float(sys.argv[2]); sys.exit(0 if s < 1e-4 and 0.01 < r <= 1 else 1)" "$stopped" "$rolling" \
    || { echo "expected silence while stopped and sound while rolling"; exit 1; }
echo "smoke ok"
