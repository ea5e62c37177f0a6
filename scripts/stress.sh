#!/usr/bin/env bash
# Runs the thread stress program of a build (build/ by default) for about 20 seconds, or the
# seconds given: audio under the callback lock, a host thread automating, saving, loading and
# re-preparing, the message thread opening and closing the editor. Prints the audio thread's
# longest wait for the callback lock and its longest block. In a ThreadSanitizer build any
# report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-20}"

program="$build/tests/vandrell-thread-stress"
if [ ! -x "$program" ]; then
    echo "stress.sh: no stress program in $build (build it first)" >&2
    exit 2
fi

# shellcheck source=scripts/tsan-env.sh
. "$root/scripts/tsan-env.sh"

run=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    run=(xvfb-run -a -s "-screen 0 1600x1200x24 -noreset")
fi

"${run[@]}" "$program" --seconds "$seconds"
