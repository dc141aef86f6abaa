#!/bin/sh
# Builds and runs the whole test suite twice: a normal build, and one under
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails.
set -eu
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-packages.sh"
"$root/scripts/build.sh" build
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
"$root/scripts/build.sh" build-asan -DSTANDIN_SANITIZE=ON -DSTANDIN_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc)"
