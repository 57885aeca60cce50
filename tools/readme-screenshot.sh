#!/bin/sh
# Makes the README's picture of the main window, as a first start shows it with the
# sample documents loaded, on Qt's offscreen platform (no screen needed).
#
#   tools/readme-screenshot.sh [BUILD_DIR] [OUT.png]      defaults: build, docs/screenshot.png
#
# Builds what it needs first unless QUILLMEND_NO_BUILD=1. Fails when the window reports
# anything at start-up or the picture is not written.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build}
out=${2:-$source_dir/docs/screenshot.png}

if [ "${QUILLMEND_NO_BUILD:-0}" != 1 ]; then
    cmake --build "$build" --target quillmend_screenshot quillmend_samples
fi
tool="$build/bin/quillmend_screenshot"
[ -x "$tool" ] || { echo "no $tool: build the target quillmend_screenshot first" >&2; exit 1; }
if [ -z "$(ls "$build/bin/Samples" 2>/dev/null)" ]; then
    echo "no sample documents in $build/bin/Samples: build the target quillmend_samples first" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
mkdir -p "$(dirname "$out")"
rm -f "$out"

# The tool keeps its settings in a temporary file of its own; the environment keeps
# the rest of Qt away from the user's folders too.
status=0
env QT_QPA_PLATFORM=offscreen HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work" \
    "$tool" "$out" "$build/bin" >"$work/log" 2>&1 || status=$?

# The only question a first start with the samples asks is whether to open their folder.
unexpected=$(grep '^message: ' "$work/log" | grep -v '^message: Would you like this software to open the folder' || true)
if [ "$status" -ne 0 ] || [ -n "$unexpected" ]; then
    cat "$work/log" >&2
    echo "the screenshot tool failed (status $status)" >&2
    exit 1
fi
if ! file "$out" 2>/dev/null | grep -q 'PNG image data'; then
    echo "no PNG picture was written to $out" >&2
    exit 1
fi
echo "wrote $out ($(file -b "$out" | cut -d, -f2 | tr -d ' '))"
