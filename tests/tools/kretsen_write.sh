#!/usr/bin/env bash
# kretsen-write as a user meets it: WAV files of each kind into the ring, read back from the file as a sibling would.
# usage: kretsen_write.sh <kretsen-write> <case>
set -euo pipefail
writer=$1
case_=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config" HOME="$work/home" # never the real user's ring

# wav FILE RATE CHANNELS KIND FRAMES [FIELD=VALUE...]: KIND is pcm8, pcm16, pcm24 or float; sample i of channel c is a
# ramp that differs between channels and fits every format exactly. channels=, align= or bits= puts another value in
# that header field (the data stays as KIND says); data=zeros writes silence, quickly; data=sparse makes the file its
# full length without writing the silence (a sparse file: no disk, no time).
wav() {
    python3 - "$@" <<'PY'
import struct, sys
path, rate, channels, kind, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
fields = dict(arg.split("=") for arg in sys.argv[6:])
def value(i, c): return ((i * 7 + c * 1000) % 4096 - 2048) / 4096.0
width = {"pcm16": 2, "pcm24": 3, "float": 4, "pcm8": 1}[kind]
tag = 3 if kind == "float" else 1
fill = fields.get("data")
data = bytearray(frames * channels * width) if fill == "zeros" else bytearray()
for i in range(frames if fill is None else 0):
    for c in range(channels):
        v = value(i, c)
        if kind == "float": data += struct.pack("<f", v)
        elif kind == "pcm8": data += struct.pack("<B", int(v * 128) + 128)
        else: data += int(v * (1 << (8 * width - 1))).to_bytes(width, "little", signed=True)
header = {"channels": channels, "align": channels * width, "bits": 8 * width}
header.update((k, int(v)) for k, v in fields.items() if k in header)
fmt = struct.pack("<HHIIHH", tag, header["channels"], rate, (rate * channels * width) & 0xFFFFFFFF, header["align"],
                  header["bits"])
size = frames * channels * width if fill == "sparse" else len(data)
head = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"LIST" + struct.pack("<I", 3) + b"abc\0" \
     + b"data" + struct.pack("<I", size)
with open(path, "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", len(head) + size) + head + bytes(data))
    out.truncate(8 + len(head) + size)
PY
}

# check RING CHANNEL(1..4) EXPECTED-FRAMES PYTHON-EXPRESSION-FOR-FRAME-k: the header and every frame that the
# channel still holds; the other channels must be stamped and empty.
check() {
    python3 - "$@" <<'PY'
import struct, sys, os, time
path, channel, expected, formula = sys.argv[1], int(sys.argv[2]) - 1, int(sys.argv[3]), sys.argv[4]
RING, BLOCK = 960000, 64 + 960000 * 8
assert os.path.getsize(path) == 4 * BLOCK, os.path.getsize(path)
data = open(path, "rb").read()
def value(i, c): return ((i * 7 + c * 1000) % 4096 - 2048) / 4096.0
for ch in range(4):
    magic, version, written, last = struct.unpack_from("<IIQq", data, ch * BLOCK)
    assert (magic, version) == (0x4B525453, 1), (ch, hex(magic), version)
    if ch != channel:
        assert (written, last) == (0, 0), (ch, written, last)
        continue
    assert written == expected, (written, expected)
    now = int(time.time() * 1000)
    assert now - 60000 < last <= now, (last, now)
    frames = struct.unpack_from("<%df" % (2 * RING), data, ch * BLOCK + 64)
    frame = eval("lambda k: " + formula)
    for k in range(max(0, written - RING), written):
        left, right = frames[2 * (k % RING)], frames[2 * (k % RING) + 1]
        want = frame(k)
        assert (left, right) == want, (k, left, right, want)
PY
}

