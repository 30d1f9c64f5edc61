#!/usr/bin/env bash
# Outside material end to end: a small library of generated sound files and a sibling feeding the ring, through
# flis-chop and a render with the radio and the ghosts.
# usage: material_e2e.sh <flis-render> <flis-chop> <kretsen-write> <case>
set -euo pipefail
export LC_ALL=C
render=$1
chopper=$2
writer=$3
case_=$4
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" # the ring and the Music folder live here

# A few seconds each of clicks, noise bursts and tones, at several rates, one of them mono.
mkdir -p library/sub
python3 - <<'PY'
import math, random, struct, wave
def write(path, rate, channels, seconds, seed):
    rng = random.Random(seed)
    frames = int(rate * seconds)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            t = i / rate
            beat = t % 0.5
            x = 0.0
            if beat < 0.04: x += math.exp(-beat * 90) * rng.uniform(-1, 1)
            if (t % 2.0) > 1.0: x += 0.3 * math.sin(2 * math.pi * (110 * (1 + int(t) % 4)) * t)
            for c in range(channels):
                data += struct.pack("<h", int(max(-1, min(1, 0.7 * x)) * 32000))
        w.writeframes(bytes(data))
write("library/loop.wav", 44100, 2, 6, 1)
write("library/sub/tones.wav", 48000, 1, 5, 2)
write("library/sub/hats.wav", 22050, 2, 4, 3)
write("ring.wav", 48000, 2, 8, 4)
PY

json() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))$2)" "$1"; }

case $case_ in
    chop)
        printf 'not a sound' > library/broken.wav
        status=0
        "$chopper" library -o slices --report report.json 2>err.txt || status=$?
        [ "$status" -eq 1 ] || { echo "expected exit 1 for one unreadable file, got $status"; exit 1; }
        [ "$(grep -c 'broken.wav' err.txt)" -eq 1 ] && [ "$(wc -l < err.txt)" -eq 1 ] || { cat err.txt; exit 1; }
        python3 - <<'PY'
import json, os
index = json.load(open("slices/index.json"))
assert len(index) > 10, len(index)
names = {"KLICK", "TICK", "RÖST", "TON", "BRUS"}
for s in index:
    assert s["drawer"] in names, s
    assert os.path.exists(os.path.join("slices", s["file"])), s
    assert 0 <= s["brightness"] <= 1 and s["length"] > 0 and s["position"] >= 0
for d in os.listdir("slices"):
    if d == "index.json": continue
    files = sorted(os.listdir(os.path.join("slices", d)))
    bright = [int(f.split(" ")[0]) for f in files]
    assert bright == sorted(bright), d
report = json.load(open("report.json"))
assert report["files"] == 4 and report["slices"] == len(index) and report["chopMs"] >= 0 and report["decodeMs"] >= 0
PY
        sndfile-info "slices/$(python3 -c "import json; print(json.load(open('slices/index.json'))[0]['file'])")" | grep -q 'Bit Width *: 32'

        # A report in the index's place, however the two are spelt, or an empty report path: refused before anything
        # is written.
        cp slices/index.json index.before
        ln -s slices same
        ln -s . here
        for args in "slices same/index.json" "same slices/index.json" "fresh here/fresh/index.json" "fresh ''"; do
            eval "set -- $args"
            status=0
            "$chopper" library/loop.wav -o "$1" --report "$2" 2>err.txt || status=$?
            [ "$status" -eq 2 ] && [ "$(wc -l < err.txt)" -eq 1 ] && [ ! -e fresh ] || { cat err.txt; echo "$args: exit $status"; exit 1; }
        done
        cmp slices/index.json index.before
        ;;
    radio)
        # The radio loads the library into drawers 0..4 while the render plays; the same arguments repeat bit for bit.
        args=(--library library --set radio=1 --set radiotakt=0 --random-seed 7 --bars 48 --set l5_lada=TON)
        "$render" "${args[@]}" -o a.wav --report a.json
        "$render" "${args[@]}" -o b.wav --report b.json
        cmp a.wav b.wav
        python3 - <<'PY'
import json
r = json.load(open("a.json"))
assert r["bankInstalls"] >= 4, r["bankInstalls"]
sizes = r["drawerSizes"]
assert sizes[:5] != [48, 48, 64, 40, 32], sizes
assert sizes[5] > 0, "own output became ghosts"
PY
        ;;
    ring)
        # A sibling feeds channel 2 in real time; the ghosts come from the ring.
        "$writer" --channel 2 --loop --seconds 60 ring.wav > writer.txt &
        pids+=($!)
        sleep 1
        "$render" --set spokekalla=1 --set kretskanal=2 --bars 24 --report r.json
        python3 - <<'PY'
