#!/usr/bin/env bash
# Runs every built fuzz target for a few seconds each, as many at once as
# there are processors. Each starts from its working corpus (kept in the build
# tree between runs), the seed files the build took from the data set, the
# hand-made seeds under fuzz/seeds and its dictionary fuzz/<target>.dict.
set -eu
build=${1:-build-fuzz}
seconds=${2:-10}
jobs=${FUZZ_JOBS:-$(nproc)}
cd "$(dirname "$0")/.."

run_one() {
    local f=$1 name target corpus
    name=$(basename "$f")
    target=${name#fuzz_}
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1)
    [ -f "fuzz/$target.dict" ] && args+=(-dict="fuzz/$target.dict")
    args+=("$corpus")
    [ -d "$build/fuzz/seeds/$target" ] && args+=("$build/fuzz/seeds/$target")
    [ -d "fuzz/seeds/$target" ] && args+=("fuzz/seeds/$target")
    "$f" "${args[@]}" >"$build/$name.log" 2>&1
}

targets=()
for f in "$build"/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    targets+=("$f")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    name=$(basename "$f")
    rm -f "$build/$name.status"
    (
        status=0
        run_one "$f" || status=$?
        echo "$status" >"$build/$name.status"
    ) &
done
wait

status=0
for f in "${targets[@]}"; do
    name=$(basename "$f")
    if [ "$(cat "$build/$name.status" 2>/dev/null)" = 0 ]; then
        # The last status line: coverage, features, corpus size and speed.
        echo "== $name (${seconds}s): $(grep -E '^#[0-9]+' "$build/$name.log" | tail -n 1)"
    else
        echo "== $name FAILED"
        tail -n 40 "$build/$name.log"
        status=1
    fi
done
exit $status
