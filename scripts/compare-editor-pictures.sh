#!/usr/bin/env bash
# Paints the editor's window at 100 %, 75 %, 50 % and 150 % with the editor benchmark (after
# the same 300 blocks of the demo, so the pictures do not depend on timing) and either saves
# the pictures as a reference or compares them with a reference saved from another build:
# every channel of every pixel must agree to within two levels of 255.
#
#   scripts/compare-editor-pictures.sh save <folder> [build folder]
#   scripts/compare-editor-pictures.sh compare <folder> [build folder]
#
# The build folder defaults to build/ and must hold bench/vandrell_bench. Needs ImageMagick.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() { echo "usage: $0 save|compare <picture folder> [build folder]" >&2; exit 2; }
[ $# -ge 2 ] || usage
mode="$1"; reference="$2"; build="${3:-$root/build}"
[ "$mode" = save ] || [ "$mode" = compare ] || usage

bench="$build/bench/vandrell_bench"
[ -x "$bench" ] || { echo "no benchmark at $bench: build first" >&2; exit 1; }
command -v compare >/dev/null || { echo "ImageMagick's compare is missing" >&2; exit 1; }

paint_into() {
    VANDRELL_EDITOR_PICTURES="$1" "$bench" --benchmark_filter='^Window(/|Fullscale)' --benchmark_min_time=0.01 >/dev/null 2>&1
}

if [ "$mode" = save ]; then
    mkdir -p "$reference"
    paint_into "$reference"
    ls "$reference"/window-*.png
    exit 0
fi

fresh="$(mktemp -d)"
trap 'rm -rf "$fresh"' EXIT
paint_into "$fresh"

status=0
for picture in "$reference"/window-*.png; do
    name="$(basename "$picture")"
    if [ ! -f "$fresh/$name" ]; then
        echo "$name: not painted"; status=1; continue
    fi
    # Peak absolute error over all channels, as a fraction of full scale (second figure).
    peak="$( (compare -metric PAE "$picture" "$fresh/$name" null: 2>&1 || true) | sed -n 's/.*(\(.*\)).*/\1/p')"
    levels="$(awk -v p="${peak:-1}" 'BEGIN { printf "%.1f", p * 255 }')"
    if awk -v l="$levels" 'BEGIN { exit !(l <= 2.0) }'; then
        echo "$name: same (largest difference $levels levels)"
    else
        echo "$name: DIFFERENT (largest difference $levels levels)"; status=1
    fi
done
exit $status
