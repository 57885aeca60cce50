#!/usr/bin/env python3
"""quillmend-batch against the bare zip round trip, in one run, on generated small
(about 20 KB of XML per document), medium (127 KB) and large (1.2 MB) sets:
"the" replaced by "THE" in every story, with one job and with two, and the floor
(bench/zip_roundtrip: every entry unpacked, the changed parts deflated at level 6
by zlib, the others copied packed, renamed; no XML work, no fsync). Milliseconds
per document, medians of interleaved repetitions; then the ratios, the floor's own
gain from a second process (each of two on half the set: what the machine gives a
second job), and the peak resident memory of one large document against its XML.

    bench/speed_bench.py [--batch build/bin/quillmend-batch] [--floor build/bin/zip_roundtrip] [--reps 5]
                         [--window build/bin/window_bench] [--window-paragraphs 150000]

Then what a run's journal costs on the medium set (--cost-set): whole-process times with
and without --journal (a new journal each time, so every document is read, hashed, its
original kept and its "writing" line synced before the rename), and with --backup-dir
instead, whose copies are what the journal's kept originals replace; fresh copies of the
documents for every run, the variants interleaved.

Last, one very large document (--window-paragraphs, default 150,000) changed by "Add x to
end of each line" in the window (bench/window_bench, offscreen) and by quillmend-batch.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from docxkit import PACKAGE_RELS, R_NS, W_NS, run_with_peak  # noqa: E402

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Default Extension="png" ContentType="image/png"/>'
    '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
    'wordprocessingml.document.main+xml"/>'
    '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.'
    'wordprocessingml.styles+xml"/>'
    '<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.'
    'wordprocessingml.settings+xml"/>'
    '<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.'
    'wordprocessingml.header+xml"/>'
    '<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.'
    'wordprocessingml.footer+xml"/></Types>')
DOCUMENT_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="%s/styles" Target="styles.xml"/>'
    '<Relationship Id="rId2" Type="%s/settings" Target="settings.xml"/>'
    '<Relationship Id="rId3" Type="%s/header" Target="header1.xml"/>'
    '<Relationship Id="rId4" Type="%s/footer" Target="footer1.xml"/>'
    '<Relationship Id="rId5" Type="%s/image" Target="media/image1.png"/>'
    '</Relationships>') % ((R_NS,) * 5)
WORDS = ("the quick brown fox jumps over the lazy dog while the cat watches from the window "
         "and nobody minds the noise of the street below").split()

# name, documents, paragraphs per document
SIZES = [("small", 60, 56), ("medium", 24, 373), ("large", 4, 3550)]
FIND, REPLACEMENT = "the", "THE"



def window_line(args, root):
    """One very large document in the window (offscreen) against quillmend-batch."""
    if args.window_paragraphs <= 0:
        return []
    if not os.path.exists(args.window):
        return ["window: %s not built" % args.window]
    result = subprocess.run([args.window, str(args.window_paragraphs), "3"], capture_output=True, text=True)
    return [""] + [line for line in result.stdout.splitlines() if line.strip()]


# Functions (args, root) -> printed lines, for figures measured elsewhere (the window).
EXTRA_LINES = [window_line]


def paragraph(rng):
    runs = []
    for style in ("", "<w:rPr><w:b/></w:rPr>", "<w:rPr><w:i/></w:rPr>"):
        text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(5, 11)))
        runs.append('<w:r>%s<w:t xml:space="preserve">%s </w:t></w:r>' % (style, text))
    return '<w:p><w:pPr><w:spacing w:after="120"/></w:pPr>%s</w:p>' % "".join(runs)


def story(root, rng, count):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:%s xmlns:w="%s" xmlns:r="%s">%s</w:%s>'
            % (root, W_NS, R_NS, "".join(paragraph(rng) for _ in range(count)), root))


def write_document(path, paragraphs, rng):
    body = "".join(paragraph(rng) for _ in range(paragraphs))
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w="%s" xmlns:r="%s">'
                '<w:body>%s<w:sectPr><w:headerReference w:type="default" r:id="rId3"/>'
                '<w:footerReference w:type="default" r:id="rId4"/></w:sectPr></w:body></w:document>'
                % (W_NS, R_NS, body))
    styles = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:styles xmlns:w="%s">%s</w:styles>'
              % (W_NS, "".join('<w:style w:type="paragraph" w:styleId="S%d"><w:name w:val="Style %d"/></w:style>'
                               % (n, n) for n in range(150))))
    settings = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:settings xmlns:w="%s">'
                '<w:zoom w:percent="100"/><w:defaultTabStop w:val="720"/></w:settings>' % W_NS)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", PACKAGE_RELS)
        z.writestr("word/_rels/document.xml.rels", DOCUMENT_RELS)
        z.writestr("word/document.xml", document)
        z.writestr("word/styles.xml", styles)
        z.writestr("word/settings.xml", settings)
        z.writestr("word/header1.xml", story("hdr", rng, 1))
        z.writestr("word/footer1.xml", story("ftr", rng, 1))
        z.writestr("word/media/image1.png", rng.randbytes(20000), zipfile.ZIP_STORED)
    return len(document)


def fresh_copy(source, work):
    if os.path.exists(work):
        shutil.rmtree(work)
    shutil.copytree(source, work)
    return sorted(os.path.join(work, name) for name in os.listdir(work))


def run(command):
    """Wall seconds of one process."""
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0 or "\nfailed " in "\n" + result.stdout:
        sys.exit("%s failed (%d):\n%s%s" % (command[0], result.returncode, result.stdout, result.stderr))
    return seconds


def run_pair(first, second):
    """Wall seconds of two processes started together, until both end (their errors shown)."""
    start = time.perf_counter()
    processes = [subprocess.Popen(c, stdout=subprocess.DEVNULL) for c in (first, second)]
    for process, command in zip(processes, (first, second)):
        if process.wait() != 0:
            sys.exit("%s failed (%d)" % (command[0], process.returncode))
    return time.perf_counter() - start


def peak_rss_kb(command):
    """Peak RSS of one run, in KB."""
    result, kb = run_with_peak(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("%s failed (%d):\n%s" % (command[0], result.returncode, result.stderr))
    return kb


def journal_cost(args, batch, root, source, name, count):
    """The set's time with and without --journal, and with --backup-dir, per job count."""
    print("\njournal cost on the %s set (%d documents), ms per document, whole process, median of %d"
          % (name, count, args.reps))
    # On a loaded machine the medians wander; the fastest of each variant is steadier.
    print("%5s %10s %10s %10s %9s %11s %15s %11s" % ("jobs", "plain", "--journal", "--backup", "journal", "backup",
                                                   "journal (min)", "backup (min)"))
    work = os.path.join(root, "work")
    extras = os.path.join(root, "extras")
    for jobs in (1, 2):
        figures = {"plain": [], "journal": [], "backup": []}
        for _ in range(args.reps):
            for variant in figures:
                fresh_copy(source, work)
                if os.path.exists(extras):
                    shutil.rmtree(extras)
                os.makedirs(extras)
                # The copy's own write-back would otherwise land on the run's first syncs.
                os.sync()
                extra = {"plain": [], "journal": ["--journal", os.path.join(extras, "run.journal")],
                         "backup": ["--backup-dir", os.path.join(extras, "backups")]}[variant]
                command = batch(jobs, work)
                figures[variant].append(run(command[:-1] + extra + command[-1:]) * 1000 / count)
        plain, journal, backup = (statistics.median(figures[v]) for v in ("plain", "journal", "backup"))
        fastest = {v: min(figures[v]) for v in figures}
        print("%5d %10.1f %10.1f %10.1f %+8.1f%% %+10.1f%% %+14.1f%% %+11.1f%%"
              % (jobs, plain, journal, backup, (journal / plain - 1) * 100, (backup / plain - 1) * 100,
                 (fastest["journal"] / fastest["plain"] - 1) * 100, (fastest["backup"] / fastest["plain"] - 1) * 100),
              flush=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", default=os.path.join(here, "..", "build", "bin", "quillmend-batch"))
    parser.add_argument("--floor", default=os.path.join(here, "..", "build", "bin", "zip_roundtrip"))
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--window", default=os.path.join(here, "..", "build", "bin", "window_bench"))
    parser.add_argument("--window-paragraphs", type=int, default=150000,
                        help="paragraphs of the window's document (0: no window line)")
    parser.add_argument("--sizes", default="small,medium,large")
    parser.add_argument("--cost-set", default="medium",
                        help="the set the journal's cost is measured on (empty: none)")
    args = parser.parse_args()

    def batch(jobs, work):
        return [args.batch, "--operation", "replace", "--find", FIND, "--text", REPLACEMENT, "--ext", "docx",
                "--jobs", str(jobs), work]

    with tempfile.TemporaryDirectory(prefix="quillmend-speed-") as root:
        # floor x2: the floor as two processes, each on half the set at once. What that gains
        # over one is what this machine gives a second job of the same work.
        print("%-7s %5s %9s %10s %10s %10s %8s %8s %9s %10s" % ("set", "docs", "XML/doc", "ours -j1", "ours -j2",
                                                               "floor", "j1/floor", "j2/floor", "j1/j2",
                                                               "floor x2"))
        large_source = None
        sources = {}

        def make_set(index, name, count, paragraphs):
            source = os.path.join(root, name)
            os.makedirs(source)
            rng = random.Random(index)
            xml = [write_document(os.path.join(source, "doc%03d.docx" % n), paragraphs, rng) for n in range(count)]
            sources[name] = source
            return source, xml

        for index, (name, count, paragraphs) in enumerate(SIZES):
            if name not in args.sizes.split(","):
                continue
            source, xml = make_set(index, name, count, paragraphs)
            if name == "large":
                large_source = source
            work = os.path.join(root, "work")
            figures = {"j1": [], "j2": [], "floor": [], "floor2": []}
            for _ in range(args.reps):
                for variant in figures:
                    paths = fresh_copy(source, work)
                    if variant == "floor2":
                        half = len(paths) // 2
                        seconds = run_pair([args.floor, FIND, REPLACEMENT, *paths[:half]],
                                           [args.floor, FIND, REPLACEMENT, *paths[half:]])
                    elif variant == "floor":
                        seconds = run([args.floor, FIND, REPLACEMENT, *paths])
                    else:
                        seconds = run(batch(1 if variant == "j1" else 2, work))
                    figures[variant].append(seconds * 1000 / count)
            one, two, floor, floor2 = (statistics.median(figures[v]) for v in ("j1", "j2", "floor", "floor2"))
            print("%-7s %5d %7.0f K %10.1f %10.1f %10.1f %7.2fx %7.2fx %8.2fx %9.2fx"
                  % (name, count, sum(xml) / count / 1024, one, two, floor, one / floor, two / floor, one / two,
                     floor / floor2), flush=True)
        if args.cost_set:
            index, (name, count, paragraphs) = next((i, size) for i, size in enumerate(SIZES)
                                                    if size[0] == args.cost_set)
            source = sources.get(name) or make_set(index, name, count, paragraphs)[0]
            journal_cost(args, batch, root, source, name, count)
        if large_source:
            work = os.path.join(root, "work")
            paths = fresh_copy(large_source, work)
            for other in paths[1:]:
                os.remove(other)
            with zipfile.ZipFile(paths[0]) as z:
                xml = sum(z.getinfo(n).file_size for n in z.namelist() if n.endswith(".xml"))
            kb = peak_rss_kb(batch(1, work))
            print("peak RSS of one large document: %.1f MB for %.1f MB of XML (%.1fx)"
                  % (kb / 1024, xml / 1048576, kb * 1024 / xml))
            # The program's own libraries and set-up, the same for any document.
            empty = os.path.join(root, "empty")
            os.makedirs(empty, exist_ok=True)
            idle = peak_rss_kb(batch(1, empty))
            print("  of which a run over no document: %.1f MB; the rest %.1f MB (%.1fx the XML)"
                  % (idle / 1024, (kb - idle) / 1024, (kb - idle) * 1024 / xml))
        for extra in EXTRA_LINES:
            for line in extra(args, root):
                print(line)


if __name__ == "__main__":
    main()
