#!/usr/bin/env python3
"""The journal, resume and --undo where a careless user, a hostile colleague or a strange
file system used to cost a document: each situation from scratch, in a folder of its own,
with the sound outcome asserted (the wrong file never written, byte for byte; no document
changed twice; undo byte-identical where an original was kept; a refusal's exit status
and sentence where one is due).

    journal_situations_test.py --batch PATH [--only NAME ...]
"""

import argparse
import fcntl
import hashlib
import json
import os
import resource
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
F_SETPIPE_SZ = 1031


def document_xml(paragraphs):
    body = "".join('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % text for text in paragraphs)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w="%s"><w:body>%s'
            '</w:body></w:document>' % (W_NS, body))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def paragraphs(path):
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("word/document.xml"))
    return ["".join(t.text or "" for t in p.iter(W + "t")) for p in root.iter(W + "p")]


class Documents:
    """Generated documents in a folder: their original bytes and paragraph texts."""

    def __init__(self, folder, count, prefix="doc"):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.texts, self.originals = {}, {}
        for n in range(count):
            name = "%s%03d.docx" % (prefix, n)
            self.texts[name] = ["%s %d paragraph %d" % (prefix, n, p) for p in range(3)]
            write_minimal_docx(os.path.join(folder, name), document_xml(self.texts[name]))
            self.originals[name] = read(os.path.join(folder, name))

    def path(self, name):
        return os.path.join(self.folder, name)

    def state(self, name):
        """'original', 'once' (one X at the end of every paragraph) or what is wrong."""
        data = read(self.path(name))
        if data == self.originals[name]:
            return "original"
        found = paragraphs(self.path(name))
        if found == [text + X for text in self.texts[name]]:
            return "once"
        return "not changed exactly once: %r" % found[:2]

    def states(self):
        return {name: self.state(name) for name in self.texts}


def snapshot(folder):
    """Every file below folder, by relative path, with its bytes (links as their targets)."""
    found = {}
    for top, folders, names in os.walk(folder):
        for name in names + [f for f in folders if os.path.islink(os.path.join(top, f))]:
            path = os.path.join(top, name)
            relative = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[relative] = "-> " + os.readlink(path)
            elif stat.S_ISREG(os.lstat(path).st_mode):
                found[relative] = read(path)
            else:
                found[relative] = "special"
    return found


class Result:
    def __init__(self, process, elapsed):
        self.status = process.returncode
        self.stderr = process.stderr
        self.elapsed = elapsed
        self.records, self.summary = {}, None
        for line in process.stdout.splitlines():
            try:
                record = json.loads(line)
            except ValueError:
                continue
            if record.get("type") == "summary":
                self.summary = record
            elif record.get("type") == "document":
                self.records[record["path"]] = record

    def by_name(self):
        return {os.path.basename(path): record for path, record in self.records.items()}

    def statuses(self):
        return {os.path.basename(path): record["status"] for path, record in self.records.items()}


def limited_memory():
    # A read without end shows as a failure to allocate, not as a machine out of memory
    # (not under AddressSanitizer, whose shadow memory is address space of its own).
    if "ASAN_OPTIONS" not in os.environ:
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))


class Context:
    def __init__(self, batch, root):
        self.batch = batch
        self.root = root

    def run(self, argv, cwd=None, timeout=120, **options):
        started = time.monotonic()
        process = subprocess.run([self.batch, "--json", *argv], capture_output=True, text=True, cwd=cwd,
                                 timeout=timeout, preexec_fn=limited_memory, **options)
        return Result(process, time.monotonic() - started)

    def change(self, journal, *paths, extra=(), cwd=None):
        argv = ["--jobs", "2", "--operation", "add-line-end", "--text", X, *extra]
        if journal is not None:
            argv += ["--journal", journal]
        return self.run(argv + list(paths), cwd=cwd)

    def undo(self, journal):
        return self.run(["--undo", journal])


