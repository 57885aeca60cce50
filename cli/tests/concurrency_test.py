#!/usr/bin/env python3
"""Two quillmend-batch runs over the same documents at the same time, while a third
program rewrites documents at random (as an editor or a sync client saves: a new
file renamed over the old one). After each round:

- no document lost a change of a run without that run reporting it failed: a run's
  change is in the document exactly when the run reported it changed, unless the
  third program wrote the document again afterwards;
- what the third program wrote last is never lost;
- no temporary file is left.

    concurrency_test.py --batch PATH [--rounds N] [--documents N] [--no-writer]

ctest runs 5 rounds; the issue's figure is --rounds 20.
"""

import argparse
import glob
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from docxkit import CONTENT_TYPES, PACKAGE_RELS  # noqa: E402


def document_bytes(token, paragraphs=200):
    body = "".join('<w:p><w:r><w:t xml:space="preserve">%s paragraph %d: alpha and beta.</w:t></w:r></w:p>'
                   % (token, i) for i in range(paragraphs))
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w="http://schemas.'
           'openxmlformats.org/wordprocessingml/2006/main"><w:body>%s</w:body></w:document>' % body)
    path = tempfile.mktemp()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", PACKAGE_RELS)
        z.writestr("word/document.xml", xml)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def text_of(path):
    with zipfile.ZipFile(path) as z:
        return z.read("word/document.xml").decode()


def write_atomically(path, data, serial):
    temporary = "%s.writer-%d" % (path, serial)
    with open(temporary, "wb") as f:
        f.write(data)
    os.rename(temporary, path)


def outcomes(output):
    seen = {}
    for line in output.splitlines():
        record = json.loads(line)
        if record.get("type") == "document":
            seen[os.path.basename(record["path"])] = record
    return seen


def one_round(batch, folder, documents, writer_on, rng):
    names = ["doc%02d.docx" % n for n in range(documents)]
    last_token = {}
    for name in names:
        last_token[name] = "gen0-" + name
        with open(os.path.join(folder, name), "wb") as f:
            f.write(document_bytes(last_token[name]))
    # Each run adds its own mark to every paragraph: both can be seen in one document.
    runs = {
        "A": ["--operation", "replace", "--find", "alpha", "--text", "ALPHA"],
        "B": ["--operation", "replace", "--find", "beta", "--text", "BETA"],
    }
    processes = {key: subprocess.Popen([batch, "--json", "--jobs", "2", "--ext", "docx"] + args + [folder],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                 for key, args in runs.items()}

    rewritten_at = {}
    stop = threading.Event()

    def writer():
        serial = 0
        while not stop.is_set():
            name = rng.choice(names)
            serial += 1
            token = "gen%d-%s" % (serial, name)
            write_atomically(os.path.join(folder, name), document_bytes(token), serial)
            last_token[name] = token
            rewritten_at[name] = time.monotonic()
            time.sleep(rng.uniform(0.001, 0.02))

    thread = threading.Thread(target=writer)
    if writer_on:
        thread.start()
    results = {key: process.communicate() + (process.returncode,) for key, process in processes.items()}
    stop.set()
    if writer_on:
        thread.join()

    problems = []
    reported = {}
    for key, (out, err, status) in results.items():
        if status not in (0, 1):
            problems.append("run %s ended with %d: %s" % (key, status, err.strip()))
        reported[key] = outcomes(out)
        failed = [r for r in reported[key].values() if r["status"] == "failed"]
        if (status == 1) != bool(failed):
            problems.append("run %s: exit %d with %d failed" % (key, status, len(failed)))
        for record in failed:
            if "another program" not in record.get("error", "") and "locked" not in record.get("error", ""):
                problems.append("run %s: unexpected failure %s" % (key, record))
    for name in names:
        text = text_of(os.path.join(folder, name))
        if last_token[name] not in text:
            problems.append("%s: the third program's last version (%s) was lost" % (name, last_token[name]))
        for key, word in (("A", "ALPHA"), ("B", "BETA")):
            status = reported[key].get(name, {}).get("status")
            present = word in text
            if present and status != "changed":
                problems.append("%s: run %s's change is there, but it reported %s" % (name, key, status))
            if not present and status == "changed" and name not in rewritten_at:
                problems.append("%s: run %s reported it changed, but its change is lost" % (name, key))
    left = glob.glob(os.path.join(folder, ".~quillmend-*"))
    if left:
        problems.append("temporary files left: %s" % left)
    counts = {key: sum(1 for r in reported[key].values() if r["status"] == "failed") for key in runs}
    return problems, counts, len(rewritten_at)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--documents", type=int, default=60)
    parser.add_argument("--no-writer", action="store_true")
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed %d" % seed)
    failures = 0
    for round_number in range(1, options.rounds + 1):
        folder = tempfile.mkdtemp(prefix="quillmend-concurrency-")
        try:
            problems, counts, rewritten = one_round(options.batch, folder, options.documents, not options.no_writer,
                                                    rng)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        print("round %d: %d documents rewritten by the third program; failed (changed by another program): "
              "A %d, B %d; %s" % (round_number, rewritten, counts["A"], counts["B"],
                                  "ok" if not problems else "%d problems" % len(problems)))
        for problem in problems:
            print("  " + problem)
        failures += len(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
