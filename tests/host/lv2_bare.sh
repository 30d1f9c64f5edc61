#!/usr/bin/env bash
# Loads the LV2 in jalv on a private dummy JACK server whose transport nobody touches: the plug-in is never told a
# position. It waits half a second for one, then plays on its own clock; the probe listens for a few seconds.
# usage: lv2_bare.sh <artefacts dir> <jack_probe>
set -euo pipefail
artefacts=$(cd "$1" && pwd)
probe=$2
uri=http://brusverk.se/plugins/flis
here=$(cd "$(dirname "$0")" && pwd)
source "$here/jack_dummy.sh"

begin_session flis-bare
export LV2_PATH="$artefacts/LV2:/usr/lib/lv2"
export HOME=$work XDG_CONFIG_HOME=$work/config
start_dummy_jack "$work"

mkfifo "$work/stdin"
jalv -n flis "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=($jalv_pid)
exec 3>"$work/stdin"

"$probe" bare flis 4 >"$work/probe.txt" 2>&1 || { echo "the probe failed"; cat "$work/probe.txt" "$work/jalv.log"; exit 1; }
result=$(grep bare_peak "$work/probe.txt")
echo "$result"
kill -0 "$jalv_pid" 2>/dev/null || { echo "jalv died"; cat "$work/jalv.log"; exit 1; }
if grep -iE 'error|fail|assert|abort|segmentation' "$work/jalv.log"; then
    echo "jalv reported problems"; exit 1
fi
peak=$(sed -n 's/.*bare_peak=\([^ ]*\).*/\1/p' <<<"$result")
rolling=$(sed -n 's/.*rolling=\([^ ]*\).*/\1/p' <<<"$result")
[ "$rolling" = 0 ] || { echo "the transport rolled: the check needs one that nobody touches"; exit 1; }
python3 -c "import sys; p=float(sys.argv[1]); sys.exit(0 if 0.01 < p <= 1 else 1)" "$peak" \
    || { echo "expected the plug-in's own clock to play without a host position"; exit 1; }
echo "bare ok"