class Problems(list):
    def check(self, condition, message):
        if not condition:
            self.append(message)
        return condition

    def states(self, documents, expected, where):
        for name, state in documents.states().items():
            want = expected.get(name, expected.get("*")) if isinstance(expected, dict) else expected
            self.check(state == want, "%s: %s is %s, not %s" % (where, name, state, want))

    def refused(self, result, sentence, where):
        self.check(result.status == 2, "%s: exit %d, not 2 (%s)" % (where, result.status, result.stderr.strip()))
        self.check(sentence in result.stderr, "%s: stderr does not say %r: %s"
                   % (where, sentence, result.stderr.strip()))
        self.check(not result.records, "%s: documents were reported: %s" % (where, list(result.records)))


def journal_lines(path):
    with open(path, "rb") as f:
        return f.read().splitlines(keepends=True)


# 1. --journal on a file that is not a journal: refused before any document is opened.
def not_a_journal(ctx, p):
    docs = Documents(os.path.join(ctx.root, "docs"), 3)
    before = snapshot(docs.folder)
    contract = read(docs.path("doc000.docx"))
    for name, content in (("contract.docx", contract), ("notes.txt", b"my notes\nsecond line\n"),
                          ("one-line.txt", b"a line without its end")):
        path = os.path.join(ctx.root, name)
        write(path, content)
        result = ctx.change(path, docs.folder)
        p.refused(result, "its first line is not one this program writes; it is left as it is", name)
        p.check(read(path) == content, "%s: the file was written" % name)
        p.check(not os.path.exists(path + ".originals"), "%s: an originals' folder was made" % name)
    p.check(snapshot(docs.folder) == before, "a document was changed")


# 2. A line that cannot be read in the middle: a run is refused naming it; --undo reads past it.
def unreadable_line(ctx, p):
    docs = Documents(os.path.join(ctx.root, "docs"), 12)
    journal = os.path.join(ctx.root, "run.journal")
    result = ctx.change(journal, docs.folder, extra=("--jobs", "1"))
    p.check(result.status == 0, "the run ended with %d" % result.status)
    lines = journal_lines(journal)
    spoiled = next(i for i, line in enumerate(lines)
                   if json.loads(line).get("e") == "writing" and json.loads(line)["path"].endswith("doc005.docx"))
    lines[spoiled] = b'{"e":"writing","path":"' + b"\xff\xfe torn" + b'\n'
    write(journal, b"".join(lines))
    changed, journal_bytes = snapshot(docs.folder), read(journal)
    result = ctx.change(journal, docs.folder)
    p.refused(result, "its line %d cannot be read" % (spoiled + 1), "resume")
    p.check(snapshot(docs.folder) == changed, "resume: a document was changed")
    p.check(read(journal) == journal_bytes, "resume: the journal was written")
    result = ctx.undo(journal)
    p.check(result.status == 1, "--undo ended with %d, not 1" % result.status)
    p.check("line %d cannot be read" % (spoiled + 1) in result.stderr, "--undo did not tell the line: %s"
            % result.stderr.strip())
    p.states(docs, {"doc005.docx": "once", "*": "original"}, "after --undo")


