#!/usr/bin/env python3
"""Gives the scale points of the LV2 bundle's parameters their parameters' own values.

The framework writes a choice parameter's scale points with normalised values (0..1) while the parameter's range,
and every value a host sends, runs from lv2:minimum to lv2:maximum (0..11 for the key), so generic controls and
automation lanes would name the wrong values. Runs after the framework has written dsp.ttl; a file already mended
is left as it is.

usage: lv2_scale_points.py <bundle>/dsp.ttl
"""
import re
import sys

NUMBER = r"(-?[0-9.eE+-]+)"


def mend(block):
    if "a lv2:Parameter" not in block or "lv2:scalePoint" not in block:
        return block
    low = re.search(r"lv2:minimum " + NUMBER, block)
    high = re.search(r"lv2:maximum " + NUMBER, block)
    if not low or not high:
        return block
    low, high = float(low.group(1)), float(high.group(1))
    values = [float(v) for v in re.findall(r"rdf:value " + NUMBER, block)]
    if high - low <= 1.0 and low == 0.0 or any(v < 0.0 or v > 1.0 for v in values):
        return block  # a range the normalised values already match, or mended before

    def plain(match):
        value = low + float(match.group(1)) * (high - low)
        return "rdf:value %s" % (str(round(value)) if low.is_integer() and high.is_integer() else repr(value))

    return re.sub(r"rdf:value " + NUMBER, plain, block)


def main():
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    mended = "\n\n".join(mend(block) for block in text.split("\n\n"))
    if mended != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(mended)


if __name__ == "__main__":
    main()
