#!/bin/sh
# Builds and runs the whole test suite twice: a normal build, and one under
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails;
# then fuzzes the image decoders and session scripts (scripts/fuzz.sh).
# In each build ctest runs every test as its own process, then every test
# program runs once as a whole, so no test depends on running alone. The
# normal build is also packaged for Debian, installed and removed.
# Warnings are errors, and so is a source that clang-format-14 would change.
# Each stage is a function below; `main` lists them.
# A stage prints a line or two when it passes and its whole log when it fails.
set -eu
root=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)

stage() {
    printf '\n==== %s\n' "$*"
}

# quietly COMMAND...: runs the command with its output kept in a log, shown
# only when it fails.
quietly() {
    log=$(mktemp)
    if "$@" >"$log" 2>&1; then
        rm -f "$log"
        return 0
    fi
    cat "$log"
    rm -f "$log"
    return 1
}

install_packages() {
    stage "Debian packages"
    "$root/scripts/install-packages.sh"
}

# build DIR [cmake options...]
build() {
    stage "build $1"
    dir=$1
    shift
    quietly "$root/scripts/build.sh" "$dir" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
    echo "  built"
}

# run_ctest DIR: every test as its own process.
run_ctest() {
    stage "ctest in $1"
    summary=$(mktemp)
    quietly ctest --test-dir "$root/$1" --output-on-failure -j "$jobs" --output-log "$summary"
    sed -n 's/^\(100% tests passed.*\)/  \1/p; s/^Total Test time (real) = */  in /p' "$summary"
    rm -f "$summary"
}

# run_programs DIR: each test program once, all its tests in one process;
# one line per program, and the whole output of a program that fails.
run_programs() {
    stage "each test program as one process in $1"
    failed=""
    log=$(mktemp)
    for program in $(cat "$root/$1/test-programs.txt"); do
        name=$(basename "$program")
        if "$program" --gtest_brief=1 >"$log" 2>&1; then
            printf '  %-24s passed: %s\n' "$name" "$(sed -n 's/^\[  PASSED  \] //p' "$log")"
        else
            cat "$log"
            printf '  %-24s FAILED\n' "$name"
            failed="$failed $name"
        fi
    done
    rm -f "$log"
    if [ -n "$failed" ]; then
        printf 'failed as one process:%s\n' "$failed"
        return 1
    fi
}

# fuzz: every fuzz target on its seeds and past findings, then fuzzed for
# STANDIN_FUZZ_SECONDS each (default 60; six targets). Any finding fails.
fuzz() {
    stage "fuzzing, ${STANDIN_FUZZ_SECONDS:-60} s per target"
    "$root/scripts/fuzz.sh" "${STANDIN_FUZZ_SECONDS:-60}"
}

# check_format: every C++ source of the tree is as clang-format-14 writes it.
check_format() {
    stage "formatting"
    cd "$root"
    quietly sh -c 'git ls-files "*.cpp" "*.h" | xargs clang-format-14 --dry-run -Werror'
    cd - >/dev/null
    echo "  formatted"
}

# package: the normal build's Debian package, checked with dpkg-deb and, as
# root, installed with dpkg -i and removed with dpkg -r
# (tests/packaging/package_test.sh; ctest's install_test covers
# `cmake --install`).
package() {
    stage "Debian package"
    if ! report=$("$root/tests/packaging/package_test.sh" "$root/build" 2>&1); then
        printf '%s\n' "$report"
        return 1
    fi
    printf '%s\n' "$report" | sed 's/^/  /'
}

use_sanitizer_options() {
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
}

main() {
    install_packages
    check_format
    build build
    run_ctest build
    run_programs build
    package
    build build-asan -DSTANDIN_SANITIZE=ON -DSTANDIN_BENCH=OFF
    use_sanitizer_options
    run_ctest build-asan
    run_programs build-asan
    fuzz
    stage "all tests passed"
}

main "$@"
