#!/usr/bin/env bash
# The standalone app's own transport, heard through a private dummy JACK server: with the tempo and play state kept
# in the per-user settings (90 bpm, playing) it plays its kick at 90 bpm from launch; the settings are still there
# after it has run; stopped there, it starts silent; told to follow JACK's transport, it plays on the beat grid of
# the probe's transport (the timebase master, at 124 bpm) after starts and a jump back.
# usage: standalone_transport.sh <artefacts dir> <jack_probe>
set -euo pipefail
artefacts=$1
probe=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/jack_dummy.sh"

begin_session flis-standalone-transport

standalone_home "$work/home"
start_dummy_jack "$work"

# The app's own state (kept by the framework beside its audio settings): only the kick, straight and short.
state=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import kick_preset; print(kick_preset.state_string())' "$here")
python3 - "$HOME/.config/FLIS.settings" "$state" <<'PY'
import sys
path, state = sys.argv[1:3]
text = open(path).read().replace("</PROPERTIES>", '  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>' % state)
open(path, "w").write(text)
PY

settings=$XDG_CONFIG_HOME/Brusverk/GJUTERIET.settings
mkdir -p "$(dirname "$settings")"
# usage: keep <playing 0|1> [follow JACK 0|1]: the transport's settings at 90 bpm, beside the language the app
# must leave alone.
keep() {
    cat >"$settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="sprak" val="en"/>
  <VALUE name="flisTempo" val="90.0"/>
  <VALUE name="flisSpelar" val="$1"/>
  <VALUE name="flisFoljJack" val="${2:-0}"/>
</PROPERTIES>
XML
}

# usage: listen <probe arguments...>: runs the app while the probe listens, prints what the probe found, stops
# the app.
listen() {
    "$probe" "$@" >"$work/probe.txt" 2>&1 &
    local probe_pid=$!
    setsid xvfb-run -a "$artefacts/Standalone/FLIS" >"$work/app.log" 2>&1 &
    app_pid=$!
    wait "$probe_pid" || { echo "the probe failed"; cat "$work/probe.txt" "$work/app.log"; exit 1; }
    kill -0 "$app_pid" 2>/dev/null || { echo "the app is gone"; cat "$work/app.log"; exit 1; }
    kill -- "-$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    grep -E '^(peak|take)=' "$work/probe.txt"
}

keep 1
playing=$(listen beat FLIS 4 8 out_)
echo "playing at 90: $playing"
python3 - "$playing" <<'PY' || { echo "expected the kick every 666.7 ms"; exit 1; }
import sys
fields = dict(item.split("=") for item in sys.argv[1].split())
sys.exit(0 if int(fields["onsets"]) >= 8 and abs(float(fields["interval_ms"]) - 60000 / 90) < 3 and 0.05 < float(fields["peak"]) <= 1 else 1)
PY
grep -q 'name="flisTempo" val="90' "$settings" && grep -q 'name="sprak" val="en"' "$settings" \
    || { echo "the settings did not survive the app"; cat "$settings"; exit 1; }

keep 0
stopped=$(listen beat FLIS 4 4 out_)
echo "stopped: $stopped"
python3 -c 'import sys; f = dict(i.split("=") for i in sys.argv[1].split()); sys.exit(0 if float(f["peak"]) == 0 else 1)' "$stopped" \
    || { echo "expected silence"; exit 1; }
# Following JACK: the app's own transport stands (stopped, 90 bpm), the probe's rolls at 124 bpm from the top,
# from bar 3 beat 2.5, and from bar 5 with a jump back to beat 6.1. The kick is 255 samples late, as in the
# plug-in's grid check: its vinyl line at rest and its limiter's look-ahead.
keep 0 1
takes=$(listen grid FLIS:out_ 124 255 3 0 9.5 16:6.1)
echo "$takes"
python3 - "$takes" <<'PY' || { echo "the kick is off JACK's beat grid"; exit 1; }
import sys
for line in sys.argv[1].splitlines():
    take = dict(field.split("=") for field in line.split())
    onsets, after, worst = int(take["onsets"]), int(take["after_locate"]), float(take["worst_ms"])
    if onsets < 5 or abs(worst) > 1.0 or (":" in take["take"] and after < 5):
        sys.exit(1)
PY
echo "standalone transport ok"
