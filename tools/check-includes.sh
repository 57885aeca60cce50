#!/bin/sh
# Layers reach each other's headers only as "folder/Name.h" through their include
# roots (cmake/Layers.cmake), which is what keeps an upward include from compiling.
# A path that climbs out of its folder would get round that; refuse it.
cd "$(dirname "$0")/.." || exit 2
# The sources as they are, whether or not this is a git checkout; build folders left out.
sources=$(find . \( -path './.git' -o -path './build*' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print)
if [ -z "$sources" ]; then
    echo "No sources found below $(pwd)."
    exit 2
fi
found=$(echo "$sources" | xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(\.\./|/)' || true)
if [ -n "$found" ]; then
    echo "Includes that climb out of their folder (use \"folder/Name.h\"):"
    echo "$found"
    exit 1
fi
echo "Every include names its layer's folder ($(echo "$sources" | wc -l) files)."
