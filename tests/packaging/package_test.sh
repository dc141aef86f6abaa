#!/bin/bash
# package_test.sh BUILD_DIR: builds the Debian package of a finished build
# with `cpack -G DEB` and checks it with dpkg-deb: its fields, that every
# library the program and the modules link is among its dependencies (which
# dpkg-shlibdeps computes), and its files. As root, when no standin package
# is installed already, it then installs the package with dpkg -i, uses the
# installed program, and removes it with dpkg -r, leaving nothing behind.
# Prints one line per failed check; exits 1 if any failed.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d /tmp/standin-package-XXXXXX)
installed_here=0
cleanup() {
    [ "$installed_here" -eq 1 ] && dpkg --purge standin >/dev/null 2>&1
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0

fail() {
    printf 'FAILED: %s\n' "$*"
    failures=$((failures + 1))
}

finish() {
    if [ "$failures" -ne 0 ]; then
        printf '%d checks failed\n' "$failures"
        exit 1
    fi
    printf '%s\n' "$@"
    exit 0
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
architecture=$(dpkg --print-architecture)
deb=$build/packages/standin_${version}_$architecture.deb
rm -f "$deb"
if ! log=$(cd "$build" && cpack -G DEB 2>&1) || [ ! -f "$deb" ]; then
    printf '%s\n' "$log"
    fail "cpack -G DEB made no $deb"
    finish
fi

# The fields.
field() { dpkg-deb --field "$deb" "$1"; }
for expected in "Package=standin" "Version=$version" "Architecture=$architecture" "Section=graphics"; do
    name=${expected%%=*}
    [ "$(field "$name")" = "${expected#*=}" ] || fail "$name is \"$(field "$name")\", expected \"${expected#*=}\""
done
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no long Description"

# The files: those of installed-files.txt under /usr, owned by root.
expected=$(sed 's|^|./usr/|' "$here/installed-files.txt")
contents=$(dpkg-deb --contents "$deb")
files=$(awk '$1 !~ /^d/ {print $NF}' <<<"$contents" | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "package files differ from installed-files.txt:
$(diff <(echo "$expected") <(echo "$files"))"
awk '$2 != "root/root" {print}' <<<"$contents" | grep -q . && fail "files not owned by root: $(awk '$2 != "root/root"' <<<"$contents")"

# Depends: the package of every library a packaged program or module links.
dpkg-deb -x "$deb" "$scratch/root"
depends=$(field Depends | tr ',' '\n' | sed -E 's/^ *([^ ]+).*/\1/')
needed=$(readelf -d "$scratch/root/usr/bin/standin" "$scratch"/root/usr/lib/standin/*.so |
    sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' | sort -u)
[ -n "$needed" ] || fail "the packaged files link no library"
for library in $needed; do
    path=$(ldconfig -p | awk -v name="$library" '$1 == name {print $NF; exit}')
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | sed -E 's/[:,].*//')
    [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | sed -E 's/[:,].*//')
    if [ -z "$owner" ]; then
        fail "no Debian package holds $library (linked by a packaged file)"
    elif ! grep -qx "$owner" <<<"$depends"; then
        fail "Depends lacks $owner, which holds $library: $(field Depends)"
    fi
done

summary="$(basename "$deb"): $(wc -l <<<"$files") files; Depends: $(field Depends)"
if [ "$(id -u)" -ne 0 ]; then
    finish "$summary" "dpkg -i and -r not tried: they need root"
fi
if dpkg-query -W -f='${Status}' standin 2>/dev/null | grep -q ' installed$'; then
    finish "$summary" "dpkg -i and -r not tried: a standin package is installed already"
fi

# Installed and removed cleanly.
if ! log=$(dpkg -i "$deb" 2>&1); then
    printf '%s\n' "$log"
    fail "dpkg -i $deb"
    finish
fi
installed_here=1
mkdir -p "$scratch/work"
out=$(cd "$scratch/work" && env -u STANDIN_MODULE_PATH PATH=/usr/bin:/bin standin --version 2>&1)
[ "$out" = "standin $version" ] || fail "installed standin --version: $out"
out=$(cd "$scratch/work" && env -u STANDIN_MODULE_PATH PATH=/usr/bin:/bin standin demo --out demo.png 2>&1) ||
    fail "installed standin demo: $out"
out=$(cd "$scratch/work" && env -u STANDIN_MODULE_PATH PATH=/usr/bin:/bin standin images demo.png 2>&1) ||
    fail "installed standin images: $out"
if ! log=$(dpkg -r standin 2>&1); then
    printf '%s\n' "$log"
    fail "dpkg -r standin"
fi
dpkg-query -W -f='${Status}' standin 2>/dev/null | grep -q ' installed$' && fail "standin still installed after dpkg -r"
while read -r path; do
    [ -e "/usr/$path" ] && fail "/usr/$path is left after dpkg -r"
done <"$here/installed-files.txt"
for folder in /usr/lib/standin /usr/share/doc/standin; do
    [ -e "$folder" ] && fail "$folder is left after dpkg -r"
done
# The package database as it was: -r keeps the package's entry until a purge.
dpkg --purge standin >/dev/null 2>&1 || fail "dpkg --purge standin"
installed_here=0
dpkg-query -W standin >/dev/null 2>&1 && dpkg-query -W -f='${Status}\n' standin | grep -qv 'not-installed' &&
    fail "standin is still known to dpkg after dpkg --purge"
finish "$summary" "installed with dpkg -i, used, and removed with dpkg -r"