# 3. The journal inside the walked folder, with --ext '*': never a document, never waited on.
def journal_inside_the_walk(ctx, p):
    for label, journal, extra in (("a journal file", "run.journal", ()),
                                  ("a folder of journals", "journals", ("--shard", "1/1"))):
        docs = Documents(os.path.join(ctx.root, label.replace(" ", "-")), 6)
        path = os.path.join(docs.folder, journal)
        if extra:
            os.mkdir(path, 0o700)
        for step in ("run", "resume"):
            result = ctx.change(path, docs.folder, extra=("--ext", "*"))
            p.check(result.status == 0, "%s, %s: exit %d: %s" % (label, step, result.status, result.stderr.strip()))
            p.check(set(result.by_name()) == set(docs.texts), "%s, %s: reported %s"
                    % (label, step, sorted(result.records)))
            want = "changed" if step == "run" else "done earlier"
            p.check(set(result.statuses().values()) == {want}, "%s, %s: %s" % (label, step, result.statuses()))
        p.states(docs, "once", label)
        # Named directly, the journal's files are not documents either.
        own = [path] if not extra else [os.path.join(path, "run.journal")]
        store = os.path.join(docs.folder, "run.journal.originals") if not extra else os.path.join(path, "originals")
        before = snapshot(ctx.root)
        result = ctx.change(path, *own, store, extra=("--ext", "*"))
        p.check(result.status == 0 and set(result.statuses().values()) == {"skipped"}
                and all("belongs to the run's journal" in r.get("reason", r.get("error", "")) for r in
                        result.records.values()), "%s named directly: %s" % (label, result.records))
        p.check(snapshot(ctx.root) == before, "%s named directly: something was written" % label)
        result = ctx.undo(path)
        p.check(result.status == 0, "%s: --undo ended with %d" % (label, result.status))
        p.states(docs, "original", "%s after --undo" % label)


# 4. The same documents through another spelling or a link to their folder: done earlier.
def other_spellings(ctx, p):
    docs = Documents(os.path.join(ctx.root, "docs"), 6)
    os.symlink(docs.folder, os.path.join(ctx.root, "link-to-docs"))
    journal = os.path.join(ctx.root, "run.journal")
    p.check(ctx.change(journal, docs.folder).status == 0, "the first run failed")
    for spelling in ("link-to-docs", "docs/../docs", "./docs//", os.path.join(ctx.root, "link-to-docs", "..", "docs")):
        result = ctx.change(journal, spelling, cwd=ctx.root)
        p.check(result.status == 0 and set(result.statuses().values()) == {"done earlier"}
                and len(result.records) == 6, "%s: %s" % (spelling, result.statuses()))
    p.states(docs, "once", "after every spelling")


# 5. a/link/../x.docx is other/x.docx, as the kernel says, on the command line and in a list.
def parent_through_a_link(ctx, p):
    for how in ("argument", "--files-from", "journal"):
        root = os.path.join(ctx.root, how.strip("-"))
        os.makedirs(os.path.join(root, "a"))
        os.makedirs(os.path.join(root, "other", "sub"))
        os.symlink("../other/sub", os.path.join(root, "a", "link"))
        meant = Documents(os.path.join(root, "other"), 1, "x")
        named = Documents(os.path.join(root, "a"), 1, "x")
        given = os.path.join("a", "link", "..", "x000.docx")
        if how == "--files-from":
            write(os.path.join(root, "list"), given.encode() + b"\n")
            result = ctx.change(None, extra=("--files-from", "list"), cwd=root)
        else:
            result = ctx.change(os.path.join(root, "run.journal") if how == "journal" else None, given, cwd=root)
        p.check(result.status == 0, "%s: exit %d: %s" % (how, result.status, result.stderr.strip()))
        p.states(meant, "once", how + ", other/x000.docx")
        p.states(named, "original", how + ", a/x000.docx (named by nobody)")


# 6. Four shards done, then another shard count with the same folder: nothing changed twice.
def another_shard_count(ctx, p):
    docs = Documents(os.path.join(ctx.root, "docs"), 12)
    journals = os.path.join(ctx.root, "journals")
    for shard in range(1, 5):
        result = ctx.change(journals, docs.folder, extra=("--shard", "%d/4" % shard))
        p.check(result.status == 0, "shard %d/4 ended with %d" % (shard, result.status))
    reported = {}
    for shard in (1, 2):
        result = ctx.change(journals, docs.folder, extra=("--shard", "%d/2" % shard))
        p.check(result.status == 0, "shard %d/2 ended with %d: %s" % (shard, result.status, result.stderr.strip()))
        reported.update(result.statuses())
    p.check(reported == {name: "done earlier" for name in docs.texts}, "two shards after four: %s" % reported)
    p.states(docs, "once", "after two shards")
    result = ctx.undo(journals)
    p.check(result.status == 0, "--undo of the folder ended with %d" % result.status)
    p.states(docs, "original", "after --undo")


