#!/usr/bin/env python3
"""quillmend-batch --journal and --undo against kills, retries and other writers.

Parts (--part, any number; default all but scheduler):
- kills: SIGKILL at --kills random moments of a run over --documents documents, the
  same command started again each time, then once to the end: every document ends with
  exactly one X per paragraph, the last run fails none, no temporary file is left under
  the folder or beside the journal, and --undo then gives back every original byte.
- scheduler: GNU parallel runs four shards with --retries 3 and one journal folder; each
  shard's first attempt is killed at a random moment. Every document is changed once, and
  the four journals name each document in exactly one shard, and the content its last
  "writing" line names is what the document holds. Exit 77 without parallel.
- others: three documents rewritten by another program after a run are reported failed
  (changed-by-other) on resume and on --undo, and keep the other program's bytes; the
  rest are put back byte for byte.
- refused: a resume with another setting exits 2 naming the setting, and no document's
  bytes or mtime, nor the journal's bytes, change.
- cuts: the journal cut at every byte of its last line (or --cuts offsets spread over
  it), each time from the same saved state, then resumed: no document gets two X and
  none is left without one; the one case that reports a failure is told below.
- backup: with --backup-dir the journal points at the backups and --undo reads them.
- jobs4: the same with --jobs 4 (several workers and the committer): kills, a whole
  run, journal lines whole, a resume that finds every document done, --undo.

    journal_test.py --batch PATH [--part NAME ...] [--kills 50] [--documents 200] [--cuts 100]
"""

import argparse
import glob
import hashlib
import json
import os
import random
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


def document_xml(paragraphs):
    body = "".join('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % text for text in paragraphs)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w="%s"><w:body>%s'
            '</w:body></w:document>' % (W_NS, body))


def make_documents(folder, count, rng):
    """count documents of a few paragraphs each; answers their paragraph texts by name."""
    os.makedirs(folder, exist_ok=True)
    texts = {}
    for n in range(count):
        paragraphs = ["%d.%d %s" % (n, p, " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 40))))
                      for p in range(rng.randint(2, 8))]
        name = "doc%03d.docx" % n
        write_minimal_docx(os.path.join(folder, name), document_xml(paragraphs))
        texts[name] = paragraphs
    return texts


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha256(path):
    return hashlib.sha256(read(path)).hexdigest()


def paragraph_texts(path):
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("word/document.xml"))
    return ["".join(t.text or "" for t in p.iter(W + "t")) for p in root.iter(W + "p")]


def state_of(path, paragraphs, original):
    """'original', 'once' (exactly one X at the end of every paragraph) or what is wrong."""
    data = read(path)
    if data == original:
        return "original"
    try:
        found = paragraph_texts(path)
    except Exception as error:  # noqa: BLE001 - any damage is the finding
        return "damaged (%s)" % error
    if found == [text + X for text in paragraphs]:
        return "once"
    most = max((text.count(X) for text in found), default=0)
    return "not changed exactly once (up to %d X in a paragraph): %r" % (most, found[:2])


def temporaries(*folders):
    left = []
    for folder in folders:
        left += glob.glob(os.path.join(glob.escape(folder), "**", ".~quillmend-*.tmp"), recursive=True)
    return left


def journal_lines(path):
    """The journal's lines; none when a kill came before it was made."""
    try:
        with open(path, "rb") as f:
            return [json.loads(line) for line in f.read().splitlines()]
    except FileNotFoundError:
        return []


class Fixture:
    """A generated folder of documents with their original bytes and texts."""

    def __init__(self, root, count, rng):
        self.source = os.path.join(root, "source")
        self.texts = make_documents(self.source, count, rng)
        self.originals = {name: read(os.path.join(self.source, name)) for name in self.texts}

    def fresh(self, work):
        if os.path.exists(work):
            shutil.rmtree(work)
        shutil.copytree(self.source, work)
        return work

    def states(self, folder):
        return {name: state_of(os.path.join(folder, name), self.texts[name], self.originals[name])
                for name in self.texts}


def command(options, folder, journal, jobs=2, text=X, extra=()):
    return [options.batch, "--json", "--jobs", str(jobs), "--ext", "docx", "--journal", journal,
            "--operation", "add-line-end", "--text", text, *extra, folder]


