#!/usr/bin/env bash
# Plays the LV2 in a real host (jalv) on a private dummy JACK server, with only the kick sounding and no swing,
# and checks that its onsets sit on the host's beat grid: after a start from the top, after a start in the middle
# of a bar, and after a jump back while rolling. The probe owns the transport and tells the plug-in its position
# the way JACK hosts do, as bar, beat in the bar and frame.
# usage: lv2_grid.sh <artefacts dir> <jack_probe>
set -euo pipefail
artefacts=$(cd "$1" && pwd)
probe=$2
uri=http://brusverk.se/plugins/flis
here=$(cd "$(dirname "$0")" && pwd)
source "$here/jack_dummy.sh"

begin_session flis-grid
export LV2_PATH="$artefacts/LV2:/usr/lib/lv2"
export HOME=$work XDG_CONFIG_HOME=$work/config
start_dummy_jack "$work"

# Starts from the top, from bar 3 beat 2.5, and from bar 5 with a jump back to beat 6.1 halfway. The plug-in is
# 255 samples late at 48 kHz: its vinyl line at rest and its limiter's look-ahead.
"$probe" grid flis 124 255 3 0 9.5 16:6.1 >"$work/probe.txt" 2>&1 &
probe_pid=$!
pids+=($probe_pid)
for _ in $(seq 50); do grep -q ready "$work/probe.txt" && break; sleep 0.1; done
grep -q ready "$work/probe.txt" || { echo "the probe did not start"; cat "$work/probe.txt"; exit 1; }

# Only the kick, straight and short. jalv's console passes no parameter changes on to a plug-in, so the settings
# arrive the way a host's saved project brings them: as the plug-in's state.
"$here/kick_preset.py" "$work/state" "$uri" "kick only"

mkfifo "$work/stdin"
jalv -n flis -l "$work/state" "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=($jalv_pid)
exec 3>"$work/stdin"

wait "$probe_pid" || { echo "the probe failed"; cat "$work/probe.txt" "$work/jalv.log"; exit 1; }
kill -0 "$jalv_pid" 2>/dev/null || { echo "jalv died"; cat "$work/jalv.log"; exit 1; }
takes=$(grep "^take=" "$work/probe.txt")
grep "^xruns=" "$work/probe.txt" || true
echo "$takes"
# Every take hears the kick on the beat, and after the jump back it keeps to the new place at once.
python3 - "$takes" <<'PY' || { echo "the kick is off the host's beat grid"; exit 1; }
import sys
for line in sys.argv[1].splitlines():
    take = dict(field.split("=") for field in line.split())
    onsets, after, worst = int(take["onsets"]), int(take["after_locate"]), float(take["worst_ms"])
    if onsets < 5 or abs(worst) > 1.0 or (":" in take["take"] and after < 5):
        sys.exit(1)
PY
echo "grid ok"
