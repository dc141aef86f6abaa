#!/bin/sh
# Sets everything up (missing Debian packages, the build) and runs the
# stand-in host's main job on its built-in defaults: the picture of the
# viewer's panel, and with a display the same demo in the host's window.
set -eu
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-packages.sh"
"$root/scripts/build.sh" build
mkdir -p "$root/out"
"$root/build/bin/standin" demo --out "$root/out/demo-panel.png" "$@"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$root/build/bin/standin" window --demo
fi
