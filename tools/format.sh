#!/usr/bin/env bash
# The code's layout, as .clang-format writes it. With --check: lists the files that differ from it and fails;
# without: rewrites them in place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    if ! clang-format --dry-run --Werror "${files[@]}" 2>"$log"; then
        grep -o '^[^:]*:[0-9]*:[0-9]*: error' "$log" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
        echo "Run tools/format.sh to format them."
        exit 1
    fi
    echo "Formatting: all ${#files[@]} files as .clang-format has them."
else
    clang-format -i "${files[@]}"
fi
