#!/usr/bin/env bash
# The mix as a mastering engineer measures it, at 124 bpm: every lane as it enters the master chain, K-weighted and
# gated (BS.1770), its distance below the kick at its level and at its maximum; the mix with and without the slice
# lanes; the mix's true peak. Two minutes of the default sound and of each of the 64 presets, rendered as
# flis-render renders them (about a quarter of an hour on two cores). With --arc: 20 minutes of the Arc at 0.7, its
# loudness and brightness every 8 bars.
# usage: bench/lane_balance.sh [--presets all|default|N,N,...] [--seconds S] [--bpm X] [--lanes-only] [--set ID=VALUE]...
#        bench/lane_balance.sh --arc [--seconds S] [--bage X]
#        BALANCE=path/to/flis_lane_balance (default: build/test/bench/flis_lane_balance)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${BALANCE:-$root/build/test/bench/flis_lane_balance}
[ -x "$binary" ] || { echo "no $binary: build with -DFLIS_BENCHMARKS=ON (tools/test.sh does)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The ghosts come from the render itself, never from a sibling's ring in the user's folders.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
if [ "${1:-}" = "--arc" ]; then
    exec "$binary" "$@" $( [[ " $* " == *" --seconds "* ]] || echo "--seconds 1200")
fi
exec "$binary" "$@"
