#!/usr/bin/env python3
"""Runs quillmend-batch with every operation over copies of the shared corpus and
prints, per operation and document, the reported status and replacements and a
digest of what was written: of the file's bytes, and of its unpacked entries (so
that a change of compressor alone shows as the same content). Two snapshots of
two builds are compared with diff.

    tools/corpus_snapshot.py --batch build/bin/quillmend-batch > before.txt
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from docxkit import OPERATIONS

def content_digest(path):
    try:
        with zipfile.ZipFile(path) as z:
            h = hashlib.sha256()
            for info in sorted(z.infolist(), key=lambda i: i.filename):
                h.update(info.filename.encode("utf-8", "surrogateescape") + b"\0")
                h.update(hashlib.sha256(z.read(info)).digest())
            return h.hexdigest()[:16]
    except Exception:
        return "not-a-zip"


def file_digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus"))
    parser.add_argument("--folders", default="docx,bad,doc")
    parser.add_argument("--date", default="", help="run under faketime at this date, so that bytes compare")
    parser.add_argument("--extra", default="", help="further options for every run, space-separated")
    args = parser.parse_args()
    corpus = os.path.abspath(args.corpus)
    if not os.path.isdir(corpus):
        print("corpus not found: " + corpus, file=sys.stderr)
        return 77
    extra = args.extra.split()
    for name, answers in OPERATIONS:
        with tempfile.TemporaryDirectory() as tmp:
            for folder in args.folders.split(","):
                source = os.path.join(corpus, folder)
                if os.path.isdir(source):
                    shutil.copytree(source, os.path.join(tmp, folder), copy_function=shutil.copyfile)
                    os.chmod(os.path.join(tmp, folder), 0o755)
            prefix = ["faketime", "-f", args.date] if args.date else []
            run = subprocess.run([*prefix, args.batch, "--operation", name, *answers, "--jobs", "2", "--json", "--ext", "*",
                                  *extra, tmp], capture_output=True, text=True)
            lines = {}
            for line in run.stdout.splitlines():
                record = json.loads(line)
                if "path" in record:
                    rel = os.path.relpath(record["path"], tmp)
                    lines[rel] = record
            for rel in sorted(lines):
                r = lines[rel]
                full = os.path.join(tmp, rel)
                digest = (file_digest(full) + " " + content_digest(full)) if os.path.isfile(full) else "-"
                detail = r.get("detail", r.get("error", r.get("reason", ""))).replace(tmp, "TMP")
                print(f"{name}\t{rel}\t{r.get('status')}\t{r.get('replacements', '')}\t{detail}\t{digest}")
            print(f"{name}\texit\t{run.returncode}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
