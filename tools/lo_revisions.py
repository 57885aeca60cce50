#!/usr/bin/env python3
"""Opens a sample of quillmend-batch's tracked outputs in LibreOffice and lists the
revisions LibreOffice finds in each: the outputs are converted to flat ODF
(soffice --headless --convert-to fodt), whose tracked-changes section holds one
changed region per revision, with its kind and author. Each output is also opened
with python-docx when that is installed. The sample: a document this script writes,
and copies of a few corpus documents when the corpus is there (never opened in place).
Exit 1 when an output does not open or shows no revision by the author, 77 when
LibreOffice is not installed."""

import argparse
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
DC = "{http://purl.org/dc/elements/1.1/}"
AUTHOR = "LibreOffice Check"
CORPUS_SAMPLE = [
    "pandoc-track_changes_insertion.docx", "pandoc-track_changes_deletion.docx",
    "pandoc-paragraph_insertion_deletion.docx", "pandoc-track_changes_move.docx", "poi-delins.docx",
    "poi-58067.docx", "poi-Bug54849.docx", "poi-stress023.docx", "docx2python-example.docx",
    "docx2python-example_numbering.docx",
]
OPERATIONS = [
    ("replace", ["--find", "e", "--text", "E^pF"]),
    ("remove-paragraph-marks", []),
    ("collapse-spaces", []),
]

W_NS = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R_NS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def write_sample(path):
    """A small document of its own: formatted runs, a table, a header ending in an empty paragraph."""
    def p(text, rpr=""):
        return f'<w:p><w:r>{rpr}<w:t xml:space="preserve">{text}</w:t></w:r></w:p>'
    body = (p("Alpha  beta, gamma 1.") + p("Bold  here 2.", "<w:rPr><w:b/></w:rPr>") + p("")
            + "<w:tbl><w:tr><w:tc>" + p("cell  one") + "</w:tc><w:tc>" + p("cell two e") + "</w:tc></w:tr></w:tbl>"
            + p("Last line, the end.")
            + '<w:sectPr><w:headerReference w:type="default" r:id="rIdH"/><w:pgSz w:w="12240" w:h="15840"/></w:sectPr>')
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    parts = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
        'package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
        'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/'
        'document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
        '<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        'wordprocessingml.header+xml"/></Types>',
        "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
        f'package/2006/relationships"><Relationship Id="rId1" Type="{rel}/officeDocument" Target="word/document.xml"/>'
        '</Relationships>',
        "word/_rels/document.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.'
        f'openxmlformats.org/package/2006/relationships"><Relationship Id="rIdH" Type="{rel}/header" '
        'Target="header1.xml"/></Relationships>',
        "word/document.xml": f'<?xml version="1.0" encoding="UTF-8"?><w:document {W_NS} {R_NS}><w:body>{body}'
        '</w:body></w:document>',
        "word/header1.xml": f'<?xml version="1.0" encoding="UTF-8"?><w:hdr {W_NS}>{p("Head  e 3")}<w:p/></w:hdr>',
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in parts.items():
            z.writestr(name, content)


def redlines(fodt):
    """(kind, author) of every changed region LibreOffice lists."""
    found = []
    root = ET.parse(fodt).getroot()
    for region in root.iter(TEXT + "changed-region"):
        for kind in ("insertion", "deletion", "format-change"):
            change = region.find(TEXT + kind)
            if change is not None:
                creator = change.find(OFFICE + "change-info/" + DC + "creator")
                found.append((kind, creator.text if creator is not None else ""))
    return found


def opens_in_python_docx(path):
    try:
        import docx
    except ImportError:
        return None
    document = docx.Document(path)
    text = [p.text for p in document.paragraphs]
    for section in document.sections:
        text += [p.text for p in section.header.paragraphs]
    return len(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus",
                                                         "docx"))
    args = parser.parse_args()
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("LibreOffice (soffice) is not installed: skipped")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source")
        os.makedirs(source)
        write_sample(os.path.join(source, "generated.docx"))
        corpus = os.path.abspath(args.corpus)
        for name in CORPUS_SAMPLE:
            if os.path.isfile(os.path.join(corpus, name)):
                shutil.copyfile(os.path.join(corpus, name), os.path.join(source, name))
        profile = "file://" + os.path.join(tmp, "profile")
        print(f"{'document':45} {'operation':24} ins  del  fmt  by {AUTHOR}  python-docx")
        for op, answers in OPERATIONS:
            folder = os.path.join(tmp, op)
            shutil.copytree(source, folder)
            run = subprocess.run([args.batch, "--operation", op, *answers, "--ext", "docx", "--json",
                                  "--track-changes", "on", "--author", AUTHOR, folder], capture_output=True, text=True)
            changed = []
            for line in run.stdout.splitlines():
                record = json.loads(line)
                if record.get("status") == "changed":
                    changed.append(record["path"])
            if not changed:
                continue
            out = os.path.join(folder, "fodt")
            subprocess.run([soffice, f"-env:UserInstallation={profile}", "--headless", "--convert-to", "fodt",
                            "--outdir", out, *changed], capture_output=True, text=True, timeout=600)
            for path in sorted(changed):
                name = os.path.basename(path)
                fodt = os.path.join(out, os.path.splitext(name)[0] + ".fodt")
                if not os.path.isfile(fodt):
                    failures.append(f"{name} {op}: LibreOffice did not open it")
                    continue
                found = redlines(fodt)
                kinds = collections.Counter(kind for kind, _ in found)
                ours = sum(1 for _, who in found if who == AUTHOR)
                try:
                    python_docx = opens_in_python_docx(path)
                except Exception as error:  # python-docx raising on the package is the fault looked for
                    python_docx = f"fails: {error}"
                    failures.append(f"{name} {op}: python-docx cannot open it: {error}")
                print(f"{name[:45]:45} {op:24} {kinds['insertion']:4} {kinds['deletion']:4} {kinds['format-change']:4}"
                      f" {ours:6}  {'not installed' if python_docx is None else python_docx}")
                if ours == 0:
                    failures.append(f"{name} {op}: LibreOffice lists no revision by {AUTHOR}")
    for line in failures:
        print(line)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
