#!/bin/sh
# Per-document times of quillmend-batch --operation replace (one job and all jobs),
# of the same change made with python-docx, and of a bare unzip/re-zip floor, on
# generated small, medium and large documents; then the ratios.
# Usage: bench/cli_bench.sh [path/to/quillmend-batch] [jobs]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
batch=${1:-$here/../build/bin/quillmend-batch}
jobs=${2:-$(nproc)}
[ -x "$batch" ] || { echo "quillmend-batch not found at $batch; build it or pass its path" >&2; exit 2; }
/usr/bin/python3 -c 'import docx' 2>/dev/null || { echo "python-docx is missing: apt-get install python3-docx" >&2; exit 2; }
exec /usr/bin/python3 "$here/cli_bench.py" --batch "$batch" --jobs "$jobs"
