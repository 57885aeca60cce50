#!/bin/sh
# 100 replacements on the medium generated set: one quillmend-batch --rules run against
# 100 runs of --operation replace, one rule each; both must write the same documents.
# Usage: bench/rules_bench.sh [path/to/quillmend-batch] [jobs]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
batch=${1:-$here/../build/bin/quillmend-batch}
jobs=${2:-$(nproc)}
[ -x "$batch" ] || { echo "quillmend-batch not found at $batch; build it or pass its path" >&2; exit 2; }
/usr/bin/python3 -c 'import docx' 2>/dev/null || { echo "python-docx is missing: apt-get install python3-docx" >&2; exit 2; }
exec /usr/bin/python3 "$here/rules_bench.py" --batch "$batch" --jobs "$jobs"