def run(argv):
    """(exit status, document records by file name, summary or None, stderr)."""
    process = subprocess.run(argv, capture_output=True, text=True)
    records, summary = {}, None
    for line in process.stdout.splitlines():
        record = json.loads(line)
        if record.get("type") == "summary":
            summary = record
        elif record.get("type") == "document":
            records[os.path.basename(record["path"])] = record
    return process.returncode, records, summary, process.stderr


class Problems(list):
    def check(self, condition, message):
        if not condition:
            self.append(message)
        return condition


def kill_at_random(argv, duration, rng):
    """Starts argv and SIGKILLs it at a random moment of a whole run's length; True when it was killed."""
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(rng.uniform(0, duration))
    process.kill()
    return process.wait() == -signal.SIGKILL


def timed_run(argv):
    start = time.monotonic()
    status, _, _, err = run(argv)
    if status != 0:
        sys.exit("a whole run failed (%d): %s" % (status, err))
    return time.monotonic() - start


def finish_after_kills(options, fixture, root, rng, kills, jobs, problems, label):
    """Kills then a last run, checked; answers (folder, journal)."""
    probe = fixture.fresh(os.path.join(root, "probe"))
    duration = timed_run(command(options, probe, os.path.join(root, "probe.journal"), jobs))
    shutil.rmtree(probe)
    work = fixture.fresh(os.path.join(root, "work"))
    journals = os.path.join(root, "journals")
    os.makedirs(journals)
    journal = os.path.join(journals, "run.journal")
    argv = command(options, work, journal, jobs)
    killed = 0
    left = 1.0
    for attempt in range(kills):
        # Spread over what this start has left to do (at least its start-up), so that
        # the later kills still land inside a run rather than after it.
        killed += kill_at_random(argv, max(duration * left, 0.05), rng)
        # Between kills too: a document is always its original or changed once.
        states = fixture.states(work)
        for name, state in states.items():
            problems.check(state in ("original", "once"), "%s after kill %d: %s %s" % (label, attempt + 1, name, state))
        left = sum(state == "original" for state in states.values()) / len(states)
    status, records, summary, err = run(argv)
    problems.check(status == 0, "%s: the last run ended with %d: %s" % (label, status, err.strip()))
    problems.check(summary is not None and summary["failed"] == 0, "%s: the last run failed some: %s"
                   % (label, [r for r in records.values() if r["status"] == "failed"][:3]))
    for name, state in fixture.states(work).items():
        problems.check(state == "once", "%s at the end: %s %s" % (label, name, state))
    problems.check(not temporaries(work, journals), "%s: temporary files left: %s"
                   % (label, temporaries(work, journals)))
    print("%s: a whole run takes %.2f s; %d kills (%d landed in a run), %d changed and %d done earlier at the end"
          % (label, duration, kills, killed, summary["changed"] if summary else -1,
             summary["doneEarlier"] if summary else -1))
    return work, journal


def undo_gives_back_originals(options, fixture, work, journal, problems, label):
    status, records, summary, err = run([options.batch, "--json", "--undo", journal])
    problems.check(status == 0, "%s: --undo ended with %d: %s" % (label, status, err.strip()))
    for name in fixture.texts:
        problems.check(read(os.path.join(work, name)) == fixture.originals[name],
                       "%s: --undo did not give back %s (%s)" % (label, name, records.get(name, {}).get("status")))


def part_kills(options, root, rng):
    problems = Problems()
    fixture = Fixture(root, options.documents, rng)
    work, journal = finish_after_kills(options, fixture, root, rng, options.kills, 2, problems, "kills")
    undo_gives_back_originals(options, fixture, work, journal, problems, "kills")
    return problems


