#!/bin/sh
# Builds the .deb packages of a finished build into a folder of their own, which then holds
# them and nothing else (the folder an image is built from, see container/Containerfile):
#
#   packaging/make-debs.sh BUILD_DIR OUT_DIR
set -eu

[ $# -eq 2 ] || { echo "usage: make-debs.sh BUILD_DIR OUT_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    echo "cpack could not build the packages" >&2
    exit 1
}
mkdir -p "$out"
rm -f "$out"/quillmend_*.deb "$out"/quillmend-libreoffice_*.deb
cp "$work"/*.deb "$out"/
