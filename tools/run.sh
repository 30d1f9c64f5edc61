#!/usr/bin/env bash
# Sets up the machine, builds FLIS (Release) and renders a one-minute demo into out/.
#   --standalone   start the standalone app instead of rendering
#   --install      also copy the VST3 and LV2 bundles into ~/.vst3 and ~/.lv2
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

standalone=0
install=0
for arg in "$@"; do
    case $arg in
        --standalone) standalone=1 ;;
        --install) install=1 ;;
        *) echo "usage: tools/run.sh [--standalone] [--install]" >&2; exit 2 ;;
    esac
done

tools/setup.sh
tools/build.sh build/release -DCMAKE_BUILD_TYPE=Release -- FLIS_All flis-render flis-chop kretsen-write flis-snapshot
artefacts=build/release/FLIS_artefacts/Release

if [ $install -eq 1 ]; then
    mkdir -p ~/.vst3 ~/.lv2
    rm -rf ~/.vst3/FLIS.vst3 ~/.lv2/FLIS.lv2
    cp -r "$artefacts/VST3/FLIS.vst3" ~/.vst3/
    cp -r "$artefacts/LV2/FLIS.lv2" ~/.lv2/
    echo "Installed ~/.vst3/FLIS.vst3 and ~/.lv2/FLIS.lv2"
fi

if [ $standalone -eq 1 ]; then
    exec "$artefacts/Standalone/FLIS"
fi

mkdir -p out
started=$(date +%s%N)
build/release/flis-render --seconds 60 -o out/flis-demo.wav --report out/flis-demo.json
elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
printf 'Rendered one minute of FLIS to %s in %d.%03d s (report: %s)\n' \
    "$root/out/flis-demo.wav" $((elapsed / 1000)) $((elapsed % 1000)) "$root/out/flis-demo.json"