def part_jobs4(options, root, rng):
    problems = Problems()
    fixture = Fixture(root, options.documents, rng)
    work, journal = finish_after_kills(options, fixture, root, rng, 5, 4, problems, "jobs4")
    try:
        lines = journal_lines(journal)
    except ValueError as error:
        problems.append("jobs4: a journal line is not whole JSON (%s)" % error)
        lines = []
    # Each document has a content it was last written with, and that is what it holds.
    wrote = {}
    for line in lines:
        if line.get("e") == "writing":
            wrote[os.path.basename(line["path"])] = line["wrote"]
    for name in fixture.texts:
        problems.check(wrote.get(name) == sha256(os.path.join(work, name)),
                       "jobs4: the journal's last written content of %s is not what it holds" % name)
    status, records, summary, err = run(command(options, work, journal, 4))
    problems.check(status == 0 and summary["doneEarlier"] == len(fixture.texts),
                   "jobs4: a resume after the end did not find every document done earlier (%d, %s)"
                   % (status, summary))
    undo_gives_back_originals(options, fixture, work, journal, problems, "jobs4")
    return problems


WRAPPER = """#!/bin/sh
# The first attempt of each shard is killed at a random moment, as a crash would end it.
shard=$1; markers=$2; journal=$3; shift 3
if [ ! -e "$markers/first-$shard" ]; then
    : > "$markers/first-$shard"
    "$@" >/dev/null 2>&1 &
    pid=$!
    sleep "$(cat "$markers/delay-$shard")"
    kill -9 "$pid"
    wait "$pid"
    cp "$journal" "$markers/killed-$shard" 2>/dev/null
    exit 1
fi
exec "$@" >/dev/null
"""


def part_scheduler(options, root, rng):
    parallel = shutil.which("parallel")
    if not parallel:
        return None
    problems = Problems()
    fixture = Fixture(root, options.documents, rng)
    probe = fixture.fresh(os.path.join(root, "probe"))
    duration = timed_run(command(options, probe, os.path.join(root, "probe.journal")))
    shutil.rmtree(probe)
    work = fixture.fresh(os.path.join(root, "work"))
    markers = os.path.join(root, "markers")
    os.makedirs(markers)
    delays = {}
    for shard in range(1, 5):
        # A shard has a quarter of the documents; its run about a quarter of the time.
        delays[shard] = rng.uniform(0, duration / 4)
        with open(os.path.join(markers, "delay-%d" % shard), "w") as f:
            f.write("%.3f\n" % delays[shard])
    wrapper = os.path.join(root, "first-attempt-killed.sh")
    with open(wrapper, "w") as f:
        f.write(WRAPPER)
    os.chmod(wrapper, stat.S_IRWXU)
    journals = os.path.join(root, "journals")
    argv = [parallel, "--will-cite", "--retries", "3", "-j", "4", wrapper, "{}", markers,
            os.path.join(journals, "shard-{}-of-4.journal"),
            *command(options, work, journals, extra=("--shard", "{}/4")), ":::", "1", "2", "3", "4"]
    process = subprocess.run(argv, capture_output=True, text=True)
    problems.check(process.returncode == 0, "scheduler: parallel ended with %d: %s"
                   % (process.returncode, process.stderr.strip()))
    for name, state in fixture.states(work).items():
        problems.check(state == "once", "scheduler: %s %s" % (name, state))
    # What is checked: a killed attempt may have written a "writing" line whose rename
    # happened, and the retry then finds the document done earlier without a line of its
    # own; or one whose rename never happened, and the retry writes again (the package's
    # entry times may differ by then). So per document: exactly one shard names it, and
    # the content its last "writing" line names is what the document holds (that it was
    # changed once is checked above, paragraph by paragraph).
    shards, wrote = {}, {}
    for shard in range(1, 5):
        path = os.path.join(journals, "shard-%d-of-4.journal" % shard)
        if not problems.check(os.path.exists(path), "scheduler: no journal %s" % path):
            continue
        for line in journal_lines(path):
            if "path" not in line:
                continue
            name = os.path.basename(line["path"])
            shards.setdefault(name, set()).add(shard)
            if line.get("e") == "writing":
                wrote[name] = line["wrote"]
    for name in fixture.texts:
        problems.check(len(shards.get(name, ())) == 1, "scheduler: %s named by shards %s"
                       % (name, sorted(shards.get(name, ()))))
        problems.check(wrote.get(name) == sha256(os.path.join(work, name)),
                       "scheduler: %s last written as %s, holds another content" % (name, wrote.get(name)))
    problems.check(not temporaries(work, journals), "scheduler: temporary files left: %s"
                   % temporaries(work, journals))
    # What the killed first attempts had got to, so that a run whose kills all came too
    # early or too late shows as such.
    before_kill = []
    for shard in range(1, 5):
        copy = os.path.join(markers, "killed-%d" % shard)
        lines = journal_lines(copy) if os.path.exists(copy) else []
        before_kill.append(sum(line.get("e") == "writing" for line in lines))
    print("scheduler: 4 shards of %d documents under parallel --retries 3, first attempts killed after %s s "
          "having written %s documents" % (len(fixture.texts), ", ".join("%.2f" % d for d in delays.values()),
                                            ", ".join(map(str, before_kill))))
    return problems


