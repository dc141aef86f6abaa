#!/bin/sh
# compare-oiiotool.sh [FOLDER]: writes test images of each format standin
# reads (with oiiotool, from a gradient with noise over it) into FOLDER (a
# fresh temporary folder by default, removed afterwards), then times
# `standin images FILE` against `oiiotool --stats FILE` on each and prints
# the mean times and their ratio (standin / oiiotool; below 1 is faster).
# Exits with 1 when standin did not read one of the files.
#
# Needs oiiotool (openimageio-tools) and python3; uses hyperfine when it is
# installed, a loop of runs timed by python3 otherwise. The standin program
# is build/bin/standin, or the one STANDIN names. RUNS sets the runs per
# file (default 10). Not run by the tests: the figures depend on the machine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
standin=${STANDIN:-$root/build/bin/standin}
runs=${RUNS:-10}

for tool in oiiotool python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "compare-oiiotool: $tool is not installed" >&2; exit 2; }
done
[ -x "$standin" ] || { echo "compare-oiiotool: no standin program at $standin (build it, or set STANDIN)" >&2; exit 2; }

if [ $# -gt 0 ]; then
    folder=$1
    mkdir -p "$folder"
else
    folder=$(mktemp -d "${TMPDIR:-/tmp}/compare-oiiotool-XXXXXX")
    trap 'rm -rf "$folder"' EXIT INT TERM
fi

# NAME SIZE OIIOTOOL-OUTPUT-OPTIONS: one test image from the same pattern.
make_image() {
    name=$1
    size=$2
    shift 2
    oiiotool --pattern fill:topleft=0,0,0:topright=4,1,0.5:bottomleft=0.2,0.6,1:bottomright=1,1,1 "$size" 3 \
        --pattern noise:type=gaussian:mean=0:stddev=0.05 "$size" 3 --add "$@" -o "$folder/$name"
}

echo "writing the test images into $folder" >&2
make_image 4k-half-piz.exr 3840x2160 -d half --compression piz
make_image 4k-half-zip.exr 3840x2160 -d half --compression zip
make_image 4k-half-dwaa.exr 3840x2160 -d half --compression dwaa
make_image 8k-half-piz.exr 7680x4320 -d half --compression piz
make_image 4k-float-none.exr 3840x2160 -d float --compression none
make_image 4k-uint16.tif 3840x2160 -d uint16
make_image 4k-float.tif 3840x2160 -d float
make_image 4k.png 3840x2160 -d uint8
make_image 4k.jpg 3840x2160 -d uint8
make_image 4k.hdr 3840x2160 -d float

# The mean seconds of running the command line $1 (its words in single
# quotes where needed) $runs times, after one run to warm the file cache;
# the output is discarded.
mean_seconds() {
    if command -v hyperfine >/dev/null 2>&1; then
        json="$folder/timing.json"
        hyperfine -N --warmup 1 --runs "$runs" --style none --export-json "$json" -- "$1" >/dev/null
        python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$json"
        rm -f "$json"
    else
        python3 - "$runs" "$1" <<'PY'
import shlex, subprocess, sys, time
runs, command = int(sys.argv[1]), shlex.split(sys.argv[2])
subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
start = time.perf_counter()
for _ in range(runs):
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print((time.perf_counter() - start) / runs)
PY
    fi
}

failed=0
printf '%-22s %12s %12s %8s\n' file "standin s" "oiiotool s" ratio
for file in 4k-half-piz.exr 4k-half-zip.exr 4k-half-dwaa.exr 8k-half-piz.exr 4k-float-none.exr \
    4k-uint16.tif 4k-float.tif 4k.png 4k.jpg 4k.hdr; do
    path="$folder/$file"
    # A file standin refuses gets its message in the table, not a time.
    if ! refusal=$("$standin" images "$path" 2>&1 >/dev/null); then
        printf '%-22s not read by standin: %s\n' "$file" "$refusal"
        failed=1
        continue
    fi
    ours=$(mean_seconds "'$standin' images '$path'")
    theirs=$(mean_seconds "oiiotool --stats '$path'")
    python3 -c 'import sys; a, b = float(sys.argv[2]), float(sys.argv[3]); print("%-22s %12.3f %12.3f %7.2fx" % (sys.argv[1], a, b, a / b))' \
        "$file" "$ours" "$theirs"
done
exit $failed