import json
r = json.load(open("r.json"))
assert r["drawerSizes"][5] > 0, r["drawerSizes"]
assert r["bankInstalls"] >= 2
PY
        [ -s config/Brusverk/Kretsen/kretsen.ring ]
        ;;
    hostile)
        # Files and folders from anywhere: what can be read is chopped, the rest is named once, nothing hangs, every
        # name fits and no measure is anything but a number.
        mkdir -p hostile/a hostile/b hostile/deep
        python3 - <<'PY'
import array, random, struct
def wav(path, fmt, data):
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    open(path, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
# 65 bits, rate 0xffffffff, byte rate 0x80000000: the reader divided INT_MIN by -1.
wav("hostile/divide.wav", struct.pack("<HHIIHH", 1, 2, 0xFFFFFFFF, 0x80000000, 4, 65), bytes(4000))
# 1441 float channels: a frame wider than the reader's buffer, read no frame at a time.
wav("hostile/wide.wav", struct.pack("<HHIIHH", 3, 1441, 48000, 48000 * 5764, 5764, 32), bytes(5764 * 50))
# Bursts of floats near the largest: their sum passes it.
rng = random.Random(5)
huge = array.array("f", [])
for i in range(48000 * 2):
    v = rng.uniform(0.5, 1.0) * 3.0e38 if (i // 2) % 9600 < 600 else 0.0
    huge.append(v)
wav("hostile/huge.wav", struct.pack("<HHIIHH", 3, 2, 48000, 48000 * 8, 8, 32), huge.tobytes())
PY
        cp library/loop.wav hostile/a/kick.wav
        cp library/loop.wav hostile/b/kick.wav
        cp library/loop.wav "hostile/deep/$(python3 -c 'print("å" * 125)').wav"
        ln -s .. hostile/deep/up
        ln -s "$work/hostile" hostile/deep/again
        python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("sock")'

        status=0
        timeout 120 "$chopper" hostile sock -o out 2>err.txt || status=$?
        [ "$status" -eq 1 ] || { cat err.txt; echo "expected exit 1 for the unreadable files, got $status"; exit 1; }
        [ "$(wc -l < err.txt)" -eq 3 ] && grep -q 'divide.wav$' err.txt && grep -q 'wide.wav$' err.txt && grep -q 'sock$' err.txt \
            || { cat err.txt; exit 1; }
        python3 - <<'PY'
import json, os
index = json.load(open("out/index.json"))
sources = {s["source"] for s in index}
assert len(sources) == 4 and {os.path.basename(s) for s in sources} >= {"huge.wav", "kick.wav"}, sources
files = [os.path.join(d, f) for d, _, fs in os.walk("out") for f in fs if f != "index.json"]
assert len(files) == len(index) == len({s["file"] for s in index}), (len(files), len(index))
for s in index:
    assert isinstance(s["brightness"], (int, float)) and 0 <= s["brightness"] <= 1, s
    assert isinstance(s["note"], (int, float)), s
    assert os.path.exists(os.path.join("out", s["file"])), s
for f in files:
    name = os.path.basename(f)
    assert len(name.encode()) <= 255 and name.endswith(".wav") and not name.endswith(".part"), name
assert any("…" in os.path.basename(f) for f in files), "the long source name is cut"
PY

        # Writes that fail: a folder where index.json goes, files where the drawers go. One line, exit 2.
        for blocked in index drawers; do
            mkdir -p "$blocked"
            if [ "$blocked" = index ]; then mkdir index/index.json; else for d in KLICK TICK RÖST TON BRUS; do : > "drawers/$d"; done; fi
            status=0
            "$chopper" library/loop.wav -o "$blocked" 2>err.txt || status=$?
            [ "$status" -eq 2 ] && [ "$(wc -l < err.txt)" -eq 1 ] && grep -q '^flis-chop: cannot write .*: .' err.txt \
                || { cat err.txt; echo "$blocked: expected one line and exit 2, got $status"; exit 1; }
        done
        grep -q 'index.json: not a regular file$' <("$chopper" library/loop.wav -o index 2>&1) || exit 1

        # The renderer's folder walk ends too, and takes each file once.
        timeout 120 "$render" --library hostile --bars 1 --save-state s.state > /dev/null
        [ "$(grep -ao 'kick\.wav' s.state | wc -l)" -eq 2 ] || { grep -ao 'kick\.wav' s.state | wc -l; exit 1; }
        ;;
    *)
        echo "unknown case $case_"; exit 2 ;;
esac