def rewrite_by_other(path, text):
    """Another program's save: a new main part, written in place."""
    write_minimal_docx(path, document_xml([text]))
    return read(path)


def part_others(options, root, rng):
    problems = Problems()
    fixture = Fixture(root, 12, rng)
    work = fixture.fresh(os.path.join(root, "work"))
    journal = os.path.join(root, "run.journal")
    status, _, _, err = run(command(options, work, journal))
    problems.check(status == 0, "others: the run ended with %d: %s" % (status, err))
    names = sorted(fixture.texts)
    others = {name: rewrite_by_other(os.path.join(work, name), "written by someone else")
              for name in rng.sample(names, 3)}
    for step, argv in (("resume", command(options, work, journal)),
                       ("--undo", [options.batch, "--json", "--undo", journal])):
        status, records, _, err = run(argv)
        problems.check(status == 1, "others: %s ended with %d, not 1: %s" % (step, status, err))
        for name, bytes_of_other in others.items():
            record = records.get(name, {})
            problems.check(record.get("status") == "failed" and record.get("kind") == "changed-by-other",
                           "others: %s reported %s on %s" % (name, record, step))
            problems.check(read(os.path.join(work, name)) == bytes_of_other,
                           "others: %s overwritten on %s" % (name, step))
        expected = "done earlier" if step == "resume" else "restored"
        for name in set(names) - set(others):
            problems.check(records.get(name, {}).get("status") == expected,
                           "others: %s reported %s on %s" % (name, records.get(name), step))
    for name in set(names) - set(others):
        problems.check(read(os.path.join(work, name)) == fixture.originals[name],
                       "others: %s is not its original after --undo" % name)
    return problems


def snapshot(folder):
    return {name: (read(os.path.join(folder, name)), os.stat(os.path.join(folder, name)).st_mtime_ns)
            for name in os.listdir(folder)}


def part_refused(options, root, rng):
    problems = Problems()
    fixture = Fixture(root, 6, rng)
    work = fixture.fresh(os.path.join(root, "work"))
    journal = os.path.join(root, "run.journal")
    # Killed part-way, so that the refused run would have work left if it were let in.
    killed = False
    for _ in range(20):
        shutil.rmtree(work)
        fixture.fresh(work)
        for leftover in glob.glob(journal + "*"):
            shutil.rmtree(leftover) if os.path.isdir(leftover) else os.remove(leftover)
        process = subprocess.Popen(command(options, work, journal, jobs=1), stdout=subprocess.PIPE, text=True)
        process.stdout.readline()  # the first document is done
        process.kill()
        process.wait()
        if 0 < sum(state == "once" for state in fixture.states(work).values()) < len(fixture.texts):
            killed = True
            break
    problems.check(killed, "refused: no run was killed part-way in 20 tries; the check runs over a whole run")
    if not killed:
        run(command(options, work, journal))
    documents, journal_bytes = snapshot(work), read(journal)
    cases = [
        (("--text", "[qmy]"), '--text was "%s", now "[qmy]"' % X),
        (("--operation", "add-line-start"), '--operation was "add-line-end", now "add-line-start"'),
        (("--stories", "body"), '--stories was "body,header,footer", now "body"'),
        (("--track-changes", "on"), '--track-changes was "auto", now "on"'),
    ]
    for change, told in cases:
        argv = command(options, work, journal)
        if change[0] == "--text":
            argv[argv.index("--text") + 1] = change[1]
        elif change[0] == "--operation":
            argv[argv.index("--operation") + 1] = change[1]
        else:
            argv[-1:-1] = list(change)
        status, records, _, err = run(argv)
        problems.check(status == 2, "refused %s: exit %d, not 2" % (change, status))
        problems.check(told in err, "refused %s: stderr does not say %r: %s" % (change, told, err.strip()))
        problems.check(not records, "refused %s: documents reported: %s" % (change, list(records)))
        problems.check(snapshot(work) == documents, "refused %s: a document's bytes or mtime changed" % (change,))
        problems.check(read(journal) == journal_bytes, "refused %s: the journal changed" % (change,))
    return problems


