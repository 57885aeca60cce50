#!/bin/sh
# Renders the icon drawing into the PNG sizes that are committed beside it, so that
# building needs no SVG renderer. Needs rsvg-convert (Debian package librsvg2-bin).
set -e
here=$(cd "$(dirname "$0")" && pwd)
svg="$here/../../resources/quillmend.svg"
for size in 16 22 24 32 48 64 128 256 512; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$here/quillmend-$size.png"
done
cp "$here/quillmend-256.png" "$here/../../resources/quillmend.png"
