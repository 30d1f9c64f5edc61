#!/usr/bin/env bash
# Loads the LV2 in a real host (jalv) on a private dummy JACK server and runs it with the transport stopped,
# then rolling. The probe is the transport's timebase master, so the plug-in is told the tempo the way a DAW
# tells it: only when the transport changes.
# usage: lv2_smoke.sh <artefacts dir> <jack_probe>
set -euo pipefail
artefacts=$1
probe=$2
uri=http://brusverk.se/plugins/flis

work=$(mktemp -d)
export JACK_DEFAULT_SERVER=flis-smoke-$$
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$artefacts/LV2:/usr/lib/lv2"
export HOME=$work XDG_CONFIG_HOME=$work/config
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    exec 3>&- || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { echo "JACK did not start"; cat "$work/jackd.log"; exit 1; }

# jalv reads commands from stdin: keep it open and quiet.
mkfifo "$work/stdin"
jalv -n flis "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec 3>"$work/stdin"
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q '^flis:audio_out_2$' && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -q '^flis:audio_out_2$' || { echo "jalv did not load the plug-in"; cat "$work/jalv.log"; exit 1; }

result=$("$probe" flis 2 3 124)
echo "$result"
kill -0 "${pids[1]}" 2>/dev/null || { echo "jalv died"; cat "$work/jalv.log"; exit 1; }
if grep -iE 'error|fail|assert|abort|segmentation' "$work/jalv.log"; then
    echo "jalv reported problems"; exit 1
fi
stopped=$(sed -n 's/.*stopped_peak=\([^ ]*\).*/\1/p' <<<"$result")
rolling=$(sed -n 's/.*rolling_peak=\([^ ]*\).*/\1/p' <<<"$result")
python3 -c "import math,sys; s,r=float(sys.argv[1]),float(sys.argv[2]); sys.exit(0 if math.isfinite(s) and math.isfinite(r) and s<=1 and r<=1 else 1)" "$stopped" "$rolling"
echo "smoke ok"