def cut_offsets(length, most):
    """Where to cut a line of length bytes (0: the whole line gone; length: all but its newline)."""
    if most <= 0 or length + 1 <= most:
        return list(range(length + 1))
    return sorted({round(i * length / (most - 1)) for i in range(most)})


def part_cuts(options, root, rng):
    problems = Problems()
    fixture = Fixture(root, 30, rng)
    saved = os.path.join(root, "saved")

    def save_state(folder, journal):
        if os.path.exists(saved):
            shutil.rmtree(saved)
        os.makedirs(saved)
        shutil.copytree(folder, os.path.join(saved, "docs"))
        shutil.copy2(journal, os.path.join(saved, "run.journal"))
        if os.path.isdir(journal + ".originals"):
            shutil.copytree(journal + ".originals", os.path.join(saved, "run.journal.originals"))

    work = os.path.join(root, "work")
    journal = os.path.join(root, "run.journal")

    def restore():
        for path in (work, journal + ".originals"):
            if os.path.exists(path):
                shutil.rmtree(path)
        shutil.copytree(os.path.join(saved, "docs"), work)
        shutil.copy2(os.path.join(saved, "run.journal"), journal)
        if os.path.isdir(os.path.join(saved, "run.journal.originals")):
            shutil.copytree(os.path.join(saved, "run.journal.originals"), journal + ".originals")

    def clean():
        for path in (work, journal + ".originals", journal):
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)

    # The saved states: a run killed part-way, a whole run, and a whole run whose journal
    # ends at its last "writing" line.
    probe = fixture.fresh(os.path.join(root, "probe"))
    duration = timed_run(command(options, probe, os.path.join(root, "probe.journal")))
    shutil.rmtree(probe)
    states = []
    for _ in range(20):
        clean()
        fixture.fresh(work)
        if kill_at_random(command(options, work, journal), duration, rng) and \
                any(line.get("e") == "writing" for line in journal_lines(journal)):
            states.append(("killed part-way", None))
            break
    problems.check(states, "cuts: no run was killed part-way after a write in 20 tries")
    states.append(("whole run", "whole"))
    states.append(("whole run up to its last writing line", "to-writing"))
    for label, kind in states:
        if kind is not None:
            clean()
            fixture.fresh(work)
            run(command(options, work, journal))
            if kind == "to-writing":
                data = read(journal)
                lines = data.splitlines(keepends=True)
                last = max(i for i, line in enumerate(lines) if json.loads(line).get("e") == "writing")
                with open(journal, "wb") as f:
                    f.write(b"".join(lines[:last + 1]))
        save_state(work, journal)
        data = read(journal)
        start = data.rstrip(b"\n").rfind(b"\n") + 1
        last = json.loads(data[start:])
        length = len(data) - start - 1
        # A "writing" line cut whose document was renamed: the journal no longer knows what
        # the run wrote, and the document is neither what was read nor a known written
        # content. A real crash cannot leave this (the line is synced before the rename);
        # the document is then reported changed-by-other and left as it is, changed once.
        renamed_unrecorded = None
        if last.get("e") == "writing" and sha256(last["path"]) == last["wrote"]:
            renamed_unrecorded = os.path.basename(last["path"])
        failed_as_told = 0
        offsets = cut_offsets(length, options.cuts)
        for offset in offsets:
            restore()
            with open(journal, "r+b") as f:
                f.truncate(start + offset)
            status, records, summary, err = run(command(options, work, journal))
            where = "cuts (%s, last line %s cut at %d of %d)" % (label, last.get("e"), offset, length)
            for name, state in fixture.states(work).items():
                problems.check(state == "once", "%s: %s %s" % (where, name, state))
            failed = {name for name, record in records.items() if record["status"] == "failed"}
            # Cut at its full length the line has no newline: still not an entry.
            expected = {renamed_unrecorded} if renamed_unrecorded else set()
            if problems.check(failed == expected, "%s: failed %s, expected %s (%s)" % (where, failed, expected, err)):
                for name in failed:
                    problems.check(records[name].get("kind") == "changed-by-other",
                                   "%s: %s failed as %s" % (where, name, records[name].get("kind")))
                failed_as_told += bool(failed)
            problems.check(status == (1 if expected else 0), "%s: exit %d" % (where, status))
        print("cuts: %s: last line %r cut at %d offsets; %d resumes reported the renamed document changed-by-other"
              % (label, last.get("e"), len(offsets), failed_as_told))
    return problems


