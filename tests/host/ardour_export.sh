#!/usr/bin/env bash
# Exports a session with the LV2 from a real DAW, headless (Ardour's Lua session tool on its dummy audio backend,
# no audio device, no display): a new 48 kHz session at 124 bpm with the plug-in on a MIDI track, set by a preset
# to play only its kick, straight and short, exported to WAV from the top, from 2.1 s, 2.25 s and 3 s. Every
# onset must sit on the session's beat grid, which shows that the plug-in follows the position the DAW gives it
# when an export starts anywhere in a bar. The DAW does not delay the host position by the plug-in's reported
# latency, so the kick may sound that late in the file; each take is held to one of the two grids, never a mix.
# Before the exports: the plug-in inserted into the stopped session, and the saved session opened anew, stopped,
# must be silent (below -90 dBFS on the track's meter), and the opened session audible once it rolls. The DAW must
# offer the plug-in's eighteen audio outputs (the mix and a pair per lane) and its MIDI output.
# usage: ardour_export.sh <artefacts dir>
set -euo pipefail
artefacts=$(cd "$1" && pwd)
lua_session=ardour7-lua
export_tool=ardour7-export
uri=http://brusverk.se/plugins/flis
preset="FLIS test: kick only"
bpm=124
seconds=3
starts=(0 2.1 2.25 3.0)
here=$(cd "$(dirname "$0")" && pwd)

