#!/usr/bin/env bash
# flis-render as a user meets it: long renders at awkward block sizes, and bad arguments that must fail cleanly.
# usage: render_cli.sh <flis-render> <case>
set -euo pipefail
export LC_ALL=C # byte-wise text tools: exported names hold UTF-8
render=$1
case_=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Renders run in $work/run; inputs that must not count as output live beside it in $work.
mkdir "$work/run" "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
cd "$work/run"

json() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))$2)" "$1"; }

# How `fails` runs the renderer: within two minutes, and after `full_disk N` with every write beyond N kB failing
# as on a full disk.
runner=(timeout 120 "$render")
full_disk() { runner=(timeout 120 bash -c 'trap "" XFSZ; ulimit -f "$0"; exec "$@"' "$1" "$render"); }

# Expects a failure with exactly one line on stderr and no output files left behind, hidden temporary files included.
# Its exit status is left in $status.
fails() {
    status=0
    "${runner[@]}" "$@" 2>err.txt || status=$?
    if [ "$status" -eq 0 ]; then
        echo "accepted: $*"; exit 1
    fi
    [ "$(wc -l < err.txt)" -eq 1 ] || { echo "expected one line for: $*"; cat err.txt; exit 1; }
    grep -q '^flis-render: ' err.txt || { cat err.txt; exit 1; }
    if ls -A | grep -qv '^err.txt$'; then
        echo "left files behind for: $*"; ls -A; exit 1
    fi
}

case $case_ in
    block-*)
        block=${case_#block-}
        "$render" --seconds 600 --block "$block" --report report.json
        [ "$(json report.json "['secondsRendered']")" = "600.0" ]
        [ "$(json report.json "['finalBar']")" = "310" ]
        [ "$(json report.json "['silent']")" = "False" ]
        python3 -c "import json,math,sys; r=json.load(open('report.json')); sys.exit(0 if math.isfinite(r['peakDbfs']) and r['peakDbfs'] < 6 else 1)"
        ;;
    wav)
        "$render" --bars 4 --bpm 120 -o out.wav --report report.json
        python3 - <<'PY'
import wave
with wave.open("out.wav") as w:
    assert w.getnchannels() == 2, w.getnchannels()
    assert w.getsampwidth() == 3, w.getsampwidth()
    assert w.getframerate() == 48000, w.getframerate()
    assert w.getnframes() == 4 * 2 * 48000, w.getnframes()
PY
        [ ! -e out.wav.part ] && [ ! -e report.json.part ]
        ;;
    no-playhead)
        # Without a host position the processor keeps its own 124 bpm clock, whatever tempo was asked for.
        "$render" --no-playhead --bpm 62 --seconds 60 --report report.json
        [ "$(json report.json "['finalBar']")" = "31" ]
        ;;
    report)
        "$render" --bars 16 --set l3_drift=1 --report report.json
        python3 - <<'PY'
import json
roll = json.load(open("report.json"))["roll"]
assert roll["engineSeed"] == 0x3DDD5A07, roll["engineSeed"]  # preset 0, as a new instance plays
lanes = roll["lanes"]
assert [l["lane"] for l in lanes] == ["KICK", "BAS", "KLICK", "TICK", "RÖST", "TON", "LUFT", "SPÖKE"]
assert lanes[0]["picture"] == "X...X...X...X...", lanes[0]["picture"]
for lane in lanes:
    live, home = lane["live"], lane["home"]
    assert len(lane["picture"]) == live["length"] == len(live["steps"])
    assert len(home["steps"]) == home["length"]
    assert set(live["steps"][0]) == {"on", "ghost", "accent", "rev", "pitch", "nudge", "slice"}
    assert lane["bar"] == 0
