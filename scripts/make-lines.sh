#!/bin/sh
# Rebuilds the shipped riding lines: data/<track>/lines_<skill> for every
# shipped track and robot skill. Key-pressing riders ride laps with learning
# on (each with its own pace and line, three seeds) to give every section
# many candidate lines; then robots race on them with learning on so that the
# lines get their runs, failures and times. The skills differ in the pace of
# the teachers. Takes a few minutes per track and skill.
#
#   scripts/make-lines.sh [BUILD_DIR] [TRACK...]
# MAKE_LINES_SEEDS (default "1 2 3") lists the teaching runs per skill,
# MAKE_LINES_ROBOT_SEEDS (default "7 8 9 10") the robot races after them,
# MAKE_LINES_SKILLS (default "novice amateur expert") the skills made;
# MAKE_LINES_FRESH=1 starts from no lines instead of the data set's.
set -eu
build=${1:-build}
shift || true
tracks=${*:-"rabbithill arenacross sanddunes"}
root=$(cd "$(dirname "$0")/.." && pwd)
race="$build/zorvex-race"
[ -x "$race" ] || { echo "make-lines: build $race first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for track in $tracks; do
    for skill in ${MAKE_LINES_SKILLS:-novice amateur expert}; do
        # Faster teachers leave lines the autopilot cannot hold: at 105 %
        # expert robots crashed twice a lap and lost to novices.
        case $skill in
        novice) pace=50 ;;
        amateur) pace=62 ;;
        expert) pace=75 ;;
        esac
        home="$work/$track-$skill"
        mkdir -p "$home/Zorvex/$track"
        # A lines file of no sets is ignored: the teachers start from nothing.
        [ -z "${MAKE_LINES_FRESH-}" ] || printf 'ct03 0\n' >"$home/Zorvex/$track/lines_$skill"
        for seed in ${MAKE_LINES_SEEDS-1 2 3}; do
            XDG_DATA_HOME="$home" nice "$race" --track "$track" --lineup 'key*6' --laps 3 --learn \
                --skill $skill --pace $pace --seed $seed --progress 3600 >/dev/null
        done
        # Plans only take lines with five runs: a few races give most
        # sections one, and the failures steer robots off the lines they
        # crash on.
        for seed in ${MAKE_LINES_ROBOT_SEEDS-7 8 9 10}; do
            XDG_DATA_HOME="$home" nice "$race" --track "$track" --lineup 'robot*8' --laps 3 --learn \
                --skill $skill --seed $seed --progress 3600 >/dev/null || true
        done
        mkdir -p "$root/data/$track"
        cp "$home/Zorvex/$track/lines_$skill" "$root/data/$track/lines_$skill"
        echo "make-lines: $track $skill"
    done
done
