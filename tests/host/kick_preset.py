#!/usr/bin/env python3
"""Writes an LV2 preset bundle that makes the plug-in play only its kick, straight and short: no swing, no Arc, no
vinyl, no drift of its pattern, lanes 1 to 7 muted. Hosts load it as they load a saved project: the preset holds
the plug-in's state (the framework's base 64 of its binary wrapper around the XML of the parameters), so it
reaches the plug-in even through hosts that pass on no parameter changes.

usage: kick_preset.py <bundle folder> <plug-in uri> <label>
"""
import os
import struct
import sys

SETTINGS = {"svang": 0, "skiva": 0, "bage": 0, "l0_drift": 0, "k_langd": 0,
            **{"l%d_tyst" % lane: 1 for lane in range(1, 8)}}
# The framework's own base 64: the byte count, a dot, then the bits six at a time from the lowest.
ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def state_string():
    xml = "<FLIS>" + "".join('<PARAM id="%s" value="%g"/>' % item for item in SETTINGS.items()) + "</FLIS>"
    text = xml.encode() + b"\0"
    block = struct.pack("<II", 0x21324356, len(text)) + text
    bits = int.from_bytes(block, "little")
    return "%d." % len(block) + "".join(ALPHABET[(bits >> (6 * i)) & 63] for i in range((len(block) * 8 + 5) // 6))


def main():
    folder, uri, label = sys.argv[1:4]
    os.makedirs(folder, exist_ok=True)
    prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n")
    with open(os.path.join(folder, "manifest.ttl"), "w") as f:
        f.write(prefixes + "<state.ttl> a pset:Preset ; lv2:appliesTo <%s> ; rdfs:seeAlso <state.ttl> .\n" % uri)
    with open(os.path.join(folder, "state.ttl"), "w") as f:
        f.write(prefixes + "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                '<> a pset:Preset ; lv2:appliesTo <%s> ; rdfs:label "%s" ;\n    state:state [ <%s:StateString> "%s" ] .\n'
                % (uri, label, uri, state_string()))


if __name__ == "__main__":
    main()