for tool in "$lua_session" "$export_tool"; do
    command -v "$tool" >/dev/null || { echo "no $tool (Debian package ardour)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Ardour keeps its configuration, plug-in cache and export presets under these; the user's own stay untouched.
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
# Only the built bundle and the test's preset: never the user's ~/.lv2 nor the system's plug-ins.
export LV2_PATH="$artefacts/LV2:$work/lv2"

# Only the kick, straight and short, set by a preset that holds the plug-in's state.
mkdir -p "$work/export"
"$here/kick_preset.py" "$work/lv2/flis-test-kick.lv2" "$uri" "$preset"

# Ardour 7.3's headless tools now and then abort with a heap corruption while tearing down (an export or a closed
# session), with or without this plug-in in the session: such a run is tried again, a few times at most.
# usage: attempt <log> <command>...: the command's exit status, after up to 5 tries.
attempt() {
    local log=$1 try status
    shift
    for try in 1 2 3 4 5; do
        status=0
        timeout 60 "$@" >"$log" 2>&1 || status=$?
        [ "$status" -eq 0 ] && return 0
        grep -qE "double free|corruption|invalid (pointer|next size|size)" "$log" || return "$status"
        echo "Ardour aborted at teardown; trying again ($try)"
    done
    return "$status"
}

status=0
attempt "$work/setup.log" bash -c 'rm -rf "$1" && exec "${@:2}"' - "$work/session" \
    "$lua_session" "$here/ardour_export.lua" "$work/session" "$uri" "$preset" "$bpm" || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^done$' "$work/setup.log"; then
    echo "the headless session was not made (exit $status)"
    cat "$work/setup.log"
    exit 1
fi
cp "$work/session/flis.ardour" "$work/flis.ardour.saved"

# usage: quieter_than <what> <peak in dB> <limit in dB>: fails the test unless the peak lies below the limit.
quieter_than() {
    python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$2" "$3" \
        || { echo "$1: the track peaked at $2 dBFS, not below $3"; exit 1; }
}
# The DAW sees the plug-in's lane outputs (stereo each, after the mix) and its MIDI output.
outputs=$(sed -n 's/^outputs=//p' "$work/setup.log")
echo "the DAW offers the plug-in's outputs: $outputs"
[ "$outputs" = "18 audio, 1 midi" ] || { echo "expected the mix, eight lane pairs and a MIDI output"; exit 1; }

inserted=$(sed -n 's/^inserted_stopped_peak=//p' "$work/setup.log")
echo "inserted into the stopped session: peak $inserted dBFS"
quieter_than "inserted while stopped" "$inserted" -90

# A copy of the saved session, opened as a user reopens a project; the exports below use the original.
status=0
attempt "$work/reopen.log" bash -c 'rm -rf "$1" && cp -r "$2" "$1" && exec "${@:3}"' - "$work/reopened" \
    "$work/session" "$lua_session" "$here/ardour_reopen.lua" "$work/reopened" || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^done$' "$work/reopen.log"; then
    echo "the saved session was not opened (exit $status)"
    cat "$work/reopen.log"
    exit 1
fi
opened=$(sed -n 's/^opened_stopped_peak=//p' "$work/reopen.log")
rolling=$(sed -n 's/^rolling_peak=//p' "$work/reopen.log")
echo "the saved session opened: peak $opened dBFS stopped, $rolling dBFS rolling"
quieter_than "opened while stopped" "$opened" -90
quieter_than "rolling (the kick must be heard)" -40 "$rolling"

# One export per start, of the session's range: the saved session with that range, loaded anew by Ardour's export
# tool (dummy backend), which restores the plug-in from the state Ardour saved.
for start in "${starts[@]}"; do
    first=$(python3 -c "print(round($start * 48000))")
    python3 - "$work/flis.ardour.saved" "$work/session/flis.ardour" "$first" "$seconds" <<'PY'
import sys
saved, session, first, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
per_sample = 282240000 // 48000  # Ardour's superclock ticks per sample at 48 kHz
text = open(saved).read()
assert text.count("<Locations/>") == 1, "the saved session already has locations"
location = '<Location id="900001" name="session" start="a%d" end="a%d" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>'
span = (first * per_sample, (first + round(seconds * 48000)) * per_sample)
open(session, "w").write(text.replace("<Locations/>", "<Locations>" + location % span + "</Locations>"))
PY
    status=0
    attempt "$work/export-$first.log" "$export_tool" -b 32 -o "$work/export/start-$first.wav" "$work/session" flis \
        || status=$?
    if [ "$status" -ne 0 ] || [ ! -s "$work/export/start-$first.wav" ]; then
        echo "the export from $start s failed (exit $status)"
        cat "$work/export-$first.log"
        exit 1
    fi
done
latency=$(sed -n 's/^latency=//p' "$work/setup.log")

python3 - "$work/export" "$bpm" "$seconds" "$latency" "${starts[@]}" <<'PY' || { echo "the kick is off the session's beat grid"; exit 1; }
import array, sys, wave
folder, bpm, seconds, latency = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
rate = 48000
beat = rate * 60 / bpm               # samples from one beat to the next; beat 0 at session time 0
sixteenth, tolerance = beat / 4, rate / 1000
print("the plug-in reports %d samples (%.2f ms) of latency" % (latency, latency * 1000 / rate))

def onsets(path):
    """The first sample over -40 dBFS after at least 50 ms under it, in samples from the file's start."""
    with wave.open(path) as w:
        assert w.getframerate() == rate and w.getsampwidth() == 4, "not 32-bit WAV at 48 kHz"
        channels, frames = w.getnchannels(), w.getnframes()
        samples = array.array("i", w.readframes(frames))
    threshold, quiet = 0.01 * 2**31, rate // 20
    found, last_loud = [], -quiet - 1
    for i in range(frames):
        if max(abs(samples[i * channels + c]) for c in range(channels)) > threshold:
            if i - last_loud > quiet:
                found.append(i)
            last_loud = i
    return found, frames

failed, late_grid_used = False, False
for start in sys.argv[5:]:
    first = round(float(start) * rate)
    found, frames = onsets("%s/start-%d.wav" % (folder, first))
    if frames != round(seconds * rate):
        print("start %s s: %d frames exported, not %d" % (start, frames, round(seconds * rate)))
        failed = True
        continue
    times = [first + i for i in found]  # session time in samples
    # Each onset against its nearest beat, on the grid itself and on the grid delayed by the reported latency.
    on_grid = [t - round(t / beat) * beat for t in times]
    late = [t - latency - round((t - latency) / beat) * beat for t in times]
    worst = lambda offsets: max(offsets, key=abs) if offsets else 0.0
    if times and abs(worst(on_grid)) <= tolerance:
        grid_delay = 0
    elif times and abs(worst(late)) <= tolerance:
        grid_delay, late_grid_used = latency, True
    else:
        grid_delay = None
    # Every beat of the take sounds, but one within a sixteenth of the start (the plug-in schedules from the next
    # sixteenth after the transport starts) and one too close to the end for its onset to be in the file.
    heard = {round((t - (grid_delay or 0)) / beat) for t in times}
    due = [k for k in range(int(first // beat), int((first + frames) // beat) + 1)
           if first + sixteenth <= k * beat and k * beat + latency + rate // 100 < first + frames]
    missing = [k for k in due if k not in heard]
    print("start %s s: %d onsets, worst offset from the beat %+.3f ms (%+.3f ms after the reported latency)%s"
          % (start, len(times), worst(on_grid) * 1000 / rate, worst(late) * 1000 / rate,
             ", beats missing: %s" % missing if missing else ""))
    if grid_delay is None or missing or len(heard) != len(times):
        failed = True
if late_grid_used:
    print("note: the host did not compensate the plug-in's latency; the kick sounds that late in the export")
sys.exit(1 if failed else 0)
PY
echo "export grid ok"
