#!/usr/bin/python3
"""Times quillmend-batch against python-docx and against a bare unzip/re-zip, per
document, on generated small, medium and large documents. Run by cli_bench.sh."""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

import docx  # Debian package python3-docx

FIND, REPLACE = "lorem", "LOREM"
WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua").split()

# name, documents, paragraphs per document (about 10 paragraphs a page)
SIZES = [("small", 40, 20), ("medium", 12, 500), ("large", 3, 5000)]


def make_documents(folder, count, paragraphs, seed):
    rng = random.Random(seed)
    os.makedirs(folder)
    for n in range(count):
        document = docx.Document()
        section = document.sections[0]
        section.header.paragraphs[0].text = "Header lorem " + str(n)
        section.footer.paragraphs[0].text = "Footer lorem " + str(n)
        for p in range(paragraphs):
            paragraph = document.add_paragraph()
            for style in range(3):
                run = paragraph.add_run(" ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 12))) + " ")
                run.bold = style == 1
                run.italic = style == 2
            if p % 50 == 49:
                table = document.add_table(rows=2, cols=2)
                for cell in table._cells:
                    cell.text = "cell lorem ipsum"
        document.save(os.path.join(folder, "doc%03d.docx" % n))


def fresh_copy(source, work):
    if os.path.exists(work):
        shutil.rmtree(work)
    shutil.copytree(source, work)
    return sorted(os.path.join(work, f) for f in os.listdir(work))


def python_docx_replace(paths):
    """The usual script: look at each paragraph's text, replace inside its runs."""

    def paragraphs_of(container):
        yield from container.paragraphs
        for table in container.tables:
            for row in table.rows:
                for cell in row.cells:
                    yield from paragraphs_of(cell)

    for path in paths:
        document = docx.Document(path)
        containers = [document]
        for section in document.sections:
            containers += [section.header, section.footer]
        for container in containers:
            for paragraph in paragraphs_of(container):
                if FIND in paragraph.text:
                    for run in paragraph.runs:
                        if FIND in run.text:
                            run.text = run.text.replace(FIND, REPLACE)
        document.save(path)


def rezip(paths):
    """The floor: read every entry and write it into a new package, no XML work."""
    for path in paths:
        with zipfile.ZipFile(path) as source:
            entries = [(info, source.read(info)) for info in source.infolist()]
        temporary = path + ".tmp"
        with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as target:
            for info, data in entries:
                target.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED)
        os.replace(temporary, path)


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="quillmend-bench-") as root:
        print("size    docs  paras/doc   batch -j1   batch -j%-3d python-docx  unzip+zip   (ms per document)"
              % args.jobs, flush=True)
        rows = []
        for index, (name, count, paragraphs) in enumerate(SIZES):
            source = os.path.join(root, name)
            make_documents(source, count, paragraphs, seed=index)
            work = os.path.join(root, "work")

            def batch(jobs):
                def run():
                    result = subprocess.run([args.batch, "--operation", "replace", "--find", FIND, "--text", REPLACE,
                                             "--ext", "docx", "--jobs", str(jobs), work],
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    if result.returncode != 0 or any(line.startswith("failed ") for line in result.stdout.splitlines()):
                        sys.exit("quillmend-batch failed:\n" + result.stdout + result.stderr)
                return run

            figures = []
            for action in (batch(1), batch(args.jobs), python_docx_replace, rezip):
                paths = fresh_copy(source, work)
                seconds = timed(action if action not in (python_docx_replace, rezip) else lambda a=action: a(paths))
                figures.append(seconds * 1000 / count)
            rows.append((name, figures))
            print("%-7s %4d %10d %11.1f %11.1f %11.1f %11.1f" % (name, count, paragraphs, *figures), flush=True)

        print()
        print("ratios   python-docx/batch-j1  python-docx/batch-j%d  batch-j1/floor  batch-j%d/floor"
              % (args.jobs, args.jobs))
        for name, (one, many, pydocx, floor) in rows:
            print("%-7s %20.2f %21.2f %15.2f %16.2f" % (name, pydocx / one, pydocx / many, one / floor, many / floor))


if __name__ == "__main__":
    main()