# Expects a failure with exactly one line on stderr, and no ring made; a run that hangs is stopped and fails.
fails() {
    if timeout 30 "$writer" "$@" 2>err.txt >/dev/null; then
        echo "accepted: $*"; exit 1
    fi
    [ "$(wc -l < err.txt)" -eq 1 ] || { echo "expected one line for: $*"; cat err.txt; exit 1; }
    grep -q '^kretsen-write: ' err.txt || { cat err.txt; exit 1; }
    [ ! -e "$XDG_CONFIG_HOME" ] || { echo "made a ring for: $*"; exit 1; }
}

ring="$work/config/Brusverk/Kretsen/kretsen.ring"
# Frame k of a mono file of value(i, 0) doubled in rate.
mid="value(k // 2, 0) if k % 2 == 0 else (value(k // 2, 0) + value(k // 2 + 1, 0)) / 2"
case $case_ in
    stereo)
        # At 48 kHz every format arrives sample for sample; the default ring path and channel 1.
        for kind in pcm16 pcm24 float; do
            rm -rf "$work/config"
            wav in.wav 48000 2 $kind 30000
            "$writer" --fast in.wav > out.txt
            check "$ring" 1 30000 "(value(k, 0), value(k, 1))"
        done
        ;;
    mono-resampled)
        # 24 kHz mono: doubled to 48 kHz by linear interpolation, the same on both sides; a second run appends. The
        # file is read in several pieces, so the interpolation also runs across the seams between them.
        wav in.wav 24000 1 pcm16 40000
        "$writer" --fast --channel 3 --ring "$work/r/k.ring" in.wav > out.txt
        check "$work/r/k.ring" 3 79999 "($mid, $mid)"
        "$writer" --fast --channel 3 --ring "$work/r/k.ring" in.wav > out.txt
        check "$work/r/k.ring" 3 159998 "(lambda k: ($mid, $mid))(k % 79999)"
        ;;
    loop)
        # A quarter-second file looped for 25 s: more than the ring holds, so the newest frames have wrapped. A
        # resampled file starts its every round exactly as the first.
        wav in.wav 48000 2 float 12000
        "$writer" --fast --loop --seconds 25 --channel 4 --ring "$work/k.ring" in.wav > out.txt
        check "$work/k.ring" 4 1200000 "(value(k % 12000, 0), value(k % 12000, 1))"
        wav half.wav 24000 1 pcm24 20000
        "$writer" --fast --loop --seconds 3 --ring "$work/half.ring" half.wav > out.txt
        check "$work/half.ring" 1 144000 "(lambda k: ($mid, $mid))(k % 39999)"
        ;;
    foreign-file)
        # The ring's path may name a file that is no ring. Only a ring's own file (it starts with the magic: one cut
        # short or grown) is replaced, and a whole ring that is not yet stamped is taken up; anything else stays
        # exactly as it was, and nothing is written.
        wav in.wav 48000 2 pcm16 4800
        echo "shopping list" > notes.txt
        : > empty.txt
        printf '%%PDF-1.7\n' > document.pdf
        truncate -s 30720256 document.pdf # the ring's size
        for file in notes.txt empty.txt document.pdf; do
            cp $file $file.orig
            fails --ring "$work/$file" in.wav
            cmp $file $file.orig || { echo "$file was changed"; exit 1; }
        done

        "$writer" --fast --ring "$work/cut.ring" in.wav > out.txt
        cp cut.ring grown.ring
        truncate -s 1000 cut.ring
        truncate -s 30720264 grown.ring
        truncate -s 30720256 blank.ring
        for file in cut.ring grown.ring blank.ring; do
            "$writer" --fast --channel 2 --ring "$work/$file" in.wav > out.txt
            check $file 2 4800 "(value(k, 0), value(k, 1))"
        done
        ;;
    long-file)
        # A block at a time, however long the file: an hour of 24-bit stereo at 48 kHz (1 GB, sparse on disk) plays
        # its first second within 100 MB of address space, and so does an hour of 16-bit; an hour of 8-bit is turned
        # away by its header, before any of it is read.
        wav hour24.wav 48000 2 pcm24 172800000 data=sparse
        wav hour16.wav 48000 2 pcm16 172800000 data=sparse
        wav hour8.wav 48000 2 pcm8 172800000 data=sparse
        for file in hour24.wav hour16.wav; do
            rm -f k.ring
            (ulimit -v 102400 && "$writer" --fast --seconds 1 --ring "$work/k.ring" $file > out.txt) \
                || { echo "$file did not play"; exit 1; }
            check k.ring 1 48000 "(0.0, 0.0)"
        done
        (ulimit -v 102400 && fails hour8.wav)
        grep -q '16/24-bit' err.txt || { cat err.txt; exit 1; }
        ;;
    real-time)
        # Paced by the wall clock: half a second of a one-second file cannot take much less than half a second.
        wav in.wav 48000 2 pcm16 48000
        start=$(date +%s%N)
        "$writer" --seconds 0.5 --channel 2 --ring "$work/k.ring" in.wav > out.txt
        elapsed_ms=$((($(date +%s%N) - start) / 1000000))
        [ "$elapsed_ms" -ge 450 ] || { echo "took only $elapsed_ms ms"; exit 1; }
        check "$work/k.ring" 2 24000 "(value(k, 0), value(k, 1))"
        ;;
    bad-arguments)
        wav in.wav 48000 2 pcm16 100
        wav eight.wav 48000 2 pcm8 100
        wav empty.wav 48000 2 pcm16 0
        echo "not audio" > text.wav
        mkfifo fifo
        mkdir folder.wav
        # Sample rates outside 1000..768000 Hz; a rate of 1 Hz would be stretched 48000 times over.
        for rate in 0 1 999 768001 4294967295; do wav rate-$rate.wav $rate 2 pcm16 100; done
        # Headers that cannot describe the data.
        wav no-channels.wav 48000 2 pcm16 100 channels=0
        wav short-frames.wav 48000 2 pcm16 100 align=2
        wav no-frames.wav 48000 2 pcm16 100 align=0
        wav odd-bits.wav 48000 2 pcm16 100 bits=12
        wav wide-bits.wav 48000 2 float 100 bits=64 align=16
        wav many-channels.wav 48000 2 pcm16 100 channels=65535
        # Over an hour at 1000 Hz, 7 MB that would take 1.4 GB at 48 kHz; and a file over 1 GiB (sparse: no disk).
        wav long.wav 1000 1 pcm16 3600001 data=zeros
        wav big.wav 48000 2 pcm16 100
        truncate -s $(((1 << 30) + 1)) big.wav
        fails
        fails --bogus in.wav
        fails --channel 0 in.wav
        fails --channel 5 in.wav
        fails --channel two in.wav
        fails --channel in.wav
        fails --seconds 0 in.wav
        fails --seconds -1 in.wav
        fails --seconds nan in.wav
        fails --seconds 1s in.wav
        fails in.wav --seconds
        fails --ring in.wav
        fails in.wav in.wav
        fails missing.wav
        fails text.wav
        fails eight.wav
        fails empty.wav
        fails folder.wav
        fails fifo
        fails /dev/zero
        for rate in 0 1 999 768001 4294967295; do fails rate-$rate.wav; done
        for header in no-channels short-frames no-frames odd-bits wide-bits many-channels; do fails $header.wav; done
        fails long.wav
        fails big.wav
        fails --ring fifo in.wav
        fails --ring "$work" in.wav
        [ -p fifo ] && [ -d "$work" ] && [ -d folder.wav ]
        "$writer" --help | grep -q '^usage: kretsen-write'

        # The edges of the rates are played.
        wav slowest.wav 1000 1 pcm16 100
        wav fastest.wav 768000 2 float 1600
        "$writer" --fast --ring "$work/slowest.ring" slowest.wav > out.txt
        grep -q '^kretsen-write: wrote 4753 frames' out.txt || { cat out.txt; exit 1; }
        "$writer" --fast --ring "$work/fastest.ring" --channel 2 fastest.wav > out.txt
        check "$work/fastest.ring" 2 100 "(value(16 * k, 0), value(16 * k, 1))"
        ;;
    *)
        echo "unknown case $case_"; exit 2 ;;
esac
