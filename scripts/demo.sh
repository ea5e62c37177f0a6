#!/usr/bin/env bash
# From nothing to a ducked demo: installs the dependencies, builds the plug-in and the host,
# then renders the built-in demo through the built VST3 bundle.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"

bundle="$root/build/Vandrell_artefacts/Release/VST3/Vandrell.vst3"
"$root/build/tools/vandrell-host" demo "$bundle" "$root/build/demo"