assert lanes[3]["live"] != lanes[3]["home"], "sixteen bars at full drift change TICK"
PY
        ;;
    exports)
        # The render's MIDI and the recorder's exports, read back by readers that are not ours.
        "$render" --bars 8 --bpm 120 --midi out.mid --guld-wav guld.wav --guld-midi guld.mid
        info=$(sndfile-info guld.wav)
        grep -q 'Channels *: 2' <<<"$info"
        grep -q 'Sample Rate *: 48000' <<<"$info"
        grep -q 'Bit Width *: 24' <<<"$info"
        frames=$(sed -n 's/^Frames *: *\([0-9]*\).*/\1/p' <<<"$info")
        [ "$frames" -ge $((8 * 2 * 48000)) ] || { echo "only $frames frames"; exit 1; }
        for midi in out.mid guld.mid; do
            csv=$(midicsv $midi)
            grep -aq '^0, 0, Header, 1, 9, 960$' <<<"$csv" || { head -3 <<<"$csv"; exit 1; }
            grep -aq '^1, 0, Tempo, 500000$' <<<"$csv"
            grep -aq '^1, 0, Time_signature, 4, 2, 1, 96$' <<<"$csv"
            grep -aq '^2, 0, Title_t, "KICK"$' <<<"$csv"
            grep -aq '^9, 0, Title_t, "SP.*KE"$' <<<"$csv" # the Ö is escaped by the reader
            [ "$(grep -ac '^2, [0-9]*, Note_on_c, 0, 36' <<<"$csv")" -ge 28 ] || { echo "too few kicks in $midi"; exit 1; }
            grep -aq '^3, [0-9]*, Note_on_c, 1, ' <<<"$csv"
        done
        # The render's MIDI is on the grid: 32 kicks, one on every beat from the first.
        [ "$(midicsv out.mid | grep -a '^2, [0-9]*, Note_on_c, 0, 36' | cut -d, -f2 | tr -d ' ' | tr '\n' ' ')" = \
          "$(seq 0 960 $((31 * 960)) | tr '\n' ' ')" ]
        ;;
    preset)
        # A preset by number or name, overridden by a later --set; the same arguments give the same bits.
        "$render" --preset 63 --set svang=1.1 --seconds 8 -o a.wav --report a.json
        "$render" --preset Varvsporten --set svang=1.1 --seconds 8 -o b.wav --report b.json
        cmp a.wav b.wav
        [ "$(json a.json "['preset']")" = "63" ]
        [ "$(json a.json "['roll']['engineSeed']")" = "$((0x7C5C94A9))" ]
        [ "$(json a.json "['view']['historyCount']")" -ge 1 ]
        ;;
    resume)
        # A state saved after a render and loaded into a fresh render at the same host position continues with the
        # same patterns as one render straight through.
        "$render" --bars 32 --save-state state.bin --report first.json
        "$render" --load-state state.bin --start-bar 32 --bars 16 --report second.json
        "$render" --bars 48 --report straight.json
        python3 - <<'PY'
import json
second = json.load(open("second.json"))["roll"]
straight = json.load(open("straight.json"))["roll"]
assert second["engineSeed"] == straight["engineSeed"]
for a, b in zip(second["lanes"], straight["lanes"]):
    assert a["live"] == b["live"], a["lane"]
    assert a["seed"] == b["seed"]
PY
        head -c 4 state.bin | grep -q 'VC2!'
        ;;
    nothing-to-export)
        fails --seconds 0.01 $(for lane in 0 1 2 3 4 5 6 7; do echo "--set l${lane}_niva=0"; done) --midi out.mid
        ;;
    settings)
        "$render" --seconds 1 --set tonart=D --set skala=4 --set ut=-3.5 --set foljmidi=off --set l3_steg=12 \
            --set "l5_lada=SPÖKE" -o out.wav
        # A choice by index, or by its text in either language in any case, is one value.
        for value in 1 DORISK dorisk DORIAN Dorian; do
            "$render" --seconds 1 --set skala="$value" --set l3_lada=ghost -o "scale-$value.wav"
            cmp scale-1.wav "scale-$value.wav"
        done
        ;;
    automate)
        # The output gain automated from -6 to -24 dB: the level falls by 18 dB and never steps, as a host's
        # automation would sound; before the ramp the render is the plain one, sample for sample. (From -6 dB down
        # the limiter never acts, which would hold the loud end lower than the gain.)
        "$render" --seconds 20 --set ut=-6 -o plain.wav
        "$render" --seconds 20 --set ut=-6 -o ramp.wav --automate ut=0:-6,4:-6,14:-24 --report report.json
        [ "$(json report.json "['automated']")" = "['ut']" ]
        python3 - <<'PY'