def part_backup(options, root, rng):
    problems = Problems()
    fixture = Fixture(root, 4, rng)
    work = fixture.fresh(os.path.join(root, "work"))
    backups = os.path.join(root, "backups")
    journal = os.path.join(root, "run.journal")
    status, _, _, err = run(command(options, work, journal, extra=("--backup-dir", backups)))
    problems.check(status == 0, "backup: the run ended with %d: %s" % (status, err))
    lines = journal_lines(journal)
    problems.check(lines[0].get("backup-dir") == backups, "backup: the header does not name the backup folder: %s"
                   % lines[0])
    problems.check(not os.path.exists(journal + ".originals"), "backup: originals kept beside the journal too")
    for line in lines:
        if line.get("e") == "writing":
            name = os.path.basename(line["path"])
            problems.check(line.get("backup-dir") == backups and line.get("backup") == name
                           and read(os.path.join(backups, name)) == fixture.originals[name],
                           "backup: %s's original is %s" % (name, line))
    # A backup that is no longer the original is not put back.
    spoiled = sorted(fixture.texts)[0]
    with open(os.path.join(backups, spoiled), "wb") as f:
        f.write(b"not the original")
    written = read(os.path.join(work, spoiled))
    status, records, _, err = run([options.batch, "--json", "--undo", journal])
    problems.check(status == 1, "backup: --undo ended with %d, not 1: %s" % (status, err))
    problems.check(records.get(spoiled, {}).get("status") == "failed" and read(os.path.join(work, spoiled)) == written,
                   "backup: a spoiled backup was put back or not reported: %s" % records.get(spoiled))
    for name in set(fixture.texts) - {spoiled}:
        problems.check(records.get(name, {}).get("status") == "restored"
                       and read(os.path.join(work, name)) == fixture.originals[name],
                       "backup: %s not restored from its backup: %s" % (name, records.get(name)))
    return problems


PARTS = {"kills": part_kills, "scheduler": part_scheduler, "others": part_others, "refused": part_refused,
         "cuts": part_cuts, "backup": part_backup, "jobs4": part_jobs4}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--part", action="append", choices=sorted(PARTS))
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--documents", type=int, default=200)
    parser.add_argument("--cuts", type=int, default=100, help="offsets of a longer last line (0: every byte)")
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    print("seed %d" % seed, flush=True)
    parts = options.part or [name for name in PARTS if name != "scheduler"]
    failures = skipped = 0
    for name in parts:
        rng = random.Random("%d-%s" % (seed, name))
        root = tempfile.mkdtemp(prefix="quillmend-journal-%s-" % name)
        try:
            started = time.monotonic()
            problems = PARTS[name](options, root, rng)
        finally:
            shutil.rmtree(root, ignore_errors=True)
        if problems is None:
            print("%s: skipped: GNU parallel is not installed (Debian's package parallel)" % name)
            skipped += 1
            continue
        for problem in problems[:30]:
            print("  %s" % problem)
        if len(problems) > 30:
            print("  ... and %d more" % (len(problems) - 30))
        print("%s: %s in %.0f s" % (name, "ok" if not problems else "%d problems" % len(problems),
                                   time.monotonic() - started), flush=True)
        failures += len(problems)
    if failures:
        return 1
    return SKIP if skipped == len(parts) else 0


if __name__ == "__main__":
    sys.exit(main())
