#!/usr/bin/env bash
# Plays the game as a player would: the real binary in a real window on a
# virtual X display, driven by key presses. From the main menu to "New Race",
# the robot skill and lap count changed, "Start", the throttle held through
# the gate drop and the first gates of the start straight, then straight on
# off the course and put back on it, pause, a console command, the menu and
# "Quit". Screenshots of each step go to OUT_DIR; the configuration written at
# exit must hold the changed settings.
#
#     scripts/play-through.sh [BUILD_DIR] [OUT_DIR]
#
# Needs Xvfb, xdotool and ImageMagick (Debian: xvfb xdotool imagemagick).
set -eu
build=${1:-build}
out=${2:-$build/play-through}
for tool in Xvfb xdotool import; do
    if ! command -v "$tool" > /dev/null; then
        echo "play-through: $tool is missing (apt-get install xvfb xdotool imagemagick)" >&2
        exit 2
    fi
done
mkdir -p "$out"
home=$(mktemp -d)
display=:$((60 + RANDOM % 300))
xvfb_pid= game_pid=
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2> /dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done

XDG_DATA_HOME=$home SDL_AUDIODRIVER=dummy "$build/zorvex" --width 1024 --height 768 > "$out/game-output.txt" 2>&1 &
game_pid=$!
log=$home/Zorvex/lastlog.txt

# Waits until the game's log holds TEXT, at most SECONDS.
wait_log() {
    for _ in $(seq $(($2 * 10))); do
        grep -q "$1" "$log" 2> /dev/null && return 0
        sleep 0.1
    done
    echo "play-through: the log never said \"$1\"" >&2
    exit 1
}
shot() { import -window root "$out/$1.png"; }
keys() {
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.2
    done
}

wait_log "texture memory used" 60
xdotool search --sync --onlyvisible --name Zorvex > /dev/null
sleep 3
shot 01-main-menu
keys Return
sleep 1
shot 02-new-race
keys Down Down Down Down Down Left Left Left Up Right Right  # laps 5 -> 2, skill Novice -> Expert
sleep 0.5
shot 03-new-race-changed
keys Up Up Up Up Return
wait_log "Resetting race" 30
sleep 3
shot 04-at-the-gate
xdotool keydown x  # throttle, held through the drop and down the start straight past the first gate
# The gate drops 5 to 8 s from now; 12 s keeps the rider on the straight.
for i in 1 2 3; do
    sleep 4
    shot "05-riding-$i"
done

# --- Off the course and back ------------------------------------------------
# The throttle still held, straight on past the first turn (a right-hander)
# over its berm into the fields for 20 s: the ground goes on to the horizon,
# and a rider far off the course for a few seconds is put back on it (the
# log says so), again and again.
for i in 1 2 3 4 5; do
    sleep 4
    shot "05b-off-course-$i"
done
if ! grep -q "Off the course: back on the track" "$log"; then
    echo "play-through: the rider who rode off the course was never put back on it" >&2
    exit 1
fi
# --- end of off the course ----------------------------------------------------

xdotool keyup x
keys Pause
sleep 1
shot 06-paused
keys t
xdotool type --delay 80 "/togglefps"
shot 07-console
keys Return
sleep 1
shot 08-console-answered
keys Escape
sleep 1
shot 09-menu-over-the-race
keys Down Down Down Down Down Down Down Down Return
sleep 1
shot 10-quit
keys q
for _ in $(seq 100); do kill -0 "$game_pid" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$game_pid" 2> /dev/null; then
    echo "play-through: the game did not quit" >&2
    exit 1
fi
wait "$game_pid" && status=0 || status=$?
game_pid=
cp "$home/Zorvex/config" "$out/config"
cp "$log" "$out/lastlog.txt"
failed=0
for line in "skill=Expert" "laps=2.000000" "draw_fps=1"; do
    if ! grep -qx "$line" "$out/config"; then
        echo "play-through: the configuration written at exit lacks $line" >&2
        failed=1
    fi
done
[ "$status" -eq 0 ] || { echo "play-through: the game exited with $status" >&2; failed=1; }
[ $failed -eq 0 ] && echo "play-through: screenshots and the configuration are in $out"
exit $failed