import math, wave
def read(path):
    with wave.open(path) as w:
        d = w.readframes(w.getnframes())
    return [int.from_bytes(d[i:i + 3], "little", signed=True) for i in range(0, len(d), 3)]
plain, ramp = read("plain.wav"), read("ramp.wav")
rate = 48000
assert ramp[:4 * rate * 2] == plain[:4 * rate * 2], "changed before the ramp"
rms = lambda x: math.sqrt(sum(v * v for v in x) / len(x))
tail = slice(15 * rate * 2, 20 * rate * 2)
drop = 20 * math.log10(rms(ramp[tail]) / rms(plain[tail]))
assert abs(drop + 18.0) < 0.1, drop
# The gain between loud samples moves by far less than a block's worth of the whole ramp: no steps.
worst = max(abs(math.log10(abs(ramp[i + 2] / plain[i + 2])) - math.log10(abs(ramp[i] / plain[i]))) * 20
            for i in range(4 * rate * 2, 14 * rate * 2, 2) if abs(plain[i]) > 2 ** 20 and abs(plain[i + 2]) > 2 ** 20 and ramp[i] and ramp[i + 2])
assert worst < 0.05, worst
PY

        # A hundred thousand points, walked along with the render instead of searched from the first at every block:
        # at --block 1 the search made the render many times slower.
        python3 -c 'import json; print(json.dumps({"automate": {"ut": [[i / 1e6, -6 - i % 2] for i in range(100000)]}}))' \
            > "$work/points.json"
        timeout 60 "$render" --script "$work/points.json" --seconds 30 --block 1 --report report.json
        [ "$(json report.json "['automated']")" = "['ut']" ]
        ;;
    commands)
        # Commands at seconds and at bars, given in any order, in the report in the order they were performed, each
        # with the first frame of the block it ran before; the same command line renders the same file twice.
        args=(--seconds 12 --command 2:next --command 4b:next-lane:3 --command 3:mark --command 5:freeze:4
              --command 6:preset:12 --command 7:randomize --command 8:undo --command 9:recall:0 --command 10:back)
        "$render" "${args[@]}" -o a.wav --report report.json
        "$render" "${args[@]}" -o b.wav
        cmp a.wav b.wav
        "$render" --seconds 12 -o plain.wav
        ! cmp -s a.wav plain.wav
        [ "$(json report.json "[\"commands\"][5][\"command\"]")" = "next-lane:3" ]
        [ "$(json report.json "[\"commands\"][5][\"frame\"]")" = "371712" ] # asked for at 371613
        rm a.wav b.wav plain.wav report.json

        # As many as the engine's queue takes before one block run, one more is refused; so is a command at the end, or
        # after the last block has started.
        "$render" --seconds 2 $(for _ in $(seq 255); do echo --command 1:mark; done) --report report.json
        [ "$(json report.json "['commands'][254]['frame']")" = 48128 ]
        rm report.json
        fails --seconds 2 $(for _ in $(seq 256); do echo --command 1:mark; done)
        fails --seconds 2 $(for _ in $(seq 254); do echo --command 0:mark; done) --preset 3
        fails --seconds 5 --command 5:next
        fails --seconds 1 --command 0.999:next
        fails --seconds 5 --command 6:next
        fails --seconds 5 --command 1:jump
        fails --seconds 5 --command 1:freeze:9
        fails --seconds 5 --command 1:recall:32
        fails --seconds 5 --command 1:preset:nonesuch
        fails --seconds 5 --command next
        fails --seconds 5 --automate nope=0:1
        fails --seconds 5 --automate ut=3:0,1:-3
        fails --seconds 5 --automate ut=1:-40
        fails --seconds 5 --automate ut=6:0
        fails --seconds 5 --automate ut=1b
        ;;
    script)
        # A set kept in one file renders what the same options on the command line render, paths counting from
        # the script's folder; options after it win.
        mkdir -p "$work/set"
        cat > "$work/set/set.json" <<'JSON'
{
    "seconds": 12,
    "preset": "Lekstuga",
    "set": { "tonart": "D", "ut": -3 },
    "automate": { "bage": [[0, 0], ["4b", 0.8]] },
    "commands": [[2, "next"], ["4b", "next-lane:3"], [9, "mark"]],
    "output": "set.wav"
}
JSON
        "$render" --script "$work/set/set.json"
        "$render" --seconds 12 --preset Lekstuga --set tonart=D --set ut=-3 --automate bage=0:0,4b:0.8 --command 2:next \
            --command 4b:next-lane:3 --command 9:mark -o cli.wav
        cmp "$work/set/set.wav" cli.wav
        "$render" --script "$work/set/set.json" --set ut=-9 -o louder.wav --report report.json
        ! cmp -s louder.wav cli.wav
        [ "$(json report.json "['secondsRendered']")" = "12.0" ]
        rm cli.wav louder.wav report.json
        for bad in '[1]' '{"secs": 3}' '{"set": [1]}' '{"automate": {"ut": [1]}}' '{"commands": [[1]]}' \
                   '{"library": "x"}' '{"seconds": [1]}' '' '{"playhead": 3}' '{"seconds": 5, "commands": [[9, "next"]]}'; do
            printf '%s' "$bad" > "$work/bad.json"
            fails --script "$work/bad.json"
        done

        # Read strictly, with the command line's rules: no boolean for a number, one object and nothing after it, no
        # whole number a double would change, nothing nested deeper than a script goes (this deep it took the stack).
        python3 -c 'print("[" * 100000)' > "$work/deep.json"
        for bad in '{"seconds": true}' '{"seconds": 1,}' '{"seconds": 1} x' '{"seconds": 1, "seconds": 2}' '{"output": 3}' \
                   '{"randomSeed": 9007199254740993}' '{"randomSeed": 1e23}' '{"set": {"ut": null}}' '{"commands": [[1, 2]]}' \
                   "$(cat "$work/deep.json")"; do
            printf '%s' "$bad" > "$work/bad.json"
            fails --script "$work/bad.json"
            [ "$status" -eq 2 ] || { echo "exit $status for ${bad:0:40}"; exit 1; }
        done
        # Bounded: more commands or automation points than a render takes are refused before they take memory, also
        # from a script of 1.4 million commands in 15 MB, which once took a gigabyte and wrote a report of 77 MB.
        python3 - "$work" <<'PY'
import json, sys
write = lambda name, script: json.dump(script, open(f"{sys.argv[1]}/{name}.json", "w"), separators=(",", ":"))
write("commands", {"seconds": 120, "commands": [[i / 100, "mark"] for i in range(10001)]})
write("points", {"seconds": 120, "automate": {"ut": [[i / 1000, -6] for i in range(50001)], "bage": [[i / 1000, 0] for i in range(50000)]}})
write("huge", {"seconds": 120, "commands": [[1, "mark"]] * 1400000})
PY
        for many in commands points huge; do
            fails --script "$work/$many.json" --report report.json
            [ "$status" -eq 2 ] || { echo "exit $status for $many"; exit 1; }
        done
        fails --seconds 120 $(for i in $(seq 0 10000); do printf -- '--command %d.%02d:mark\n' $((i / 100)) $((i % 100)); done)

        # Such a seed written as a text is the command line's.
        printf '{"seconds": 2, "randomSeed": "9007199254740993", "commands": [[1, "next"]]}' > "$work/seed.json"
        "$render" --script "$work/seed.json" -o script.wav
        "$render" --seconds 2 --random-seed 9007199254740993 --command 1:next -o cli.wav
        "$render" --seconds 2 --random-seed 9007199254740992 --command 1:next -o near.wav
        cmp script.wav cli.wav
        ! cmp -s cli.wav near.wav
        rm script.wav cli.wav near.wav

        fails --script "$work/missing.json"
        fails --script "$work"
        ;;
    stems)
        # One 24-bit WAV per lane and the mix, all as long as the mix; the mix is the render itself, and asking for
        # stems changes nothing in it. The slice lanes' transients line up with the mix, whose latency is taken off,
        # within the reach of the vinyl's wow (4.3 samples either way at its default).
        "$render" --seconds 10 -o plain.wav
        "$render" --seconds 10 -o mix.wav --stems stems --report report.json
        cmp plain.wav mix.wav
        cmp mix.wav stems/00-MIX.wav
        [ "$(ls stems | tr '\n' ' ')" = "00-MIX.wav 01-KICK.wav 02-BAS.wav 03-KLICK.wav 04-TICK.wav 05-RÖST.wav 06-TON.wav 07-LUFT.wav 08-SPÖKE.wav " ]
        python3 - <<'PY'
