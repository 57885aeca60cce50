#!/usr/bin/env python3
"""quillmend-batch killed with SIGKILL while LibreOffice works on a .doc for it.

The run is killed once its office has the document open; afterwards (waiting
with a bounded poll, as a killed process's children end a moment later) nothing of
that office may remain: no process, no socket it listened on (LibreOffice puts them
in /tmp whatever TMPDIR says), no profile or other file in the run's TMPDIR, which
points at a folder of this test's own.

    office_kill_test.py --batch PATH [--soffice PATH]

Exits 77 (skipped) where LibreOffice is not installed.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def processes_with(text):
    """Process ids whose command line holds text."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                if text.encode() in f.read():
                    found.append(int(name))
        except OSError:
            pass
    return found


def listening_sockets(pids):
    """The paths of the unix sockets the processes listen on."""
    inodes = set()
    for pid in pids:
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            pass
    paths = set()
    with open("/proc/net/unix") as table:
        next(table)
        for line in table:
            fields = line.split()
            if len(fields) >= 8 and fields[6] in inodes and int(fields[3], 16) & 0x10000 and fields[7].startswith("/"):
                paths.add(fields[7])
    return paths


def open_files(pids):
    """The files the processes hold open."""
    files = set()
    for pid in pids:
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                files.add(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass
    return files


def poll(condition, limit):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def make_document(folder, soffice):
    """A .doc long enough that changing it takes the office a while, made by LibreOffice itself."""
    rtf = os.path.join(folder, "long.rtf")
    with open(rtf, "w") as f:
        f.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0\\fs24\n")
        for i in range(1500):
            f.write("Paragraph %d: the quick brown fox jumps over the lazy dog, and the fox runs on.\\par\n" % i)
        f.write("}\n")
    environment = dict(os.environ, TMPDIR=folder)
    subprocess.run([soffice, "--headless", "--norestore", "-env:UserInstallation=file://%s/profile" % folder,
                    "--convert-to", "doc", "--outdir", folder, rtf],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment, check=True, timeout=300)
    return os.path.join(folder, "long.doc")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--soffice", default="/usr/lib/libreoffice/program/soffice")
    options = parser.parse_args()
    if not os.path.exists(options.soffice):
        print("LibreOffice is not installed (%s); skipped" % options.soffice)
        return 77

    work = tempfile.mkdtemp(prefix="quillmend-office-kill-")
    try:
        source = make_document(work, options.soffice)
        documents = os.path.join(work, "documents")
        temporary = os.path.join(work, "tmp")
        os.mkdir(documents)
        os.mkdir(temporary)
        document = os.path.join(documents, "long.doc")
        shutil.copy(source, document)

        run = subprocess.Popen([options.batch, "--jobs", "1", "--operation", "replace", "--find", "fox", "--text",
                                "wolf", documents],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, TMPDIR=temporary))
        marker = "name=quillmend-%d-" % run.pid
        sockets = set()

        def office_has_the_document():
            # It holds the document open from its loading to its saving.
            office = processes_with(marker)
            sockets.update(listening_sockets(office))
            return document in open_files(office) or run.poll() is not None

        if not poll(office_has_the_document, 120) or run.poll() is not None:
            run.kill()
            run.wait()
            print("FAILED: the run's office never opened the document, or the run ended first (status %s)"
                  % run.returncode)
            return 1
        run.send_signal(signal.SIGKILL)
        run.wait()
        print("killed the run with its office listening on %s" % sorted(sockets))

        problems = []
        if len(sockets) < 2:
            problems.append("expected the office's pipe and single-instance pipe, saw %s" % sorted(sockets))
        if not poll(lambda: not processes_with(marker) and not processes_with(temporary), 30):
            problems.append("processes of the killed run's office remain: %s"
                            % sorted(set(processes_with(marker) + processes_with(temporary))))
        if not poll(lambda: not any(os.path.lexists(s) for s in sockets), 30):
            problems.append("sockets remain: %s" % sorted(s for s in sockets if os.path.lexists(s)))
        if not poll(lambda: not os.listdir(temporary), 30):
            problems.append("left in TMPDIR: %s" % sorted(os.listdir(temporary)))
        left = [name for name in os.listdir("/tmp") if name.startswith("OSL_PIPE_") and ("quillmend-%d-" % run.pid) in name]
        if left:
            problems.append("pipes of the run left in /tmp: %s" % left)
        for problem in problems:
            print("FAILED: " + problem)
        if not problems:
            print("nothing of the run's office remains")
        return 1 if problems else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
