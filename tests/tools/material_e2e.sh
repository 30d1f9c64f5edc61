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
        sndfile-info "slices/$(python3 -c "import json; print(json.load(open('slices/index.json'))[0]['file'])")" | grep -q 'Bit Width *: 24'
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
    *)
        echo "unknown case $case_"; exit 2 ;;
esac
