#!/usr/bin/env bash
# The built bundles as hosts see them: lilv's view of the LV2, a Turtle validation that may find nothing beyond
# what the framework always writes, and the VST3 and standalone binaries.
# usage: lv2_metadata.sh <artefacts dir> <known-errors file>
set -euo pipefail
artefacts=$1
known=$2
uri=http://brusverk.se/plugins/flis
bundle=$artefacts/LV2/FLIS.lv2

export LV2_PATH="$artefacts/LV2:/usr/lib/lv2"
info=$(lv2info "$uri")
grep -q 'Class: *Instrument Plugin' <<<"$info" || { echo "not an instrument"; echo "$info" | head; exit 1; }
outputs=$(grep -A2 'Port [0-9]*:' <<<"$info" | grep -c 'lv2core#AudioPort' || true)
[ "$outputs" -eq 18 ] || { echo "expected 18 audio ports (the mix and eight lanes), found $outputs"; exit 1; }
grep -q 'lv2core#InputPort' <<<"$(grep -A3 'audio_out' <<<"$info")" && { echo "an audio input port"; exit 1; }
# The mix on the first two, always there; each lane's pair a group of its own that a host may leave unconnected.
python3 - "$bundle/dsp.ttl" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
ports = re.findall(r'lv2:symbol "audio_out_([0-9]+)" ;\n\t\tlv2:name "[^"]*" ;\n\t\tpg:group plug:output_group_([0-9]+) ;\n([^]]*?)\t\]', text)
optional = {int(n): "connectionOptional" in rest for n, group, rest in ports}
groups = {int(n): int(group) for n, group, rest in ports}
names = dict((int(g), name) for g, name in re.findall(r'plug:output_group_([0-9]+)\n(?:.*\n)*?\tlv2:name "([^"]*)"', text))
lanes = ["KICK", "BAS", "KLICK", "TICK", "RÖST", "TON", "LUFT", "SPÖKE"]
want_optional = {n: n > 2 for n in range(1, 19)}
want_groups = {n: (n + 1) // 2 for n in range(1, 19)}
want_names = {1: "Output", **{k + 2: lane for k, lane in enumerate(lanes)}}
if optional != want_optional or groups != want_groups or {g: names.get(g) for g in want_names} != want_names:
    sys.exit("audio outputs: optional %s, groups %s, names %s" % (optional, groups, names))
EOF
# The notes go out through the plug-in's event output (lv2info lists the port; its Turtle says what it carries).
grep -B3 'Symbol: *out$' <<<"$info" | grep -q 'atom#AtomPort' || { echo "no event output"; exit 1; }
grep -Pzo 'a lv2:OutputPort , atom:AtomPort ;\n[^]]*midi:MidiEvent[^]]*lv2:symbol "out"' "$bundle/dsp.ttl" >/dev/null \
    || { echo "no MIDI on the event output"; exit 1; }

# The maker's address is a mailto URI, not a name that resolves against the bundle.
grep -q 'foaf:mbox <mailto:[^>@]*@[^>]*>' "$bundle/dsp.ttl" || { echo "no mailto address"; grep mbox "$bundle"/*.ttl; exit 1; }

parameters=$(grep -c 'a lv2:Parameter' "$bundle/dsp.ttl")
[ "$parameters" -eq 127 ] || { echo "expected 127 parameters, found $parameters"; exit 1; }
for id in tonart k_driv l0_niva l7_lada midiut; do
    grep -q "^plug:$id\$" "$bundle/dsp.ttl" || { echo "no parameter $id"; exit 1; }
done

# The factory presets as hosts list them: 64, every one named, each once. lilv hands them over in no fixed order;
# in the bundle preset NN is program NN - 1, in a bank named by its category.
presets=$(sed -n '/^\tPresets:/,/^$/p' <<<"$info" | sed '1d; /^$/d')
count=$(grep -c '' <<<"$presets" || true)
unnamed=$(grep -c '^[[:space:]]*$' <<<"$presets" || true)
distinct=$(sed 's/^[[:space:]]*//' <<<"$presets" | sort -u | grep -c . || true)
[ "$count" -eq 64 ] && [ "$unnamed" -eq 0 ] && [ "$distinct" -eq 64 ] \
    || { echo "expected 64 named presets, found $count ($unnamed unnamed, $distinct distinct)"; exit 1; }
for name in "SNETT: Fuktig Källare" "SNETT: Kvart I Sex" "GJUTERIET: Varvsporten"; do
    grep -qx "[[:space:]]*$name" <<<"$presets" || { echo "no preset $name"; exit 1; }
done
python3 - "$bundle/manifest.ttl" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
presets = re.findall(r':preset([0-9]+)>\n\ta pset:Preset ;\n.*\n\tpset:bank <[^>]*:bank([0-9])> ;\n\trdfs:label "([^"]*)" ;\n'
                     r'.*:Program> "([0-9]+)"', text)
banks = dict(re.findall(r':bank([0-9])>\n\ta pset:Bank ;\n\trdfs:label "([^"]*)"', text))
order = [int(p[0]) for p in presets]
wrong = [p for p in presets if int(p[3]) != int(p[0]) - 1 or p[2].split(": ")[0] != banks.get(p[1])]
if len(presets) != 64 or order != list(range(1, 65)) or len(banks) != 8 or wrong:
    sys.exit("presets in the bundle: %d, banks %d, mismatched %s" % (len(presets), len(banks), wrong[:3]))
EOF

# Every kind of complaint must be one the framework's own Turtle always causes. Validated against the standard LV2
# vocabularies that lv2-dev installs, nothing else: other plug-ins installed beside them bring mistakes of their own.
schemas=$(dpkg -L lv2-dev | grep '\.ttl$')
found=$(sord_validate $schemas "$bundle"/*.ttl 2>&1 | grep '^error:' | sed "s|$uri|PLUGIN|g" | sort -u || true)
unknown=$(comm -23 <(echo "$found" | sed '/^$/d') <(grep -v '^#' "$known" | sort -u))
if [ -n "$unknown" ]; then
    echo "sord_validate found problems beyond the framework's:"; echo "$unknown"; exit 1
fi

vst3=$artefacts/VST3/FLIS.vst3/Contents/x86_64-linux/FLIS.so
symbols=$(nm -D --defined-only "$vst3")
grep -q ' GetPluginFactory$' <<<"$symbols" || { echo "VST3 without a factory"; exit 1; }
strings "$vst3" | grep -x 'Instrument|Drum' >/dev/null || { echo "VST3 not among the drum instruments"; exit 1; }
[ -x "$artefacts/Standalone/FLIS" ] || { echo "no standalone app"; exit 1; }
echo "metadata ok"
