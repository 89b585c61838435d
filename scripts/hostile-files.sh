#!/usr/bin/env bash
# Hostile files in the player's home directory, each on its own: what the
# race runner says and its exit status, and whether the real game, started
# under a virtual X display with the file at home, still reaches its main
# menu (a screenshot of each goes to OUT_DIR). Prints a Markdown table.
#
#     scripts/hostile-files.sh [BUILD_DIR] [OUT_DIR]
#
# Needs Xvfb, xdotool, ImageMagick and python3.
set -eu
build=${1:-build}
out=${2:-$build/hostile-files}
for tool in Xvfb xdotool import python3; do
    command -v "$tool" > /dev/null || { echo "hostile-files: $tool is missing" >&2; exit 2; }
done
mkdir -p "$out"
work=$(mktemp -d)
display=:$((60 + RANDOM % 300))
xvfb_pid= game_pid=
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2> /dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done

# The shipped files the cases start from, taken out of the data set.
python3 - "$build/zzzz.saf" "$work/shipped" << 'EOF'
import os, sys
archive, out = sys.argv[1], sys.argv[2]
wanted = {"rabbithill/terrain.hf", "rabbithill/timing_gates", "rabbithill/lines_amateur"}
with open(archive, "rb") as f:
    members = []
    while True:
        line = f.readline()
        if line == b"-\n":
            break
        size, name = line.rstrip(b"\n").split(b" ", 1)
        members.append((name.decode(), int(size)))
    for name, size in members:
        data = f.read(size)
        if name in wanted:
            os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
            open(os.path.join(out, name), "wb").write(data)
EOF
shipped=$work/shipped/rabbithill

# One case: a fresh home, the file written by a python expression over the
# shipped bytes `b`, then the runner and the game.
# case NAME FILE PYTHON-EXPRESSION [RUNNER-ARGS]
results=$work/results.md
printf '| case | zorvex-race says | exit | game reaches its menu | game says |\n|---|---|---|---|---|\n' > "$results"
n=0
run_case() {
    local name=$1 file=$2 expr=$3 args=${4:---track rabbithill --lineup key,robot --ticks 64}
    n=$((n + 1))
    local home=$work/home$n
    mkdir -p "$home/Zorvex/rabbithill"
    if [ "$expr" = DIR ]; then
        mkdir -p "$home/Zorvex/$file/in-the-way"
    elif [ -n "$file" ]; then
        python3 - "$shipped/$(basename "$file")" "$home/Zorvex/$file" "$expr" << 'EOF'
import sys, struct
source, target, expr = sys.argv[1], sys.argv[2], sys.argv[3]
try:
    b = open(source, "rb").read()
except OSError:
    b = b""
open(target, "wb").write(eval(expr))
EOF
    fi
    # A lines case hits every skill: the game's robot behind the menu rides another one.
    case "$file" in
    */lines_amateur)
        for skill in novice expert; do
            if [ -d "$home/Zorvex/$file" ]; then
                mkdir -p "$home/Zorvex/rabbithill/lines_$skill/in-the-way"
            else
                cp "$home/Zorvex/$file" "$home/Zorvex/rabbithill/lines_$skill"
            fi
        done ;;
    esac
    local said status
    XDG_DATA_HOME=$home "$build/zorvex-race" $args > "$work/stdout$n" 2> "$work/stderr$n" && status=0 || status=$?
    said=$(head -n 3 "$work/stderr$n" | tr '\n' ' ' | cut -c 1-260)
    [ -n "$said" ] || said="(nothing) $(grep -E '^(track=|results_written=)' "$work/stdout$n" | head -n 2 | tr '\n' ' ')"
    # What the runner's log says (the on-screen messages of the game go there too).
    local logged
    logged=$(grep -E 'Riding lines|refused|is damaged' "$home/Zorvex/lastlog.txt" 2> /dev/null | head -n 1 | cut -c 1-160)
    [ -n "$logged" ] && said="$said; log: $logged"
    # The game, with the file at home (and a demo case's file on its command line).
    local demo_arg=()
    [ -n "${GAME_DEMO:-}" ] && demo_arg=("$GAME_DEMO")
    rm -f "$home/Zorvex/lastlog.txt"
    XDG_DATA_HOME=$home SDL_AUDIODRIVER=dummy "$build/zorvex" --width 1024 --height 768 "${demo_arg[@]}" \
        > "$work/game$n.txt" 2>&1 &
    game_pid=$!
    local menu=no
    for _ in $(seq 600); do
        kill -0 "$game_pid" 2> /dev/null || break
        if grep -q "texture memory used\|No race at start" "$home/Zorvex/lastlog.txt" 2> /dev/null; then
            menu=yes
            break
        fi
        sleep 0.1
    done
    local shot
    shot=$(printf '%02d' $n)-$(echo "$name" | tr -c 'a-zA-Z0-9\n' '-' | tr -s '-')
    if [ $menu = yes ]; then
        # The first frames take a while on a software renderer: wait for a picture.
        sleep 4
        for _ in $(seq 20); do
            kill -0 "$game_pid" 2> /dev/null || break
            import -window root "$out/$shot.png"
            [ "$(convert "$out/$shot.png" -format '%[fx:mean>0.05]' info:)" = 1 ] && break
            sleep 1
        done
        if kill -0 "$game_pid" 2> /dev/null; then
            menu="yes ($shot.png)"
        else
            menu="no: it ended"
        fi
    else
        menu="no: $(tail -n 2 "$work/game$n.txt" | tr '\n' ' ' | cut -c 1-120)"
    fi
    local game_said
    game_said=$(grep -E 'refused|is damaged|Riding lines|not a demo|the samples end|not on the terrain|line 1:' \
        "$home/Zorvex/lastlog.txt" 2> /dev/null | head -n 2 | tr '\n' ' ' | cut -c 1-200)
    kill "$game_pid" 2> /dev/null || true
    wait "$game_pid" 2> /dev/null || true
    game_pid=
    cp "$home/Zorvex/lastlog.txt" "$out/$shot.log" 2> /dev/null || true
    printf '| %s | %s | %s | %s | %s |\n' "$name" "${said//|/\\|}" "$status" "$menu" "${game_said//|/\\|}" >> "$results"
}