import glob, wave
def read(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 3 and w.getnchannels() == 2, path
        d = w.readframes(w.getnframes())
    return [int.from_bytes(d[i:i + 3], "little", signed=True) for i in range(0, len(d), 6)]
mix = read("mix.wav")
for path in sorted(glob.glob("stems/*.wav")):
    assert len(read(path)) == len(mix), path
tick = read("stems/04-TICK.wav")
d = lambda x: [x[i] - x[i - 1] for i in range(1, len(x))]
t, m = d(tick), d(mix)
lag = max(range(-80, 81), key=lambda k: sum(t[i] * m[i + k] for i in range(100, 6 * 48000, 2)))
assert abs(lag) <= 5, lag
PY
        rm -r stems plain.wav mix.wav report.json
        touch "$work/afile"
        fails --seconds 2 --stems "$work/afile"
        fails --seconds 2 --stems "$work/no/such/folder"
        fails --seconds 2 --stems fresh --command 5:next
        ;;
    midi-in)
        # A held D from a MIDI file moves the key as a held note does: with "Följ MIDI" on the render is the one in
        # D; with it off, the one in A.
        python3 - <<'PY'
import struct
def vlq(n):
    out = [n & 0x7f]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7f) | 0x80)
        n >>= 7
    return bytes(out)
