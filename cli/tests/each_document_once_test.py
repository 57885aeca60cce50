#!/usr/bin/env python3
"""quillmend-batch takes each document once, and walks only what was meant.

- One document under three names (its path, the same path spelled with "./", a
  symbolic link beside it): it is changed once, under the first name, and the
  other two are reported as "same document as" the first.
- A folder holding a link to a folder outside it, a link to /proc and a link back
  to itself: without --follow-links only its own files (and links to files) are
  taken; with it the outside folder is walked too, a file reached twice through
  the links is taken once, and neither /proc nor the loop is walked.
- A --files-from list with CR LF line ends names its files.

    each_document_once_test.py --batch PATH
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from docxkit import W_NS, write_minimal_docx  # noqa: E402


def write_document(path, paragraphs):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    body = "".join('<w:p><w:r><w:t>%s</w:t></w:r></w:p>' % text for text in paragraphs)
    write_minimal_docx(path, '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                             '<w:document xmlns:w="%s"><w:body>%s</w:body></w:document>' % (W_NS, body))


def paragraphs(path):
    with zipfile.ZipFile(path) as z:
        xml = z.read("word/document.xml").decode()
    return ["".join(re.findall(r"<w:t(?: [^>]*)?>([^<]*)</w:t>", p)) for p in re.findall(r"<w:p[ >].*?</w:p>", xml)]


def run(batch, folder, arguments):
    result = subprocess.run([batch, "--jobs", "2", "--ext", "docx", "--operation", "add-line-end", "--text", "X",
                             *arguments], cwd=folder, capture_output=True, text=True, timeout=120)
    lines = [line for line in result.stdout.splitlines() if not line.startswith(tuple("0123456789"))]
    return result.returncode, lines, result.stderr


def reported(lines):
    """(path, what) of each document line, sorted: what is "changed" or the reason of a skip."""
    found = []
    for line in lines:
        changed = re.match(r"changed (.*) \(\d+ replacements", line)
        skipped = re.match(r"skipped (.*?): (.*)", line)
        if changed:
            found.append((changed.group(1), "changed"))
        elif skipped:
            found.append((skipped.group(1), skipped.group(2)))
        else:
            found.append((line, "?"))
    return sorted(found)


class Checks:
    def __init__(self):
        self.failures = 0

    def equal(self, what, got, expected, context=""):
        if got != expected:
            self.failures += 1
            print("FAIL %s:\n  got      %r\n  expected %r\n%s" % (what, got, expected, context))
        else:
            print("ok   %s" % what)


def one_document_three_names(batch, root, check):
    write_document(os.path.join(root, "dir", "a.docx"), ["one", "two"])
    os.symlink(os.path.join("dir", "a.docx"), os.path.join(root, "link.docx"))
    code, lines, err = run(batch, root, ["dir/a.docx", "dir/./a.docx", "link.docx"])
    check.equal("three names: exit status", code, 0, err)
    check.equal("three names: report", reported(lines),
                [("dir/./a.docx", "same document as dir/a.docx"), ("dir/a.docx", "changed"),
                 ("link.docx", "same document as dir/a.docx")], err)
    check.equal("three names: changed once", paragraphs(os.path.join(root, "dir", "a.docx")), ["oneX", "twoX"])

    # A folder given twice is one folder: the same name twice is one name, nothing to tell.
    code, lines, err = run(batch, root, ["--dry-run", "dir", "dir"])
    check.equal("folder twice: report", reported(lines), [("dir/a.docx", "changed")], err)


def walks(batch, root, check):
    write_document(os.path.join(root, "tree", "own.docx"), ["own"])
    write_document(os.path.join(root, "outside", "far.docx"), ["far"])
    write_document(os.path.join(root, "outside", "only.docx"), ["only"])
    os.symlink(os.path.join("..", "outside"), os.path.join(root, "tree", "out"))
    os.symlink(os.path.join("..", "outside", "far.docx"), os.path.join(root, "tree", "linked.docx"))
    os.symlink("..", os.path.join(root, "tree", "loop"))
    if os.path.isdir("/proc/self"):
        os.symlink("/proc", os.path.join(root, "tree", "proc"))

    code, lines, err = run(batch, root, ["--dry-run", "tree"])
    check.equal("walk: exit status", code, 0, err)
    check.equal("walk: links to folders are not entered", reported(lines),
                [("tree/linked.docx", "changed"), ("tree/own.docx", "changed")], err)

    code, lines, err = run(batch, root, ["--dry-run", "--follow-links", "tree"])
    check.equal("walk --follow-links: exit status", code, 0, err)
    check.equal("walk --follow-links: outside walked, each file once, no /proc, the loop ended", reported(lines),
                [("tree/linked.docx", "changed"), ("tree/out/far.docx", "same document as tree/linked.docx"),
                 ("tree/out/only.docx", "changed"), ("tree/own.docx", "changed")], err)


def files_from_crlf(batch, root, check):
    write_document(os.path.join(root, "listed", "one.docx"), ["one"])
    write_document(os.path.join(root, "listed", "two.docx"), ["two"])
    with open(os.path.join(root, "list.txt"), "wb") as f:
        f.write(b"listed/one.docx\r\nlisted/two.docx\r\n")
    code, lines, err = run(batch, root, ["--files-from", "list.txt"])
    check.equal("--files-from with CR LF: exit status", code, 0, err)
    check.equal("--files-from with CR LF: report", reported(lines),
                [("listed/one.docx", "changed"), ("listed/two.docx", "changed")], err)
    check.equal("--files-from with CR LF: changed", paragraphs(os.path.join(root, "listed", "two.docx")), ["twoX"])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", required=True)
    options = parser.parse_args()
    check = Checks()
    for case in (one_document_three_names, walks, files_from_crlf):
        root = tempfile.mkdtemp(prefix="quillmend-names-")
        try:
            case(os.path.abspath(options.batch), root, check)
        finally:
            shutil.rmtree(root)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
