#!/usr/bin/env bash
# Runs the built fuzz targets for a few seconds each (FUZZ_JOBS at once,
# default: as many as there are processors). Each starts from its working
# corpus (kept in the build tree between runs), the seed files the build took
# from the data set, the hand-made seeds under fuzz/seeds and its dictionary
# fuzz/<target>.dict. Any finding fails the run: a crash, a sanitizer report
# (undefined behaviour halts the fuzz build), a leak, a timeout or running out
# of memory; the input that caused it is kept as "$build/findings/<target>/".
#   scripts/run-fuzzers.sh [build-fuzz] [seconds] [target...]
set -eu
build=${1:-build-fuzz}
seconds=${2:-10}
shift $(( $# > 2 ? 2 : $# ))
only=("$@")
jobs=${FUZZ_JOBS:-$(nproc)}
cd "$(dirname "$0")/.."

# The largest seed decides the longest input: real lines files and terrains
# are megabytes.
max_len() {
    local target=$1 largest=4096 size d
    for d in "$build/fuzz/seeds/$target" "fuzz/seeds/$target"; do
        [ -d "$d" ] || continue
        size=$(find "$d" -type f -printf '%s\n' | sort -n | tail -n 1)
        [ -n "$size" ] && [ "$size" -gt "$largest" ] && largest=$size
    done
    echo "$largest"
}

run_one() {
    local f=$1 name target corpus findings
    name=$(basename "$f")
    target=${name#fuzz_}
    corpus="$build/corpus/$name"
    findings="$build/findings/$target"
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings"
    local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=60 -print_final_stats=1
                -max_len="$(max_len "$target")" -artifact_prefix="$findings/")
    [ -f "fuzz/$target.dict" ] && args+=(-dict="fuzz/$target.dict")
    args+=("$corpus")
    [ -d "$build/fuzz/seeds/$target" ] && args+=("$build/fuzz/seeds/$target")
    [ -d "fuzz/seeds/$target" ] && args+=("fuzz/seeds/$target")
    "$f" "${args[@]}" >"$build/$name.log" 2>&1
}

selected() {
    local target=$1 t
    [ ${#only[@]} -eq 0 ] && return 0
    for t in "${only[@]}"; do
        [ "$t" = "$target" ] && return 0
    done
    return 1
}

targets=()
for f in "$build"/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    selected "${name#fuzz_}" || continue
    targets+=("$f")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    rm -f "$build/$name.status"
    (
        status=0
        run_one "$f" || status=$?
        echo "$status" >"$build/$name.status"
    ) &
done
wait

if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $build/fuzz" >&2
    exit 1
fi
status=0
for f in "${targets[@]}"; do
    name=$(basename "$f")
    log="$build/$name.log"
    target=${name#fuzz_}
    # libFuzzer's status is not enough on its own: a report that did not
    # halt the run still counts.
    finding=$(grep -m 1 -E 'runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|==[0-9]+== ?ERROR' "$log" || true)
    artefacts=$(find "$build/findings/$target" -type f 2>/dev/null | head -n 1)
    if [ "$(cat "$build/$name.status" 2>/dev/null)" = 0 ] && [ -z "$finding" ] && [ -z "$artefacts" ]; then
        start=$(grep -m 1 -E '^#[0-9]+[[:space:]]+INITED' "$log" | grep -oE 'cov: [0-9]+' || true)
        end=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
        execs=$(grep -m 1 'stat::number_of_executed_units' "$log" | grep -oE '[0-9]+$' || true)
        echo "== $name (${seconds}s): executions ${execs:-?}, ${start:-cov: ?} at start; end: $end"
    else
        echo "== $name FAILED${finding:+: $finding}${artefacts:+ (input kept: $artefacts)}"
        tail -n 40 "$log"
        status=1
    fi
done
exit $status
