#!/usr/bin/env python3
"""kill -9 of a --jobs 2 journaled run over .docx and legacy documents (.doc, .rtf and .odt,
changed through LibreOffice), again and again at random moments, then the same command to
the end, then --undo: every document changed exactly once, every byte back after the undo,
and nothing of the runs left in the documents' folder, the journal's folder, the runs'
temporary folder (TMPDIR), among the processes, or among the sockets LibreOffice makes in
/tmp whatever TMPDIR says.

    journal_kill_loop_test.py --batch PATH [--soffice PATH] [--kills 40] [--docx 40] [--legacy 120] [--seed N]

ctest runs a few kills over a few documents; the defaults are the full loop: 40 kills of a run
over 160 documents. Exits 77 (skipped) where LibreOffice is not installed.
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from docxkit import W_NS, write_minimal_docx  # noqa: E402

X = "[qmx]"
W = "{%s}" % W_NS
WORDS = "the quick brown fox jumps over a lazy dog while nobody minds it".split()
SKIP = 77
LEGACY = ("doc", "rtf", "odt")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def document_xml(paragraphs):
    body = "".join('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % text for text in paragraphs)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w="%s"><w:body>%s'
            '</w:body></w:document>' % (W_NS, body))


def convert(soffice, root, files, to, outdir):
    """LibreOffice's own conversion, on a profile and temporary folder of this test's."""
    environment = dict(os.environ, TMPDIR=os.path.join(root, "convert-tmp"))
    os.makedirs(environment["TMPDIR"], exist_ok=True)
    subprocess.run([soffice, "--headless", "--norestore", "-env:UserInstallation=file://%s/convert-profile" % root,
                    "--convert-to", to, "--outdir", outdir, *files],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment, check=True, timeout=600)


def make_documents(soffice, root, folder, docx, legacy, rng):
    """Answers the paragraphs of each document by name."""
    os.makedirs(folder)
    texts = {}
    staging = os.path.join(root, "staging")
    os.makedirs(staging)
    for n in range(docx + legacy):
        paragraphs = ["%d.%d %s" % (n, p, " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 30))))
                      for p in range(rng.randint(2, 6))]
        if n < docx:
            name = "doc%03d.docx" % n
            write_minimal_docx(os.path.join(folder, name), document_xml(paragraphs))
        else:
            kind = LEGACY[(n - docx) % len(LEGACY)]
            name = "old%03d.%s" % (n, kind)
            write_minimal_docx(os.path.join(staging, "old%03d.docx" % n), document_xml(paragraphs))
        texts[name] = paragraphs
    for kind in LEGACY:
        sources = [os.path.join(staging, os.path.splitext(name)[0] + ".docx") for name in texts
                   if name.endswith("." + kind)]
        if sources:
            convert(soffice, root, sources, kind, folder)
    shutil.rmtree(staging)
    missing = [name for name in texts if not os.path.exists(os.path.join(folder, name))]
    if missing:
        sys.exit("LibreOffice made no %s" % missing)
    return texts


def docx_paragraphs(path):
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("word/document.xml"))
    return ["".join(t.text or "" for t in p.iter(W + "t")) for p in root.iter(W + "p")]


def states(folder, texts, originals, soffice=None, root=None):
    """Each document's state: 'original', 'once' (one X at the end of every paragraph) or
    what is wrong. Legacy documents are read through LibreOffice's text export only when
    soffice is given; otherwise they count as 'unread' unless they are their original."""
    found = {}
    legacy = []
    for name, paragraphs in texts.items():
        path = os.path.join(folder, name)
        if read(path) == originals[name]:
            found[name] = "original"
        elif name.endswith(".docx"):
            try:
                got = docx_paragraphs(path)
            except Exception as error:  # noqa: BLE001 - any damage is the finding
                got = ["damaged: %s" % error]
            found[name] = "once" if got == [p + X for p in paragraphs] else "not once: %r" % got[:2]
        else:
            legacy.append(name)
            found[name] = "unread"
    if soffice and legacy:
        out = os.path.join(root, "text")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        convert(soffice, root, [os.path.join(folder, name) for name in legacy], "txt:Text (encoded):UTF8", out)
        for name in legacy:
            with open(os.path.join(out, os.path.splitext(name)[0] + ".txt"), encoding="utf-8-sig") as f:
                got = [line for line in f.read().splitlines() if line]
            found[name] = "once" if got == [p + X for p in texts[name]] else "not once: %r" % got[:2]
    return found


def orphan_sockets():
    """Sockets in /tmp that no process listens on any more."""
    listened = set()
    with open("/proc/net/unix") as table:
        next(table)
        for line in table:
            fields = line.split()
            if len(fields) >= 8:
                listened.add(fields[7])
    orphans = set()
    for name in os.listdir("/tmp"):
        path = os.path.join("/tmp", name)
        try:
            if stat.S_ISSOCK(os.lstat(path).st_mode) and path not in listened:
                orphans.add(path)
        except OSError:
            pass
    return orphans


def processes_with(text):
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/cmdline" % name, "rb") as f:
                    if text.encode() in f.read():
                        found.append(int(name))
            except OSError:
                pass
    return found


def run(argv, environment):
    process = subprocess.run(argv, capture_output=True, text=True, env=environment, timeout=1800)
    records, summary = {}, None
    for line in process.stdout.splitlines():
        record = json.loads(line)
        if record.get("type") == "summary":
            summary = record
        elif record.get("type") == "document":
            records[os.path.basename(record["path"])] = record
    return process.returncode, records, summary, process.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--soffice", default="/usr/lib/libreoffice/program/soffice")
    parser.add_argument("--kills", type=int, default=40)
    parser.add_argument("--docx", type=int, default=40)
    parser.add_argument("--legacy", type=int, default=120, help="documents of .doc, .rtf and .odt in turn")
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    if not os.path.exists(options.soffice):
        print("LibreOffice is not installed (%s); skipped" % options.soffice)
        return SKIP
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed %d" % seed, flush=True)
    problems = []

    def check(condition, message):
        if not condition:
            problems.append(message)
        return condition

    root = tempfile.mkdtemp(prefix="quillmend-kill-loop-")
    try:
        source = os.path.join(root, "source")
        texts = make_documents(options.soffice, root, source, options.docx, options.legacy, rng)
        originals = {name: read(os.path.join(source, name)) for name in texts}
        temporary = os.path.join(root, "tmp")
        os.makedirs(temporary)
        environment = dict(os.environ, TMPDIR=temporary)
        sockets_before = orphan_sockets()

        def command(folder, journal):
            return [options.batch, "--json", "--jobs", "2", "--ext", "*", "--journal", journal, "--operation",
                    "add-line-end", "--text", X, folder]

        probe = os.path.join(root, "probe")
        shutil.copytree(source, probe)
        started = time.monotonic()
        status, _, _, err = run(command(probe, os.path.join(root, "probe.journal")), environment)
        duration = time.monotonic() - started
        if status != 0:
            sys.exit("a whole run failed (%d): %s" % (status, err))
        shutil.rmtree(probe)

        work = os.path.join(root, "docs")
        shutil.copytree(source, work)
        journals = os.path.join(root, "journal")
        os.makedirs(journals)
        journal = os.path.join(journals, "run.journal")
        argv = command(work, journal)
        landed = 0
        left = 1.0
        for attempt in range(options.kills):
            process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
            # Spread over what this start has left to do (and its start-up), so that the
            # later kills still land inside a run.
            time.sleep(rng.uniform(0, max(duration * left, 0.2)))
            process.send_signal(signal.SIGKILL)
            landed += process.wait() == -signal.SIGKILL
            now = states(work, texts, originals)
            for name, state in now.items():
                check(state in ("original", "once", "unread"), "after kill %d: %s %s" % (attempt + 1, name, state))
            left = sum(state == "original" for state in now.values()) / len(now)
        status, records, summary, err = run(argv, environment)
        check(status == 0, "the last run ended with %d: %s" % (status, err.strip()[-500:]))
        check(summary is not None and summary["failed"] == 0, "the last run failed some: %s"
              % [r for r in records.values() if r["status"] == "failed"][:3])
        for name, state in states(work, texts, originals, options.soffice, root).items():
            check(state == "once", "at the end: %s %s" % (name, state))
        status, records, summary, err = run(argv, environment)
        check(status == 0 and summary["doneEarlier"] == len(texts), "a resume after the end: %d %s"
              % (status, summary))
        status, records, summary, err = run([options.batch, "--json", "--undo", journal], environment)
        check(status == 0, "--undo ended with %d: %s" % (status, err.strip()[-500:]))
        for name in texts:
            check(read(os.path.join(work, name)) == originals[name], "--undo did not give back %s (%s)"
                  % (name, records.get(name, {}).get("status")))

        # Nothing of the runs left, once the killed runs' guards are done.
        def left_over():
            found = sorted(set(os.listdir(work)) - set(texts))
            found += sorted(set(os.listdir(journals)) - {"run.journal", "run.journal.originals"})
            store = os.path.join(journals, "run.journal.originals")
            found += ["originals/" + n for n in os.listdir(store) if not re.fullmatch("[0-9a-f]{64}", n)]
            found += ["TMPDIR/" + n for n in os.listdir(temporary)]
            found += ["process %d" % pid for pid in processes_with(temporary)]
            found += sorted(orphan_sockets() - sockets_before)
            return found

        # (Another test's office may be between its end and its guard's cleaning at any one
        # look: what is left is what stays.)
        remaining = left_over()
        deadline = time.monotonic() + 30
        while remaining and time.monotonic() < deadline:
            time.sleep(0.1)
            remaining = left_over()
        check(not remaining, "left behind: %s" % remaining)
        print("%d kills (%d landed in a run) of a %.1f s run over %d documents (%d .docx, %d .doc/.rtf/.odt)"
              % (options.kills, landed, duration, len(texts), options.docx, options.legacy))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for problem in problems[:40]:
        print("  %s" % problem)
    print("kill loop: %s" % ("ok" if not problems else "%d problems" % len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
