#!/usr/bin/env python3
"""Peak memory of quillmend-batch on generated documents, against the size of
their parsed XML, and the memory budget at work.

    bench/memory_bench.py shapes [--mb N] [--batch PATH] [--estimate PATH] [--operation NAME]...
        every shape at about N MB of document.xml (default 50), through every
        operation, recorded (--track-changes on) and not: the peak beyond a run over
        no document, what quillmend-batch estimates the change to take (bench/
        memory_estimate), and estimate / peak, which should lie between 1.0 and 1.5.
    bench/memory_bench.py refuse [--mb 500] [--batch PATH]
        one document of N MB of XML: how fast it is refused within the default
        budget, and its peak RSS when run with a --max-memory that admits it.
    bench/memory_bench.py jobs [--mb N] [--count 4] [--budget SIZE] [--batch PATH]
        COUNT documents of N MB of XML each with --jobs COUNT inside a budget:
        peak RSS of the run, which must stay below the budget.

Peak RSS is read with /usr/bin/time (a run is one process; workers are threads). The
child's own ru_maxrss would count the Python interpreter it was forked from.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from docxkit import CONTENT_TYPES, OPERATIONS, PACKAGE_RELS, R_NS, W_NS, run_with_peak  # noqa: E402

HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w="%s" xmlns:r="%s"><w:body>'
        % (W_NS, R_NS))
TAIL = '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>'


def plain(i):
    return '<w:p><w:r><w:t xml:space="preserve">Line %d of  plain text.</w:t></w:r></w:p>' % i


def word_like(i):
    # What Word writes: revision ids, paragraph and run properties, several runs.
    return ('<w:p w:rsidR="00A1%04X" w:rsidRDefault="00B2%04X" w:rsidP="00C3%04X"><w:pPr><w:spacing w:after="120"/>'
            '<w:rPr><w:lang w:val="en-GB"/></w:rPr></w:pPr><w:r w:rsidRPr="00D4%04X"><w:rPr><w:rFonts w:ascii="Calibri"/>'
            '<w:lang w:val="en-GB"/></w:rPr><w:t xml:space="preserve">Paragraph %d: the quick brown fox jumps over </w:t>'
            '</w:r><w:r><w:rPr><w:b/><w:lang w:val="en-GB"/></w:rPr><w:t>the lazy</w:t></w:r><w:r><w:rPr>'
            '<w:lang w:val="en-GB"/></w:rPr><w:t xml:space="preserve">  dog, 12 times.</w:t></w:r></w:p>'
            % (i & 0xFFFF, i & 0xFFFF, i & 0xFFFF, i & 0xFFFF, i))


class OneParagraph:
    """One paragraph holding all the text in a single run."""

    def __init__(self):
        self.started = False

    def __call__(self, i):
        text = "word%d  and more text, " % i
        if not self.started:
            self.started = True
            return '<w:p><w:r><w:t xml:space="preserve">' + text
        return text

    @staticmethod
    def close():
        return '</w:t></w:r></w:p>'


SHAPES = {
    "plain paragraphs": plain,
    "Word-like paragraphs": word_like,
    "one paragraph": OneParagraph,
}


def write_document(path, shape, xml_bytes):
    """A .docx whose document.xml holds about xml_bytes of the shape; answers the real size."""
    make = shape() if isinstance(shape, type) else shape
    written = 0
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", PACKAGE_RELS)
        with z.open("word/document.xml", "w", force_zip64=True) as out:
            def put(text):
                nonlocal written
                data = text.encode()
                out.write(data)
                written += len(data)
            put(HEAD)
            chunk, pending, i = [], 0, 0
            while written + pending < xml_bytes:
                chunk.append(make(i))
                pending += len(chunk[-1])
                i += 1
                if len(chunk) == 10000:
                    put("".join(chunk))
                    chunk, pending = [], 0
            put("".join(chunk))
            if hasattr(make, "close"):
                put(make.close())
            put(TAIL)
    return written


def run(batch, args):
    """Runs quillmend-batch; answers (exit status, stdout, seconds, peak RSS in bytes)."""
    start = time.monotonic()
    process, peak_kb = run_with_peak([batch] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seconds = time.monotonic() - start
    return process.returncode, process.stdout.decode(errors="replace"), seconds, peak_kb * 1024


def mb(n):
    return "%.0f MB" % (n / 1e6)


def estimate(options, path, arguments):
    """What quillmend-batch estimates changing the document to need, in bytes."""
    return int(subprocess.run([options.estimate] + arguments + [path], check=True,
                              stdout=subprocess.PIPE).stdout.decode())


def baseline(options, folder):
    """The peak of a run over no document: what the estimate leaves out."""
    empty = os.path.join(folder, "empty")
    os.makedirs(empty, exist_ok=True)
    status, output, _, peak = run(options.batch, ["--ext", "docx", "--operation", "collapse-spaces", empty])
    if status != 0:
        sys.exit("a run over no document failed: " + output.strip())
    return peak


def shapes(options):
    folder = tempfile.mkdtemp(prefix="quillmend-memory-")
    try:
        base = baseline(options, folder)
        print("a run over no document peaks at %s; peak below is the run's less that" % mb(base))
        print("%-22s %-24s %-7s %9s %10s %10s %8s %7s %7s"
              % ("shape", "operation", "tracked", "XML", "peak", "estimate", "est/pk", "pk/XML", "s"))
        worst = []
        for name, shape in SHAPES.items():
            source = os.path.join(folder, "source.docx")
            xml = write_document(source, shape, options.mb * 1000 * 1000)
            for operation, extra in OPERATIONS:
                if options.operation and operation not in options.operation:
                    continue
                for tracked in ("off", "on"):
                    work = os.path.join(folder, "work.docx")
                    shutil.copy(source, work)
                    arguments = ["--track-changes", tracked, "--operation", operation] + extra
                    expected = estimate(options, work, arguments)
                    status, output, seconds, peak = run(options.batch, ["--max-memory", "64G", "--stories", "body"]
                                                        + arguments + [work])
                    if status != 0:
                        print(output.strip(), file=sys.stderr)
                    own = max(peak - base, 1)
                    worst.append(expected / own)
                    print("%-22s %-24s %-7s %9s %10s %10s %8.2f %7.1f %7.1f"
                          % (name, operation, tracked, mb(xml), mb(own), mb(expected), expected / own, own / xml,
                             seconds))
                    sys.stdout.flush()
        print("estimate / peak from %.2f to %.2f" % (min(worst), max(worst)))
    finally:
        shutil.rmtree(folder)


def refuse(options):
    folder = tempfile.mkdtemp(prefix="quillmend-memory-")
    try:
        path = os.path.join(folder, "huge.docx")
        xml = write_document(path, SHAPES["Word-like paragraphs"], options.mb * 1000 * 1000)
        print("document: %s of XML in a %s file" % (mb(xml), mb(os.path.getsize(path))))
        status, output, seconds, peak = run(options.batch, ["--operation", "replace", "--find", "fox", "--text",
                                                            "wolf", path])
        print("default budget: exit %d in %.2f s, peak RSS %s" % (status, seconds, mb(peak)))
        print("  " + output.strip().replace("\n", "\n  "))
        needed = re.search(r"about ([0-9.]+) GB", output)
        budget = "%dG" % (int(float(needed.group(1))) + 2) if needed else "64G"
        status, output, seconds, peak = run(options.batch, ["--max-memory", budget, "--operation", "replace",
                                                            "--find", "fox", "--text", "wolf", path])
        print("--max-memory %s: exit %d in %.1f s, peak RSS %s (%.1f x the XML)"
              % (budget, status, seconds, mb(peak), peak / xml))
        print("  " + output.strip().replace("\n", "\n  "))
    finally:
        shutil.rmtree(folder)


def jobs(options):
    folder = tempfile.mkdtemp(prefix="quillmend-memory-")
    try:
        source = os.path.join(folder, "source.docx")
        xml = write_document(source, SHAPES["Word-like paragraphs"], options.mb * 1000 * 1000)
        work = os.path.join(folder, "work")
        os.mkdir(work)
        for n in range(options.count):
            shutil.copy(source, os.path.join(work, "doc%d.docx" % n))
        print("%d documents of %s of XML each, --jobs %d, --max-memory %s"
              % (options.count, mb(xml), options.count, options.budget))
        status, output, seconds, peak = run(options.batch, ["--jobs", str(options.count), "--max-memory",
                                                            options.budget, "--ext", "docx", "--operation", "replace",
                                                            "--find", "fox", "--text", "wolf", work])
        print("exit %d in %.1f s, peak RSS %s" % (status, seconds, mb(peak)))
        print("  " + output.strip().replace("\n", "\n  "))
    finally:
        shutil.rmtree(folder)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=["shapes", "refuse", "jobs"])
    parser.add_argument("--batch", default=os.path.join(here, "..", "build", "bin", "quillmend-batch"))
    parser.add_argument("--estimate", default=os.path.join(here, "..", "build", "bin", "memory_estimate"))
    parser.add_argument("--mb", type=int, default=None, help="MB of document.xml per document")
    parser.add_argument("--operation", action="append", help="shapes: only this operation (may be repeated)")
    parser.add_argument("--count", type=int, default=4)
    parser.add_argument("--budget", default="3G")
    options = parser.parse_args()
    if options.mb is None:
        options.mb = {"shapes": 50, "refuse": 500, "jobs": 100}[options.what]
    {"shapes": shapes, "refuse": refuse, "jobs": jobs}[options.what](options)


if __name__ == "__main__":
    main()
