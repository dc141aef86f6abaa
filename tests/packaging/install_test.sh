#!/bin/bash
# install_test.sh BUILD_DIR FIXTURE_DIR: installs the build into a temporary
# prefix and uses the installed program from there, as a user would: from
# another folder, with the build folder on no path, so that it can only find
# the modules it was installed with. Checks the installed files, --version,
# `demo` and `images`, where modules are looked for (STANDIN_MODULE_PATH,
# --module, the program's own folder), the desktop entry, the icon and the
# bash completion. Prints one line per failed check; exits 1 if any failed.
set -u
build=$(cd "$1" && pwd)
fixtures=$(cd "$2" && pwd)
scratch=$(mktemp -d /tmp/standin-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
failures=0

fail() {
    printf 'FAILED: %s\n' "$*"
    failures=$((failures + 1))
}

# expect STATUS PATTERN COMMAND...: runs the command in the scratch folder and
# checks its exit status and that its output (stdout and stderr) matches the
# extended regular expression PATTERN.
expect() {
    local status=$1 pattern=$2 out got
    shift 2
    out=$(cd "$scratch/work" && "$@" 2>&1)
    got=$?
    if [ "$got" -ne "$status" ] || ! grep -Eq -- "$pattern" <<<"$out"; then
        fail "$* exited $got (expected $status) with output not matching /$pattern/:"
        printf '%s\n' "$out" | sed 's/^/    /'
    fi
}

if ! out=$(cmake --install "$build" --prefix "$prefix" 2>&1); then
    printf '%s\n' "$out"
    fail "cmake --install $build --prefix $prefix"
    exit 1
fi
mkdir -p "$scratch/work"
# The environment of a user: the installed program on PATH, no library path,
# and no module path unless a check sets one.
export PATH="$prefix/bin:/usr/local/bin:/usr/bin:/bin"
unset LD_LIBRARY_PATH STANDIN_MODULE_PATH

# What is installed: exactly the files of installed-files.txt (no test
# program, library or benchmark comes along).
expected=$(cat "$(dirname "$0")/installed-files.txt")
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files differ from installed-files.txt:
$(diff <(echo "$expected") <(echo "$installed"))"
[ -x "$prefix/bin/standin" ] || fail "bin/standin is not executable"
if readelf -d "$prefix/bin/standin" "$prefix"/lib/standin/*.so | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "an installed file keeps a library path into the build folder"
fi

# One version: the program's, the modules' and the project's.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
expect 0 "^standin $version\$" standin --version
for module in tonescope shotkeep; do
    grep -aqF "standin version $version" "$prefix/lib/standin/$module.so" ||
        fail "$module.so does not carry version $version"
done

# The main job and an image, from the installed modules alone.
expect 0 'High: ' standin demo --out "$scratch/work/demo.png"
[ -s "$scratch/work/demo.png" ] || fail "standin demo wrote no picture"
expect 0 'demo-panel.png' standin images "$prefix/share/doc/standin/docs/demo-panel.png"
cp "$prefix/share/doc/standin/docs/demo-panel.png" "$scratch/work/image.png"
expect 0 'High: ' standin view image.png --out view.png

# Where modules are found. A folder of STANDIN_MODULE_PATH comes first, past
# empty entries and missing folders; --module still wins; a module path
# without the module falls back to the installed ones.
bad=$scratch/bad-modules
mkdir -p "$bad" "$scratch/empty"
cp "$fixtures/fake_badsync.so" "$bad/tonescope.so"
expect 1 "view: $bad/tonescope.so: sync code" env STANDIN_MODULE_PATH="::$scratch/missing:$bad:" standin view image.png
expect 0 'High: ' env STANDIN_MODULE_PATH="$bad" standin view image.png --module "$prefix/lib/standin/tonescope.so"
expect 0 'High: ' env STANDIN_MODULE_PATH="$scratch/empty" standin view image.png
# A program run through a link finds the modules beside its real location;
# a copy with no modules near it names where it looked.
mkdir -p "$scratch/link" "$scratch/lonely/bin" "$scratch/partial"
ln -s "$prefix/bin/standin" "$scratch/link/standin"
expect 0 'High: ' "$scratch/link/standin" view image.png
cp "$prefix/bin/standin" "$scratch/lonely/bin/"
expect 1 "view: $scratch/lonely/bin/tonescope.so: no such file" "$scratch/lonely/bin/standin" view image.png
cp -r "$prefix/bin" "$prefix/lib" "$scratch/partial/"
rm "$scratch/partial/lib/standin/tonescope.so"
expect 1 "view: $scratch/partial/lib/standin/tonescope.so: no such file" "$scratch/partial/bin/standin" view image.png

# The desktop entry: valid, opens the window on the files given, for every
# format the program reads.
entry=$prefix/share/applications/standin.desktop
expect 0 '' desktop-file-validate "$entry"
grep -qx 'Exec=standin window %F' "$entry" || fail "desktop entry: Exec is not \"standin window %F\""
for type in image/x-exr image/vnd.radiance image/x-hdr image/tiff image/png image/jpeg; do
    grep -q "^MimeType=.*$type;" "$entry" || fail "desktop entry: MimeType lacks $type"
done
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "desktop entry: no icon $icon.svg"
expect 0 '' xmllint --noout "$prefix/share/icons/hicolor/scalable/apps/standin.svg"

# Bash completion. complete_words WORDS...: what the completion offers for
# the last word, sorted, one per line.
files=$scratch/completion
mkdir -p "$files/shots/nested" "$files/my shots"
touch "$files/"{a.exr,b.HDR,c.tif,d.png,e.jpeg,notes.txt,mod.so,play.session,"with space.png"}
complete_words() {
    (cd "$files" && bash -c '
        source "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _standin
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' - "$prefix/share/bash-completion/completions/standin" "$@")
}
# expect_completion "WORDS" EXPECTED: completes the last of WORDS (split at
# spaces; a trailing space starts an empty word); EXPECTED lists the offers,
# sorted, joined by "|".
expect_completion() {
    local expected=$2 got
    local -a words
    read -ra words <<<"$1"
    [[ $1 == *" " ]] && words+=("")
    got=$(complete_words "${words[@]}" | paste -sd '|')
    [ "$got" = "$expected" ] || fail "completion of \"$1\": got \"$got\", expected \"$expected\""
}
expect_completion "standin v" "view"
expect_completion "standin --v" "--version"
expect_completion "standin help r" "render|run"
expect_completion "standin view --ch" "--channel"
expect_completion "standin view --channel " "b|bw|g|r"
expect_completion "standin render --" "--fixed|--frames|--help|--module|--save|--size"
expect_completion "standin demo " "--help|--out|--size"
expect_completion "standin images --m" "--max-pixels|--memory-budget"
expect_completion "standin modules " "mod.so|my shots|shots"
expect_completion "standin view --module " "mod.so|my shots|shots"
expect_completion "standin demo --out " "d.png|my shots|shots|with space.png"
expect_completion "standin render --save " "my shots|shots"
expect_completion "standin render --save shots/" "shots/nested"
expect_completion "standin run p" "play.session"
expect_completion "standin view -- -" ""
expect_completion "standin window " "a.exr|b.HDR|c.tif|d.png|e.jpeg|my shots|shots|with space.png"

# The completion knows every command and option the program's help names:
# a command is a line "  standin NAME", an option an --word at the start of a
# line or in [brackets].
help_options() {
    local text
    text=$(cat)
    {
        grep -oE '\[--[a-z][a-z-]*' <<<"$text" | tr -d '['
        sed -nE 's/^[[:space:]]*(--[a-z][a-z-]*).*/\1/p' <<<"$text"
    } | sort -u
}
commands=$(standin --help | sed -nE 's/^  standin ([a-z]+).*/\1/p')
[ -n "$commands" ] || fail "standin --help lists no commands"
for command in $commands; do
    [ "$(complete_words standin "$command")" = "$command" ] || fail "completion does not know the command $command"
    [ "$command" = help ] && continue
    offered=$(complete_words standin "$command" --)
    # `standin help COMMAND` when it is that command's own help.
    own=$(standin help "$command" 2>/dev/null)
    [ "$own" = "$(standin --help)" ] && own=""
    named=$( (standin --help | grep -E "^  standin $command( |\$)"; echo "$own") | help_options)
    for option in $named; do
        grep -qx -- "$option" <<<"$offered" || fail "completion of \"standin $command --\" lacks $option"
    done
done

if [ "$failures" -ne 0 ]; then
    printf '%d checks failed\n' "$failures"
    exit 1
fi
echo "installed into a temporary prefix and used from there: every check passed"
