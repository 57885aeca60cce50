#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The programs as built look for libraries only in absolute folders: an empty or relative
# run path entry makes the loader search the folder the program was started in.
#
#   check-runpath.sh FILE...   (the programs, and the LibreOffice back end's module)
set -eu

failures=0
for program in "$@"; do
    paths=$(readelf -d "$program" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]/\1/p')
    if [ -z "$paths" ]; then
        continue
    fi
    # Each entry on a line of its own: "a:" or "a::b" gives an empty line.
    echo "$paths" | tr ':' '\n' | while IFS= read -r entry; do
        case "$entry" in
        /*) ;;
        *) echo "$program: run path entry '$entry' is not an absolute folder (run path: $paths)"; exit 1 ;;
        esac
    done || failures=$((failures + 1))
done
if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "run paths of $# files: absolute folders only"
