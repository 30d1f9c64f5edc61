#!/usr/bin/env bash
# flis-snapshot draws the window in both languages and with the workshop or the about card open, and refuses
# bad arguments.
# usage: snapshot_cli.sh <flis-snapshot>
set -euo pipefail
snapshot=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"

size() { python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(24); assert d[:8]==b'\x89PNG\r\n\x1a\n'; print(*struct.unpack('>II', d[16:24]))" "$1"; }

xvfb-run -a "$snapshot" -o "$work/sv.png" --bars 2
xvfb-run -a "$snapshot" -o "$work/en.png" --lang en --width 750 --bars 2
xvfb-run -a "$snapshot" -o "$work/ws.png" --workshop 2 --bars 2
xvfb-run -a "$snapshot" -o "$work/about.png" --about --lang en --bars 2
xvfb-run -a "$snapshot" -o "$work/app.png" --standalone --width 750 --bars 2
[ "$(size "$work/sv.png")" = "1000 640" ] || { echo "sv: $(size "$work/sv.png")"; exit 1; }
[ "$(size "$work/app.png")" = "750 507" ] || { echo "app: $(size "$work/app.png")"; exit 1; }
[ "$(size "$work/en.png")" = "750 480" ] || { echo "en: $(size "$work/en.png")"; exit 1; }
for a in en ws about; do
    cmp -s "$work/sv.png" "$work/$a.png" && { echo "$a looks like the plain Swedish window"; exit 1; }
done

for bad in "--width 100" "--lang fi" "--workshop 9" "--workshop 0" "--workshop x" "--frobnicate"; do
    # shellcheck disable=SC2086
    if xvfb-run -a "$snapshot" -o "$work/bad.png" $bad 2>/dev/null; then echo "accepted: $bad"; exit 1; fi
done
[ ! -e "$work/bad.png" ] || { echo "wrote a picture for bad arguments"; exit 1; }
echo "snapshot ok"
