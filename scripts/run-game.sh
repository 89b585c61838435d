#!/usr/bin/env bash
# Starts the game from a build tree; without a display it says what to do instead and fails,
# since a game with no window to show would run unseen and never end.
build=${1:-build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
    echo "No display found. To run without a screen, use one of:" >&2
    echo "    SDL_VIDEODRIVER=offscreen $build/zorvex" >&2
    echo "    xvfb-run -s '-screen 0 1280x720x24' $build/zorvex" >&2
    exit 1
fi
exec "$build/zorvex"