header() {  # the terrain.hf header replaced, the samples kept
    echo "b'$1' + b[b.index(b':'):]"
}
run_case "heights 0 .. 1e10" rabbithill/terrain.hf "$(header '9 1 0 1e10 ')"
run_case "heights -1e20 .. 1e20" rabbithill/terrain.hf "$(header '9 1 -1e20 1e20 ')"
run_case "heights -2e38 .. 2e38" rabbithill/terrain.hf "$(header '9 1 -2e38 2e38 ')"
run_case "spacing 1e-30" rabbithill/terrain.hf "$(header '9 1e-30 0 100 ')"
run_case "terrain.hf cut in half" rabbithill/terrain.hf "b[:len(b)//2]"
run_case "declared 8193 x 8193 grid" rabbithill/terrain.hf "$(header '12 1 0 100 ')"
run_case "starting gate [1e39 0.75 37.6]" rabbithill/timing_gates \
    "b.replace(b'startinggate:\n', b'startinggate:\n[1e39 0.75 37.6] 0\n', 1)"
run_case "checkpoint far off the terrain" rabbithill/timing_gates \
    "b.replace(b'checkpoints:\n', b'checkpoints:\n20 [90000 5 90000] [1 0 0]\n', 1)"
run_case "lines file empty" rabbithill/lines_amateur "b''"
run_case "lines file for other gates" rabbithill/lines_amateur "b'ct03 7\n0\n0\n0\n0\n0\n0\n0\n'"
run_case "lines file cut mid-sample" rabbithill/lines_amateur "b[:len(b)//2]"
run_case "lines file unreadable (a directory)" rabbithill/lines_amateur DIR
# Demos recorded by the runner, then damaged; the game gets each on its command line.
XDG_DATA_HOME=$work/rec "$build/zorvex-race" --track rabbithill --lineup key,robot --ticks 2300 \
    --record "$work/race.zvdemo" > /dev/null 2>&1
demo_case() {
    local name=$1 expr=$2
    python3 - "$work/race.zvdemo" "$work/case.zvdemo" "$expr" << 'EOF'
import sys, struct
b = open(sys.argv[1], "rb").read()
body = 0
for _ in range(2 + 4 * int(b.split(b" ")[1])):
    body = b.index(b"\n", body) + 1
open(sys.argv[2], "wb").write(eval(sys.argv[3]))
EOF
    cp "$work/race.zvdemo.check" "$work/case.zvdemo.check"
    GAME_DEMO=$work/case.zvdemo run_case "$name" "" "" "--play $work/case.zvdemo"
}
demo_case "demo cut inside a block" "b[:-20]"
demo_case "demo block size 0xFFFFFFF0" "b[:body] + struct.pack('<I', 0xFFFFFFF0) + b[body+4:]"
demo_case "demo block tick INT_MAX" "b[:body+4] + struct.pack('<i', 0x7FFFFFFF) + b[body+8:]"
demo_case "demo naming a missing track" "b.replace(b'\nrabbithill\n', b'\nnosuchtrack\n', 1)"
run_case "results file cannot be written" "" "" "--track rabbithill --lineup key --laps 1 --results /proc/zorvex/results.txt"
run_case "line-up robot*160" "" "" "--track rabbithill --lineup robot*160 --ticks 2"
cp "$results" "$out/table.md"
cat "$results"
