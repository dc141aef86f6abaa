#!/bin/sh
# Sets everything up (missing Debian packages, the build) and runs the
# stand-in host's main job on its built-in defaults: the picture of the
# viewer's panel (the arguments go to `standin demo`), and with an X11
# display the same demo in the host's window.
set -eu
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-packages.sh"
"$root/scripts/build.sh" build
mkdir -p "$root/out"
"$root/build/bin/standin" demo --out "$root/out/demo-panel.png" "$@"
if [ -n "${DISPLAY:-}" ]; then
    exec "$root/build/bin/standin" window --demo
fi
# The picture is the main job and it is done; the window is extra.
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: the picture is in out/demo-panel.png; the window needs X11 (or XWayland with DISPLAY set)," \
        "and only WAYLAND_DISPLAY is set" >&2
fi
