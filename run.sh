#!/bin/sh
# Sets everything up (missing Debian packages, the build) and runs the
# stand-in host's main job on its built-in defaults.
set -eu
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-packages.sh"
"$root/scripts/build.sh" build
mkdir -p "$root/out"
exec "$root/build/bin/standin" demo --out "$root/out/demo-panel.png" "$@"
