#!/bin/sh
# Layers reach each other's headers only as "folder/Name.h" through their include
# roots (cmake/Layers.cmake), which is what keeps an upward include from compiling.
# A path that starts at the root or has ".." anywhere in it ("docx/../core/X.h" goes
# through docx's root into core) would get round that; refuse it. The build runs this
# before any layer compiles.
cd "$(dirname "$0")/.." || exit 2
# The sources as they are, whether or not this is a git checkout; build folders left out.
sources=$(find . \( -path './.git' -o -path './build*' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print)
if [ -z "$sources" ]; then
    echo "No sources found below $(pwd)."
    exit 2
fi
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
found=$(echo "$sources" | xargs grep -nE "$include(/|([^\">]*/)?\.\.([/\">]))" || true)
if [ -n "$found" ]; then
    echo "Includes that climb out of their folder (use \"folder/Name.h\"):"
    echo "$found"
    exit 1
fi
echo "Every include names its layer's folder ($(echo "$sources" | wc -l) files)."