# 7. Hard links: the kept original is its own file, and a resumed run ends as an uninterrupted one.
def hard_links(ctx, p):
    def fresh(label):
        docs = Documents(os.path.join(ctx.root, label), 3)
        os.link(docs.path("doc000.docx"), docs.path("hard.docx"))
        docs.texts["hard.docx"], docs.originals["hard.docx"] = docs.texts["doc000.docx"], docs.originals["doc000.docx"]
        return docs

    reference = fresh("uninterrupted")
    result = ctx.change(None, reference.folder)
    p.check(result.status == 0, "the uninterrupted run failed")
    expected = reference.states()
    p.check(expected["hard.docx"] == "original", "the uninterrupted run changed the second name: %s" % expected)

    docs = fresh("resumed")
    journal = os.path.join(ctx.root, "run.journal")
    # Killed after its first document, as far as the journal and the documents tell.
    p.check(ctx.change(journal, docs.path("doc000.docx")).status == 0, "the first part failed")
    result = ctx.change(journal, docs.folder)
    p.check(result.status == 0, "the resume ended with %d" % result.status)
    p.check(result.by_name().get("hard.docx", {}).get("status") == "skipped", "hard.docx on resume: %s"
            % result.by_name().get("hard.docx"))
    p.check(docs.states() == expected, "the resumed run ends as %s, the uninterrupted one as %s"
            % (docs.states(), expected))
    kept = os.path.join(ctx.root, "run.journal.originals", sha256(docs.originals["doc000.docx"]))
    p.check(os.stat(kept).st_nlink == 1, "the kept original shares its file (%d names)" % os.stat(kept).st_nlink)
    with open(docs.path("hard.docx"), "r+b") as f:
        f.write(b"written in place through the other name")
    p.check(read(kept) == docs.originals["doc000.docx"], "writing through the other name changed the kept original")
    result = ctx.undo(journal)
    p.check(read(docs.path("doc000.docx")) == docs.originals["doc000.docx"], "--undo did not give doc000 back: %s"
            % result.by_name().get("doc000.docx"))


# 8. --undo trusts only what it kept: journals and folders others may write are refused, an
# original comes only from the store (its digest checked), and only over what the run wrote.
def undo_trusts_only_what_it_kept(ctx, p):
    docs = Documents(os.path.join(ctx.root, "docs"), 4)
    journals = os.path.join(ctx.root, "journals")
    for shard in (1, 2):
        ctx.change(journals, docs.folder, extra=("--shard", "%d/2" % shard))
    changed = snapshot(docs.folder)
    os.chmod(journals, 0o775)
    for label, result in (("--undo", ctx.undo(journals)),
                          ("resume", ctx.change(journals, docs.folder, extra=("--shard", "1/2")))):
        p.refused(result, "its group may write in it (mode 0775)", "%s, a group-writable folder" % label)
    os.chmod(journals, 0o700)
    journal = os.path.join(journals, "shard-1-of-2.journal")
    os.chmod(journal, 0o666)
    p.refused(ctx.undo(journals), "other users may write it (mode 0666)", "--undo, a journal others may write")
    os.chmod(journal, 0o600)
    if os.geteuid() == 0:
        os.chown(journal, 65534, 65534)
        p.refused(ctx.undo(journals), "it belongs to another user (uid 65534)", "--undo, another user's journal")
        os.chown(journal, 0, 0)
    p.check(snapshot(docs.folder) == changed, "a refused --undo changed a document")

    # Lines that name an original outside the store, or a copy that is not what was read.
    victim = os.path.join(ctx.root, "victim.txt")
    write(victim, b"the victim's own bytes")
    write(os.path.join(ctx.root, "chosen.txt"), b"what the hand-made line wants written")
    header = journal_lines(os.path.join(journals, "shard-2-of-2.journal"))[0]
    store = os.path.join(journals, "originals")
    write(os.path.join(store, sha256(b"planted")), b"something else")

    def writing(**original):
        line = {"e": "writing", "path": victim, "file": "1:1", "read": sha256(b"planted"),
                "wrote": sha256(read(victim)), "wrote-file": "1:2", **original}
        return json.dumps(line).encode() + b"\n"

    handmade = os.path.join(journals, "handmade.journal")
    write(handmade, header + writing(original="../../chosen.txt")
          + writing(**{"backup-dir": ctx.root, "backup": "docs/../chosen.txt"})
          + writing(original=sha256(b"planted")))
    os.chmod(handmade, 0o600)
    result = ctx.undo(handmade)
    p.check(result.status == 1, "a hand-made journal: --undo ended with %d" % result.status)
    p.check(read(victim) == b"the victim's own bytes", "a hand-made journal's line was obeyed")
    p.check(snapshot(docs.folder) == changed, "a hand-made journal changed a document")


