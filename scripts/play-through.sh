#!/usr/bin/env bash
# Plays the game as a player would: the real binary in a real window on a
# virtual X display, driven by key presses. From the main menu to "New Race",
# the robot skill and lap count changed, "Start", the throttle held through
# the gate drop and the first gates of the start straight, then straight on
# off the course and put back on it, pause, a console command, the menu, the
# Controls page, the graphics page, a chooser list closed with Esc, "Quit",
# and the playback and time-trial steps. Screenshots of each step go to OUT_DIR; the configuration written at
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
# ---- Playback, views and the time trial ------------------------------------
# A recorded race from the menus, watched from each view while riding; its
# demo played from the Playback page (riders, Tab, next bike, rewind, skip);
# the list again with the saved name; then a time trial against a ghost lap
# ridden beforehand by the runner's key-pressing rider, until the lap clock
# and the first splits show. Leaves the game in the time trial, no page shown.
# Waits until the log holds TEXT at least COUNT times, at most SECONDS.
wait_log_count() {
    for _ in $(seq $(($3 * 10))); do
        [ "$(grep -c "$1" "$log" 2> /dev/null || true)" -ge "$2" ] && return 0
        sleep 0.1
    done
    echo "play-through: the log never said \"$1\" $2 times" >&2
    exit 1
}
XDG_DATA_HOME=$home "$build/zorvex-race" --time-trial --track rabbithill --ticks 30000 --progress 600 \
    > "$out/ghost-lap.txt" 2>&1
grep -q "time_trial_best_lap_s=[1-9]" "$out/ghost-lap.txt" ||
    { echo "play-through: the runner rode no whole lap for the ghost" >&2; exit 1; }
resets=$(grep -c "Resetting race" "$log")
keys Pause                                  # the race above was left paused
keys Escape Return                          # New Race
keys Down Down Down Right Up Up Up Return   # Record Demo: Yes; Start
resets=$((resets + 1))
wait_log_count "Resetting race" $resets 30
keys t
xdotool type --delay 80 "/toggletime"
keys Return
sleep 4                                     # at the gate: the player's eyes, chase, TV
shot 31-race-eyes
keys Tab
sleep 1
shot 32-race-chase
keys Tab
sleep 1
shot 33-race-tv
xdotool keydown x                           # the throttle rides the bike in the TV view too
sleep 6                                     # the gate drops 13 to 15 s after the reset
shot 34-race-tv-riding
keys Tab
sleep 1
shot 35-race-eyes-riding
sleep 2
xdotool keyup x
keys Escape Down Return                     # Playback Race
sleep 1
shot 36-playback-list
keys Return                                 # the race just recorded ("default", being recorded)
resets=$((resets + 1))
wait_log_count "Resetting race" $resets 30
sleep 3
shot 37-playback-first-rider                # chase view of the first recorded rider at the gate
keys bracketright
sleep 1
shot 38-playback-next-rider
keys Tab
sleep 1
shot 39-playback-tv
keys Tab
sleep 1
shot 40-playback-eyes
keys Tab
sleep 12                                    # through the gate drop of the replay
keys Pause                                  # paused, the clock shows exactly what the keys did
shot 41-playback-before-rewind
keys backslash backslash backslash backslash backslash
sleep 0.3
shot 42-playback-rewound                    # 5 s back
keys slash slash slash slash slash slash slash slash
sleep 0.3
shot 43-playback-skipped                    # 8 s on
keys Pause
keys Escape Down Return                     # the list again: the race under its date and track
sleep 1
shot 44-playback-list-saved
keys Escape Escape Down Down Down Return    # Time Trial
sleep 0.5
keys Return                                 # Start
resets=$((resets + 1))
wait_log_count "Resetting race" $resets 30
sleep 2
shot 45-trial-at-the-line
xdotool keydown x
sleep 3
shot 46-trial-lap-clock
sleep 2
shot 47-trial-split
sleep 2
shot 48-trial-split-later
xdotool keyup x
# ---- end of playback, views and the time trial -------------------------------

keys Escape
sleep 1
shot 09-menu-over-the-race
# --- Screen texts: the Controls page, the menus' cells, Esc in a chooser list ---
# The menu over the race is open here, "New Race" focused.
keys Down Down Down Down Down Down Down Return  # "Controls"
sleep 1
shot 11-controls-page
keys Escape Escape  # the menus close, then open afresh
keys Down Down Down Down Down Down Return  # "Graphics/Sound Setup"
sleep 1
shot 12-graphics-page
keys Escape Escape Return Down Down Return  # "New Race", its "Track" list
sleep 1
shot 13-track-list
keys Escape  # closes the list only
sleep 1
shot 14-list-closed-by-esc
keys Escape Escape  # the menus close, then open afresh
# --- end of the screen texts ---
keys Up Return  # the focus wraps from "New Race" to "Quit"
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
