#!/usr/bin/env python3
"""quillmend-batch under signals and limits.

- SIGTERM, SIGINT and SIGHUP at random moments of a run (--tries each): the run
  ends with 128 + the signal's number (or 0 when it had finished), prints its
  summary, leaves no temporary file, and every document is either its original
  bytes or completely changed, as the run reported it.
- A file-size limit below one document's size: that document fails with "file too
  large" and stays as it was, the others are changed, the summary is printed, no
  temporary file is left.
- SIGKILL at random moments of a run over many documents (--tries times): every
  document is either its original bytes or a complete, valid new version, and
  every one the run had reported changed is changed on disk; the temporary files
  it left are removed by the next run over the folder, which changes the rest.

    signals_test.py --batch PATH [--tries N]

ctest runs 3 tries per signal; the issue's figure is --tries 30.
"""

import argparse
import glob
import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from docxkit import CONTENT_TYPES, PACKAGE_RELS  # noqa: E402


def write_document(path, paragraphs, rng):
    words = "the quick brown fox jumps over a lazy dog while nobody minds it".split()
    body = "".join('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>'
                   % " ".join(rng.choice(words) for _ in range(12)) for _ in range(paragraphs))
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w="http://schemas.'
           'openxmlformats.org/wordprocessingml/2006/main"><w:body>%s<w:p><w:r><w:t>fox</w:t></w:r></w:p>'
           '</w:body></w:document>' % body)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", PACKAGE_RELS)
        z.writestr("word/document.xml", xml)
        # Copied as it is on save: the saved file is about as large as this one.
        z.writestr("word/media/noise.bin", rng.randbytes(paragraphs * 100), zipfile.ZIP_STORED)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_documents(folder, originals, reported):
    problems = []
    for name, original in originals.items():
        path = os.path.join(folder, name)
        data = read(path)
        status = reported.get(name)
        if data == original:
            if status == "changed":
                problems.append("%s: reported changed but unchanged on disk" % name)
            continue
        try:
            with zipfile.ZipFile(path) as z:
                text = z.read("word/document.xml").decode()
        except Exception as error:  # noqa: BLE001 - any damage is the finding
            problems.append("%s: neither the original nor a whole document (%s)" % (name, error))
            continue
        if "fox" in text or "wolf" not in text:
            problems.append("%s: changed only in part" % name)
        if status != "changed":
            problems.append("%s: changed on disk but reported %s" % (name, status))
    left = glob.glob(os.path.join(folder, ".~quillmend-*"))
    if left:
        problems.append("temporary files left: %s" % left)
    return problems


def run_batch(batch, folder, extra=(), preexec=None, after=None, signal_number=None):
    process = subprocess.Popen([batch, "--json", "--jobs", "2", "--ext", "docx", "--operation", "replace", "--find",
                                "fox", "--text", "wolf", *extra, folder],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=preexec)
    if after is not None:
        time.sleep(after)
        process.send_signal(signal_number)
    out, err = process.communicate()
    records = [json.loads(line) for line in out.splitlines()]
    return process.returncode, records, err


def signals(options, rng, source, originals):
    # How long a whole run takes, so that signals land anywhere in it.
    work = tempfile.mkdtemp(prefix="quillmend-signals-")
    try:
        shutil.rmtree(work)
        shutil.copytree(source, work)
        start = time.monotonic()
        run_batch(options.batch, work)
        duration = time.monotonic() - start
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("a whole run takes %.2f s" % duration)
    failures = 0
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        interrupted = finished = early = 0
        for _ in range(options.tries):
            work = tempfile.mkdtemp(prefix="quillmend-signals-")
            shutil.rmtree(work)
            shutil.copytree(source, work)
            try:
                after = rng.uniform(0, duration)
                status, records, err = run_batch(options.batch, work, after=after, signal_number=number)
                problems = []
                summary = records[-1] if records and records[-1].get("type") == "summary" else None
                if summary is None:
                    problems.append("no summary printed")
                if (status == -number and after < 0.05 and not records
                        and check_documents(work, originals, {}) == []):
                    # Killed before the program could take its signals: nothing was touched.
                    early += 1
                    continue
                if status == 128 + number:
                    interrupted += 1
                    if summary is not None and summary.get("interrupted") != number.name:
                        problems.append("summary does not say %s: %s" % (number.name, summary))
                elif status in (0,):
                    finished += 1
                else:
                    problems.append("exit status %d (%s)" % (status, err.strip()))
                reported = {os.path.basename(r["path"]): r["status"] for r in records if r.get("type") == "document"}
                problems += check_documents(work, originals, reported)
            finally:
                shutil.rmtree(work, ignore_errors=True)
            for problem in problems:
                print("  %s: %s" % (number.name, problem))
            failures += len(problems)
        print("%s: %d tries, %d interrupted, %d had finished, %d came before the program started"
              % (number.name, options.tries, interrupted, finished, early))
    return failures