# 9. Reads are bounded: a journal or a document that is a link to /dev/zero is refused at once.
def unbounded_reads(ctx, p):
    docs = Documents(os.path.join(ctx.root, "docs"), 3)
    zero = os.path.join(ctx.root, "zero.journal")
    os.symlink("/dev/zero", zero)
    p.refused(ctx.change(zero, docs.folder), "it is a device, not a regular file", "a journal linked to /dev/zero")
    p.states(docs, "original", "after the refusal")
    journal = os.path.join(ctx.root, "run.journal")
    ctx.change(journal, docs.folder)
    os.remove(docs.path("doc001.docx"))
    os.symlink("/dev/zero", docs.path("doc001.docx"))
    result = ctx.undo(journal)
    p.check(result.status == 1, "--undo over a /dev/zero document ended with %d: %s"
            % (result.status, result.stderr.strip()[-300:]))
    p.check("not a regular file" in result.by_name().get("doc001.docx", {}).get("error", ""),
            "doc001 as /dev/zero: %s" % result.by_name().get("doc001.docx"))
    for name in ("doc000.docx", "doc002.docx"):
        p.check(read(docs.path(name)) == docs.originals[name], "%s was not given back" % name)


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def blocked_in(pid, place):
    """Whether a thread of the process waits in the kernel function place (or one so named)."""
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/wchan" % (pid, task)) as f:
                if f.read().strip().endswith(place):
                    return True
    except OSError:
        pass
    return False


