# SPDX-License-Identifier: GPL-3.0-or-later
"""What the test and bench scripts share: the thirteen operations with answers that
change real text, relationship targets resolved against their source part, the
smallest package that opens as a Word document, and a run's peak memory."""

import os
import subprocess
import sys
import tempfile
import zipfile

# Every operation, with answers that find something in most documents.
OPERATIONS = [
    ("add-line-start", ["--text", "- "]),
    ("add-line-end", ["--text", " x"]),
    ("add-before", ["--find", "e", "--text", "[E]"]),
    ("add-after", ["--find", ", ", "--text", "; "]),
    ("remove-spaces", []),
    ("remove-paragraph-marks", []),
    ("remove-letters", []),
    ("remove-digits", []),
    ("remove-letters-digits", []),
    ("keep-letters-digits", []),
    ("remove-text", ["--find", "the"]),
    ("replace", ["--find", "a", "--text", "A^pB"]),
    ("collapse-spaces", []),
]

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
                 'wordprocessingml.document.main+xml"/></Types>')
PACKAGE_RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                'officeDocument" Target="word/document.xml"/></Relationships>')


def write_minimal_docx(path, document_xml):
    """A package of just the main part (given whole, as str or bytes)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", PACKAGE_RELS)
        z.writestr("word/document.xml", document_xml)


def resolve(source, target):
    """The part a relationship of part source points at."""
    if target.startswith("/"):
        return target.lstrip("/")
    parts = os.path.dirname(source).split("/") if os.path.dirname(source) else []
    for piece in target.split("/"):
        if piece == "..":
            parts = parts[:-1]
        elif piece and piece != ".":
            parts.append(piece)
    return "/".join(parts)


def run_with_peak(command, **options):
    """Runs command under /usr/bin/time; answers (the finished process, its peak RSS in KB).
    options go to subprocess.run. A child's own ru_maxrss would count the Python interpreter
    it was forked from; the figure goes to a file, so the program's stderr stays its own."""
    if not os.path.exists("/usr/bin/time"):
        sys.exit("peak memory is read with /usr/bin/time (Debian's package time)")
    with tempfile.NamedTemporaryFile(mode="r", prefix="quillmend-rss-") as rss:
        process = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss.name, *command], **options)
        # A failing run's status comes first in the file; the figure is last.
        return process, int(rss.read().split()[-1])