tempo = vlq(0) + bytes([0xff, 0x51, 3]) + (400000).to_bytes(3, "big") + vlq(0) + bytes([0xff, 0x2f, 0])
notes = vlq(0) + bytes([0x90, 62, 100]) + vlq(480 * 60) + bytes([0x80, 62, 0]) + vlq(0) + bytes([0xff, 0x2f, 0])
track = lambda t: b"MTrk" + struct.pack(">I", len(t)) + t
open("held-d.mid", "wb").write(b"MThd" + struct.pack(">IHHH", 6, 1, 2, 480) + track(tempo) + track(notes))
PY
        "$render" --seconds 16 --midi-in held-d.mid -o held.wav
        "$render" --seconds 16 --set tonart=D -o d.wav
        "$render" --seconds 16 --set foljmidi=Off --midi-in held-d.mid -o off.wav
        "$render" --seconds 16 -o a.wav
        cmp held.wav d.wav
        cmp off.wav a.wav

        # A million events at one instant, within every cap of a file: D held through a storm of presses and
        # releases of a lower key. The block takes them in one pass, so the render takes seconds, not hours.
        python3 - "$work/storm.mid" <<'PY'
import struct, sys
body = bytes([0, 0x90, 62, 100]) + bytes([0, 40, 100, 0, 40, 0]) * 499999 + bytes([0, 0xff, 0x2f, 0])
open(sys.argv[1], "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(body)) + body)
PY
        timeout 120 "$render" --seconds 16 --midi-in "$work/storm.mid" -o storm.wav
        cmp storm.wav d.wav
        mv held-d.mid "$work/"
        rm held.wav d.wav off.wav a.wav storm.wav
        printf 'MThd' > "$work/short.mid"
        fails --seconds 2 --midi-in "$work/short.mid"
        fails --seconds 2 --midi-in "$work/none.mid"
        fails --seconds 2 --midi-in "$work"
        ;;
    bad-arguments)
        # No arguments at all: how to ask, on stderr, rather than a render into nothing.
        status=0
        "$render" >out.txt 2>err.txt || status=$?
        [ "$status" -eq 2 ] && [ ! -s out.txt ] && head -1 err.txt | grep -q '^usage: flis-render' || { cat err.txt; exit 1; }
        rm out.txt err.txt
        fails --bogus
        fails --seconds
        fails --seconds -1 -o out.wav
        fails --block 0 -o out.wav
        fails --block 8193 -o out.wav
        fails --sample-rate abc -o out.wav
        fails --set nosuchid=1 -o out.wav
        fails --set ut=7 -o out.wav
        fails --set ut=loud -o out.wav
        fails --set skala=9 -o out.wav
        fails --set skala=JONISK -o out.wav
        fails --set radio=maybe -o out.wav
        fails --set =3 -o out.wav
        fails --seconds 1 -o missing/dir/out.wav
        fails --seconds 1 -o out.wav --report missing/dir/report.json
        fails --seconds 1 -o out.wav --midi missing/dir/out.mid
        fails --preset 64 -o out.wav
        fails --load-state missing.bin -o out.wav
        fails --seconds 1 --save-state missing/dir/state.bin
        fails --preset "No Such Preset" -o out.wav

        # An empty path names no file: refused, from the command line or a script, rather than rendering into none.
        for option in -o --report --midi --guld-wav --guld-midi --stems --midi-in --load-state --save-state --library; do
            fails --seconds 1 "$option" ''
            [ "$status" -eq 2 ] || { echo "exit $status for $option ''"; exit 1; }
        done
        for key in output report midi guldWav guldMidi stems midiIn loadState saveState; do
            printf '{"seconds": 1, "%s": ""}' "$key" > "$work/empty.json"
            fails --script "$work/empty.json"
            [ "$status" -eq 2 ] || { echo "exit $status for $key"; exit 1; }
        done

        # A name longer than a folder holds is refused before rendering, not when the files are moved into place:
        # after the render this one would fail first for having no notes to export.
        fails --seconds 0.01 $(for lane in 0 1 2 3 4 5 6 7; do echo "--set l${lane}_niva=0"; done) --midi out.mid \
            -o "$(printf 'x%.0s' $(seq 300)).wav"
        grep -q 'File name too long' err.txt || { cat err.txt; exit 1; }

        # Lengths that every option allows on its own but that make no render together: refused before a byte.
        fails --bpm 0.01 --bars 100000 -o out.wav
        fails --bpm 1e-300 --bars 1 -o out.wav
        fails --seconds 0.00001 --sample-rate 8000 -o out.wav

        # Two outputs in one file, however it is spelt.
        ln -s "$PWD" "$work/same"
        fails --seconds 1 -o out.wav --report out.wav
        fails --seconds 1 -o out.wav --guld-wav ./out.wav
        fails --seconds 1 --midi out.mid --save-state "$work/same/out.mid"

        # A target that is not a regular file (a FIFO here, standing in for a device, which no test may aim at) is
        # refused, and stays as it was.
        mkfifo "$work/out.fifo"
        fails --seconds 1 -o "$work/out.fifo"
        fails --seconds 1 --report "$work/out.fifo"
        [ -p "$work/out.fifo" ]

        # States that are no file (reading would block), too large to be one, or not one at all.
        mkfifo "$work/state.fifo"
        truncate -s 65M "$work/huge.bin"
        head -c 3000 /dev/urandom > "$work/noise.bin"
        : > "$work/empty.bin"
        for state in "$work/state.fifo" "$work/huge.bin" "$work/noise.bin" "$work/empty.bin"; do
            fails --seconds 1 --load-state "$state" -o out.wav
        done
        grep -q 'load-state.*refused' err.txt
        ;;
    disk-full)
        # Every output on a disk that fills up: a one-line error and no file.
        full_disk 1
        for output in "-o out.wav" "--guld-wav out.wav" "--guld-midi out.mid" "--midi out.mid" "--save-state state.bin" "--report report.json"; do
            # shellcheck disable=SC2086 # the option and its file
            fails --bars 8 --bpm 120 $output
        done

        # The last output not fitting: none of the others is moved into place, and the file -o names stays as it was.
        rm err.txt
        echo old > out.wav
        full_disk 60 # the 48 kB WAV, the state and the MIDI file fit, the 64 kB report does not
        if "${runner[@]}" --sample-rate 8000 --seconds 1 -o out.wav --save-state state.bin --midi out.mid \
            --report report.json 2>../err.txt; then
            echo "accepted a report that did not fit"; exit 1
        fi
        [ "$(wc -l < ../err.txt)" -eq 1 ] && grep -q '^flis-render: .*report\.json.*--report' ../err.txt || { cat ../err.txt; exit 1; }
        [ "$(ls -A)" = out.wav ] || { ls -A; exit 1; }
        [ "$(cat out.wav)" = old ]

        # The state's last bytes, written only as the files are moved into place, not fitting: the WAV that fits
        # is not moved either, and the old one stays.
        full_disk 4 # the 3 kB WAV fits, the 8 kB state does not
        if "${runner[@]}" --sample-rate 8000 --seconds 0.05 -o out.wav --save-state state.bin 2>../err.txt; then
            echo "accepted a state that did not fit"; exit 1
        fi
        [ "$(wc -l < ../err.txt)" -eq 1 ] && grep -q '^flis-render: .*state\.bin.*--save-state' ../err.txt || { cat ../err.txt; exit 1; }
        [ "$(ls -A)" = out.wav ] || { ls -A; exit 1; }
        [ "$(cat out.wav)" = old ]
        ;;
    killed)
        # A render killed part-way leaves its temporary behind; the next render into the folder clears it away.
        "$render" --seconds 3600 -o long.wav 2>/dev/null &
        pid=$!
        for _ in $(seq 300); do
            [ "$(find . -name '.flis-*.part' -size +100k | wc -l)" -eq 1 ] && break
            sleep 0.1
        done
        kill -9 $pid
        wait $pid 2>/dev/null || true
        [ "$(find . -name '.flis-*.part' | wc -l)" -eq 1 ] || { ls -lA; exit 1; }
        "$render" --seconds 1 -o out.wav
        [ "$(ls -A)" = out.wav ] || { ls -lA; exit 1; }
        ;;
    exports-long)
        # A recording that outlasts the 5-minute GULD: the timeline's MIDI covers the frames of its WAV, timed from
        # their start, and no track holds a note-off without its note-on. The render's own MIDI holds all of it,
        # on the grid from the first beat.
        "$render" --set guldmin=0 --sample-rate 8000 --seconds 330 --midi out.mid --guld-midi guld.mid --guld-wav guld.wav
        frames=$(sndfile-info guld.wav | sed -n 's/^Frames *: *\([0-9]*\).*/\1/p')
        [ "$frames" = 2399232 ] || { echo "$frames frames"; exit 1; }
        midicsv guld.mid > guld.csv
        midicsv out.mid > out.csv
        python3 - "$frames" <<'PY'
