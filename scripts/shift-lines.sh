#!/bin/sh
# Moves riding-lines files by DX and DZ feet in x and z, in place: for a
# track whose course was moved by that much in the world (lines are world
# positions). Sample lines "[x y z] speed lean" change; nothing else does.
#
#   scripts/shift-lines.sh DX DZ FILE...
set -eu
export LC_ALL=C
[ $# -ge 3 ] || { echo "usage: shift-lines.sh DX DZ FILE..." >&2; exit 2; }
dx=$1 dz=$2
shift 2
for file in "$@"; do
    awk -v dx="$dx" -v dz="$dz" '
        /^\[/ {
            x = substr($1, 2); z = substr($3, 1, length($3) - 1)
            printf "[%f %s %f] %s %s\n", x + dx, $2, z + dz, $4, $5
            next
        }
        { print }' "$file" > "$file.shifted"
    mv "$file.shifted" "$file"
done
