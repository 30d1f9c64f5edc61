#!/usr/bin/env bash
# kretsen-write's peak resident memory on an hour of 24-bit stereo at 48 kHz (a 1 GB WAV, made sparse, so it takes
# neither disk nor time to make): the whole hour written into a ring as fast as it goes, and its first second alone.
# GNU time measures it: a child forked from a bigger parent (Python, a shell) would count the parent's pages too.
# usage: bench/kretsen_write_memory.sh [kretsen-write binary...] (default: build/test/kretsen-write)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binaries=("$@")
[ ${#binaries[@]} -gt 0 ] || binaries=("$root/build/test/kretsen-write")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" # never the real user's ring

python3 - "$work/hour.wav" <<'PY'
import struct, sys
rate, channels, width = 48000, 2, 3
size = 3600 * rate * channels * width
fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * width, channels * width, 8 * width)
head = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", size)
with open(sys.argv[1], "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", len(head) + size) + head)
    out.truncate(8 + len(head) + size)
PY

# One run, its peak in KiB and its wall time in seconds into time.txt; a failing run stops the script.
measure() {
    /usr/bin/time -o "$work/time.txt" -f "%M %e" "$@" --fast --ring "$work/k.ring" "$work/hour.wav" >/dev/null
}

for binary in "${binaries[@]}"; do
    measure "$binary"
    read -r whole wall <"$work/time.txt"
    measure "$binary" --seconds 1
    read -r second _ <"$work/time.txt"
    awk -v b="$binary" -v w="$whole" -v t="$wall" -v s="$second" 'BEGIN {
        printf "%s: peak resident memory %.1f MiB writing the whole hour (%.1f s), %.1f MiB writing its first second\n",
               b, w / 1024, t, s / 1024 }'
done
