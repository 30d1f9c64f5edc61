#!/usr/bin/env python3
"""Orders and groups the LV2 bundle's factory presets.

The framework writes one preset per program, named by the program ("CATEGORY: Name"), at <plug-in>:preset1 to
:preset64. A host that lists presets in the order of their URIs as text would put preset10 before preset2: the
numbers are padded to one width, so that this order is the programs' order. Each preset also joins a pset:Bank
named by its category, for the hosts that show presets by bank. Runs after the framework has written
manifest.ttl; a file already mended is left as it is.

usage: lv2_presets.py <bundle>/manifest.ttl
"""
import re
import sys

PRESET = re.compile(r"^<(?P<plugin>[^>]*):preset(?P<number>[0-9]+)>\n\ta pset:Preset ;\n", re.MULTILINE)
LABEL = re.compile(r'\trdfs:label "(?P<category>[^":]*): [^"]*" ;\n')


def main():
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        text = f.read()

    blocks = text.split("\n\n")
    presets = [i for i, block in enumerate(blocks) if PRESET.match(block)]
    if not presets or any("pset:bank" in blocks[i] for i in presets):
        return
    width = len(str(len(presets)))

    banks = []  # category names, in the order the presets first name them
    for i in presets:
        preset = PRESET.match(blocks[i])
        label = LABEL.search(blocks[i])
        plugin = preset.group("plugin")
        head = "<%s:preset%s>\n\ta pset:Preset ;\n" % (plugin, preset.group("number").zfill(width))
        block = head + blocks[i][preset.end():]
        if label:
            category = label.group("category")
            if category not in banks:
                banks.append(category)
            bank = "\tpset:bank <%s:bank%d> ;\n" % (plugin, banks.index(category) + 1)
            block = block.replace(label.group(0), bank + label.group(0))
        blocks[i] = block

    plugin = PRESET.match(blocks[presets[0]]).group("plugin")
    for number, category in enumerate(banks, 1):
        blocks.insert(presets[-1] + number, '<%s:bank%d>\n\ta pset:Bank ;\n\trdfs:label "%s" .' % (plugin, number, category))

    with open(path, "w", encoding="utf-8") as f:
        f.write("\n\n".join(blocks))


if __name__ == "__main__":
    main()