import sys
def notes(path, ticks):
    sounding, kicks = {}, []
    for line in open(path, encoding="latin-1"):
        f = [x.strip() for x in line.split(",")]
        if len(f) < 6 or f[2] not in ("Note_on_c", "Note_off_c"):
            continue
        tick, key, on = int(f[1]), (f[0], f[3], f[4]), f[2] == "Note_on_c" and int(f[5]) > 0
        assert tick <= ticks, f"{line.strip()} lies beyond the file's {ticks} ticks"
        assert on != bool(sounding.get(key)), f"{line.strip()}: {'struck again while sounding' if on else 'note-off without a note-on'}"
        sounding[key] = on
        if on and f[0] == "2":
            kicks.append(tick)
    assert not any(sounding.values()), "a note never ends"
    return kicks
kicks = notes("guld.csv", round(int(sys.argv[1]) * 124 * 960 / 60 / 8000))  # the WAV's length at 124 bpm
assert 618 <= len(kicks) <= 620, f"{len(kicks)} kicks in 299.9 s at 124 bpm"
assert kicks[0] < 960, f"the first kick at tick {kicks[0]}"
kicks = notes("out.csv", round(330 * 124 * 960 / 60))
assert kicks == list(range(0, 682 * 960, 960)), f"{len(kicks)} kicks, from tick {kicks[0]}"
PY
        ;;
    midi-long)
        # Twelve minutes of MIDI from the render: every bar of it, four kicks to a bar, on the beat.
        "$render" --sample-rate 8000 --seconds 720 --midi out.mid --report report.json
        [ "$(json report.json "['latencyRemoved']")" = "95" ]
        midicsv out.mid | grep -a '^2, [0-9]*, Note_on_c, 0, 36' | cut -d, -f2 | tr -d ' ' > kicks.txt
        seq 0 960 $((1487 * 960)) | cmp - kicks.txt
        ;;
    *)
        echo "unknown case $case_"; exit 2 ;;
esac