def holds_open(pid, path):
    try:
        return any(os.path.realpath("/proc/%d/fd/%s" % (pid, fd)) == path for fd in os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return False


# 10. --undo never waits on a pipe, and ends within seconds of SIGTERM or SIGINT whatever it waits on.
def undo_never_hangs(ctx, p):
    docs = Documents(os.path.join(ctx.root, "docs"), 3)
    journal = os.path.join(ctx.root, "run.journal")
    ctx.change(journal, docs.folder)
    kept = os.path.join(ctx.root, "run.journal.originals", sha256(docs.originals["doc001.docx"]))
    os.remove(kept)
    os.mkfifo(kept, 0o600)
    result = ctx.undo(journal)
    p.check(result.status == 1, "a pipe for a kept original: --undo ended with %d" % result.status)
    p.check("it is a pipe" in result.by_name().get("doc001.docx", {}).get("error", ""),
            "doc001: %s" % result.by_name().get("doc001.docx"))
    p.check(read(docs.path("doc000.docx")) == docs.originals["doc000.docx"], "doc000 was not given back")

    # Waiting on another program's lock, and on an output nobody reads.
    long_name = os.path.join(ctx.root, "f" * 200)
    many = Documents(long_name, 40)
    journal = os.path.join(ctx.root, "many.journal")
    ctx.change(journal, many.folder)
    for sig, how in ((signal.SIGTERM, "lock"), (signal.SIGINT, "output")):
        reader, writer = os.pipe()
        fcntl.fcntl(writer, F_SETPIPE_SZ, 4096)
        holder = None
        first = sorted(many.texts)[0]
        if how == "lock":
            holder = open(many.path(first), "rb")
            fcntl.flock(holder, fcntl.LOCK_EX)
        process = subprocess.Popen([ctx.batch, "--json", "--undo", journal], stdout=writer,
                                   stderr=subprocess.DEVNULL)
        os.close(writer)
        if how == "lock":
            waiting = wait_for(lambda: holds_open(process.pid, os.path.realpath(many.path(first))), 30)
        else:
            waiting = wait_for(lambda: blocked_in(process.pid, "pipe_write"), 30)
        p.check(waiting, "%s: --undo never came to wait" % how)
        process.send_signal(sig)
        try:
            status = process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            status = process.wait()
            p.append("%s: --undo went on for 15 s after %s" % (how, sig.name))
        p.check(status == 128 + sig, "%s: --undo ended with %d, not %d" % (how, status, 128 + sig))
        os.close(reader)
        if holder:
            holder.close()
    result = ctx.undo(journal)
    p.check(result.status == 0, "the undo after the signals ended with %d" % result.status)
    p.states(many, "original", "after the interrupted undos and a whole one")
    p.check(not [n for n in os.listdir(many.folder) if n.startswith(".~quillmend-")], "temporary files were left")


# 11. Leftovers of killed runs and undos are removed by the next run and the next undo.
def leftovers(ctx, p):
    docs = Documents(os.path.join(ctx.root, "docs"), 3)
    journal = os.path.join(ctx.root, "run.journal")
    ctx.change(journal, docs.folder)
    stale = docs.path(".~quillmend-0123456789abcdef.tmp")
    write(stale, b"what a killed undo was writing")
    office = docs.path(".~quillmend-fedcba9876543210.tmp.office")
    os.mkdir(office)
    write(os.path.join(office, "document"), b"half written by an office")
    write(os.path.join(office, "lu12345abcd.tmp"), b"")
    write(os.path.join(office, ".~lock.document#"), b"")
    result = ctx.undo(journal)
    p.check(result.status == 0, "--undo ended with %d" % result.status)
    p.check(not os.path.exists(stale) and not os.path.exists(office), "--undo left %s"
            % [n for n in os.listdir(docs.folder) if n.startswith(".~")])
    os.makedirs(office, exist_ok=True)
    write(os.path.join(office, "lu12345abcd.tmp"), b"")
    result = ctx.change(journal, docs.folder, extra=("--ext", "*"))
    p.check(result.status == 0 and set(result.by_name()) == set(docs.texts), "a run over leftovers: %d %s"
            % (result.status, sorted(result.records)))
    p.check(not os.path.exists(office), "a run left an office's folder")


# 12. Undo finds what it kept when the journal moves with its store, and after a resume
# without the --backup-dir the journal was begun with.
def undo_after_moves(ctx, p):
    docs = Documents(os.path.join(ctx.root, "docs"), 4)
    ctx.change(os.path.join(ctx.root, "before", "run.journal"), docs.folder)
    shutil.move(os.path.join(ctx.root, "before"), os.path.join(ctx.root, "after"))
    result = ctx.undo(os.path.join(ctx.root, "after", "run.journal"))
    p.check(result.status == 0, "a moved journal: --undo ended with %d: %s" % (result.status, result.by_name()))
    p.states(docs, "original", "a moved journal, after --undo")

    docs = Documents(os.path.join(ctx.root, "docs2"), 4)
    journal = os.path.join(ctx.root, "backed.journal")
    half = [docs.path(name) for name in sorted(docs.texts)[:2]]
    ctx.change(journal, *half, extra=("--backup-dir", os.path.join(ctx.root, "backups")))
    result = ctx.change(journal, docs.folder)
    p.check(result.status == 0, "the resume without --backup-dir ended with %d" % result.status)
    p.states(docs, "once", "after the resume")
    result = ctx.undo(journal)
    p.check(result.status == 0, "--undo of both runs ended with %d: %s" % (result.status, result.by_name()))
    p.states(docs, "original", "both runs, after --undo")


# 13. Smaller: a journal linked to /dev/null is refused up front; a folder given twice is one folder.
def smaller(ctx, p):
    docs = Documents(os.path.join(ctx.root, "docs"), 3)
    null = os.path.join(ctx.root, "null.journal")
    os.symlink("/dev/null", null)
    p.refused(ctx.change(null, docs.folder), "it is a device, not a regular file", "a journal linked to /dev/null")
    result = ctx.change(None, docs.folder, docs.folder)
    p.check(result.status == 0 and len(result.records) == 3
            and set(result.statuses().values()) == {"changed"}, "a folder given twice: %s" % result.statuses())
    p.states(docs, "once", "a folder given twice")


# 14. A file put in a document's place while the run waits for its lock (as another run over the
# same documents does) is not changed: the journal read and keeps the file it took, not that one.
def replaced_while_waiting(ctx, p):
    docs = Documents(os.path.join(ctx.root, "docs"), 1)
    path = docs.path("doc000.docx")
    other = Documents(os.path.join(ctx.root, "other"), 1, prefix="other")
    replacement = other.originals["other000.docx"]
    journal = os.path.join(ctx.root, "run.journal")
    holder = open(path, "rb")
    fcntl.flock(holder, fcntl.LOCK_EX)
    process = subprocess.Popen([ctx.batch, "--json", "--jobs", "1", "--operation", "add-line-end", "--text", X,
                                "--journal", journal, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    # The journal's descriptor and the engine's, waiting for the lock.
    real = os.path.realpath(path)

    def opened_twice():
        try:
            return sum(os.path.realpath("/proc/%d/fd/%s" % (process.pid, fd)) == real
                       for fd in os.listdir("/proc/%d/fd" % process.pid)) >= 2
        except OSError:
            return False

    p.check(wait_for(opened_twice, 30), "the run never came to wait for the lock")
    write(os.path.join(ctx.root, "docs", ".put"), replacement)
    os.rename(os.path.join(ctx.root, "docs", ".put"), path)
    holder.close()
    out, err = process.communicate(timeout=60)
    record = next((json.loads(line) for line in out.splitlines() if '"document"' in line), {})
    p.check(process.returncode == 1 and record.get("status") == "failed"
            and record.get("kind") == "changed-by-other", "the run ended %d: %s %s" % (process.returncode, record,
                                                                                     err.strip()))
    p.check(read(path) == replacement, "the file put in its place was changed: %r" % paragraphs(path)[:1])


SITUATIONS = [not_a_journal, unreadable_line, journal_inside_the_walk, other_spellings, parent_through_a_link,
              another_shard_count, hard_links, undo_trusts_only_what_it_kept, unbounded_reads, undo_never_hangs,
              leftovers, undo_after_moves, smaller, replaced_while_waiting]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--only", action="append", choices=[s.__name__ for s in SITUATIONS])
    options = parser.parse_args()
    options.batch = os.path.abspath(options.batch)
    failures = 0
    for number, situation in enumerate(SITUATIONS, 1):
        if options.only and situation.__name__ not in options.only:
            continue
        root = tempfile.mkdtemp(prefix="quillmend-situation-%d-" % number)
        problems = Problems()
        started = time.monotonic()
        try:
            situation(Context(options.batch, root), problems)
        except Exception as error:  # noqa: BLE001 - the situation's own failure is the finding
            problems.append("%s: %r" % (type(error).__name__, error))
        finally:
            shutil.rmtree(root, ignore_errors=True)
        for problem in problems[:20]:
            print("  %s" % problem)
        print("%2d %s: %s in %.1f s" % (number, situation.__name__, "ok" if not problems else
                                        "%d problems" % len(problems), time.monotonic() - started), flush=True)
        failures += len(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
