#!/bin/sh
# fuzz.sh [SECONDS [TARGET...]]: builds the fuzz targets in build-fuzz (clang-14,
# libFuzzer, ASan and UBSan), writes their seed corpora, runs every target on
# its seeds and on tests/fuzz/regressions/TARGET, then fuzzes each target for
# SECONDS (default 60). Targets: png jpeg tiff hdr exr session command_line
# stream overlay (default all).
# Any crash, sanitizer report, leak, slow input, timeout or memory overrun
# fails; the input is left in build-fuzz/findings/TARGET/. A decode that
# reaches the decoders' CPU-time bound (2 s for these small inputs) aborts in
# the target, so a slow input is a finding, not a statistic. The corpus grown
# by fuzzing stays in
# build-fuzz/corpus/TARGET and is reused by the next run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-png jpeg tiff hdr exr session command_line stream overlay}
build="$root/build-fuzz"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSTANDIN_FUZZ=ON -DSTANDIN_BENCH=OFF >/dev/null
names=""
for target in $targets; do names="$names fuzz_$target"; done
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target make_seeds make_stream_seeds $names
rm -rf "$build/seeds"
"$build/bin/make_seeds" "$build/seeds"
mkdir -p "$build/seeds/stream" && "$build/bin/make_stream_seeds" "$build/seeds/stream"
# A target with no generated seeds starts from its regression inputs.
for target in $targets; do
    mkdir -p "$build/seeds/$target"
    if [ -z "$(ls -A "$build/seeds/$target")" ] && [ -d "$root/tests/fuzz/regressions/$target" ]; then
        cp "$root/tests/fuzz/regressions/$target/"* "$build/seeds/$target/"
    fi
done

# ASan keeps freed memory in quarantine to catch its reuse, 256 MiB by
# default: with inputs that each take a few MiB, the quarantine alone filled
# most of the TIFF target's peak (985 MiB in four minutes); 64 MiB keeps the
# peak well inside the limit below.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Limits each input must keep: 5 s (the targets stop a decode at about 2 s of
# CPU; this catches one stuck between its checks), 1 GiB, and no single
# allocation over 512 MiB.
limits="-timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=512"
failed=""
for target in $targets; do
    program="$build/bin/fuzz_$target"
    findings="$build/findings/$target"
    corpus="$build/corpus/$target"
    regressions="$root/tests/fuzz/regressions/$target"
    mkdir -p "$findings" "$corpus"
    # Every seed and every past finding, once each.
    inputs=$(find "$build/seeds/$target" "$regressions" -type f 2>/dev/null | sort)
    echo "== fuzz_$target: $(echo "$inputs" | wc -l) seeds and regressions"
    # shellcheck disable=SC2086
    if ! "$program" $limits -artifact_prefix="$findings/" $inputs >"$findings/replay.log" 2>&1; then
        tail -40 "$findings/replay.log"
        failed="$failed $target"
        continue
    fi
    echo "== fuzz_$target: fuzzing for $seconds s"
    # shellcheck disable=SC2086
    if ! "$program" $limits -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "$build/seeds/$target" >"$findings/fuzz.log" 2>&1; then
        tail -40 "$findings/fuzz.log"
        failed="$failed $target"
        continue
    fi
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)|^Done" "$findings/fuzz.log" || true
done
if [ -n "$failed" ]; then
    echo "fuzzing found faults in:$failed (inputs in $build/findings)" >&2
    exit 1
fi