def file_size_limit(options, source, originals):
    work = tempfile.mkdtemp(prefix="quillmend-fsize-")
    shutil.rmtree(work)
    shutil.copytree(source, work)
    sizes = sorted(os.path.getsize(os.path.join(work, name)) for name in originals)
    limit = (sizes[-1] + sizes[-2]) // 2  # below the largest document only

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    try:
        status, records, err = run_batch(options.batch, work, preexec=limited)
        problems = []
        documents = {os.path.basename(r["path"]): r for r in records if r.get("type") == "document"}
        too_large = [name for name, r in documents.items() if r["status"] == "failed"]
        if status != 1:
            problems.append("exit status %d, not 1 (%s)" % (status, err.strip()))
        if not records or records[-1].get("type") != "summary":
            problems.append("no summary printed")
        if len(too_large) != 1 or "file too large" not in documents[too_large[0]].get("error", ""):
            problems.append("expected one 'file too large' failure: %s" % too_large)
        if sum(1 for r in documents.values() if r["status"] == "changed") != len(originals) - 1:
            problems.append("the other documents were not all changed")
        problems += check_documents(work, originals, {n: r["status"] for n, r in documents.items()})
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print("  file-size limit: %s" % problem)
    print("file-size limit of %d bytes: %s" % (limit, "ok" if not problems else "%d problems" % len(problems)))
    return len(problems)


def whole_or_original(path, original):
    """None when the file is its original bytes or a whole changed document, else the problem."""
    data = read(path)
    if data == original:
        return None
    try:
        with zipfile.ZipFile(path) as z:
            if z.testzip() is not None:
                return "a part fails its check"
            text = z.read("word/document.xml").decode()
    except Exception as error:  # noqa: BLE001 - any damage is the finding
        return "neither the original nor a whole document (%s)" % error
    if "fox" in text or "wolf" not in text:
        return "changed only in part"
    return None


def kills(options, rng):
    source = tempfile.mkdtemp(prefix="quillmend-kills-source-")
    failures = 0
    try:
        for n in range(40):
            write_document(os.path.join(source, "doc%02d.docx" % n), 300 + 150 * (n % 7), rng)
        originals = {name: read(os.path.join(source, name)) for name in os.listdir(source)}
        work = tempfile.mkdtemp(prefix="quillmend-kills-")
        shutil.rmtree(work)
        shutil.copytree(source, work)
        start = time.monotonic()
        run_batch(options.batch, work)
        duration = time.monotonic() - start
        shutil.rmtree(work, ignore_errors=True)
        left_over = 0
        for _ in range(options.tries):
            work = tempfile.mkdtemp(prefix="quillmend-kills-")
            shutil.rmtree(work)
            shutil.copytree(source, work)
            problems = []
            try:
                process = subprocess.Popen([options.batch, "--json", "--jobs", "2", "--ext", "docx", "--operation",
                                            "replace", "--find", "fox", "--text", "wolf", work],
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                time.sleep(rng.uniform(0, duration))
                process.kill()
                out, _ = process.communicate()
                reported = {}
                for line in out.splitlines():
                    try:
                        record = json.loads(line)
                    except ValueError:
                        continue  # the line it was writing when it was killed
                    if record.get("type") == "document":
                        reported[os.path.basename(record["path"])] = record["status"]
                for name, original in originals.items():
                    problem = whole_or_original(os.path.join(work, name), original)
                    if problem:
                        problems.append("%s: %s" % (name, problem))
                    elif reported.get(name) == "changed" and read(os.path.join(work, name)) == original:
                        problems.append("%s: reported changed but unchanged on disk" % name)
                left = glob.glob(os.path.join(work, ".~quillmend-*"))
                left_over += len(left)
                # The next run takes the rest and clears what the killed one left.
                status, records, err = run_batch(options.batch, work)
                if status != 0:
                    problems.append("the next run ended with %d (%s)" % (status, err.strip()))
                for name, original in originals.items():
                    path = os.path.join(work, name)
                    if read(path) == original:
                        problems.append("after the next run %s is still unchanged" % name)
                    elif whole_or_original(path, original):
                        problems.append("after the next run %s: %s" % (name, whole_or_original(path, original)))
                if glob.glob(os.path.join(work, ".~quillmend-*")):
                    problems.append("the next run left temporary files")
            finally:
                shutil.rmtree(work, ignore_errors=True)
            for problem in problems:
                print("  SIGKILL: %s" % problem)
            failures += len(problems)
        print("SIGKILL: %d tries over %d documents, %d temporary files left and cleared by the next run"
              % (options.tries, len(originals), left_over))
    finally:
        shutil.rmtree(source)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--tries", type=int, default=5)
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed %d" % seed)
    source = tempfile.mkdtemp(prefix="quillmend-signals-source-")
    try:
        for n in range(8):
            write_document(os.path.join(source, "doc%d.docx" % n), 2000 + 2000 * n, rng)
        originals = {name: read(os.path.join(source, name)) for name in os.listdir(source)}
        failures = file_size_limit(options, source, originals)
        failures += signals(options, rng, source, originals)
    finally:
        shutil.rmtree(source)
    failures += kills(options, rng)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
