#!/usr/bin/env bash
# Sets up the machine, builds everything with tests and runs the whole suite; exits non-zero on any failure.
#   0. Every C++ file as .clang-format lays it out (tools/format.sh formats them).
#   1. Release build: unit and window tests, renderer tests, host-level checks (the LV2 in jalv and the standalone
#      app on a virtual display, both on a dummy JACK server).
#   2. The unit and window tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
#   3. The JUCE-free core's tests under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/setup.sh --tests

echo "== Formatting"
tools/format.sh --check

echo "== Release build and full suite"
tools/build.sh build/test -DCMAKE_BUILD_TYPE=Release -DFLIS_TESTS=ON -DFLIS_BENCHMARKS=ON
ctest --test-dir build/test --output-on-failure -j2

echo "== Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
tools/build.sh build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLIS_TESTS=ON -DFLIS_SANITIZE=address,undefined \
    -- flis_core_tests flis_processor_tests flis_ui_tests
ctest --test-dir build/asan -L "unit|ui" --output-on-failure -j2

echo "== Core tests under ThreadSanitizer"
tools/build.sh build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLIS_TESTS=ON -DFLIS_PLUGIN=OFF -DFLIS_SANITIZE=thread \
    -- flis_core_tests
ctest --test-dir build/tsan -L unit --output-on-failure -j2

echo "All tests passed."
