#!/usr/bin/env python3
"""Runs quillmend-batch over every document of the shared corpus with a few
operations, re-opens every output and compares the text of each story with the
text this script expects, worked out from the input on its own (zip + XML, no
engine). Prints one line per failure and a total; exit 1 on any failure, 77 when
the corpus is missing."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

from docxkit import resolve

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
MC = "{http://schemas.openxmlformats.org/markup-compatibility/2006}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
STORY_TYPES = ("/header", "/footer", "/footnotes", "/endnotes", "/comments")
# Elements that stand for one character of the visible text; none of the changes
# below touches it, so it only keeps neighbours apart.
CHARACTER_ELEMENTS = {W + n for n in ("tab", "ptab", "br", "cr", "noBreakHyphen", "softHyphen", "sym",
                                      "footnoteReference", "endnoteReference", "commentReference")}
# Text nobody sees as such: deleted or moved-away revisions, the fallback copy of
# alternate content, separator notes.
HIDDEN = {W + "del", W + "moveFrom", MC + "Fallback"}
PLACEHOLDER = "\x00"
# The result of a field the word processor makes is kept as it is (all but a link's
# text and a text form field's); objects between characters (pictures, form fields, a
# kept result's ends) keep any match from crossing them.
KEPT_START, KEPT_END, OBJECT = "\x01", "\x02", "\x03"
OBJECTS = {W + "drawing", W + "pict", W + "object"}


def field_keyword(instruction):
    words = instruction.split()
    return words[0].upper() if words else ""


def keeps_result(keyword):
    return keyword not in ("HYPERLINK", "FORMTEXT")


def relationships(z, part):
    name = os.path.join(os.path.dirname(part), "_rels", os.path.basename(part) + ".rels")
    if name not in z.namelist():
        return []
    return [(rel.get("Type", ""), resolve(part, rel.get("Target", "")), rel.get("Id"))
            for rel in ET.fromstring(z.read(name)) if rel.get("TargetMode") != "External"]


def paragraphs(xml_bytes):
    """(text, in_text_box, drop_cap) of every paragraph, in document order. A
    paragraph's text is its own visible text; that of a paragraph nested in it (a
    text box) belongs to the nested one."""
    out = []
    fields = []  # the complex fields open: [in its code, its instruction, kept]

    def in_code():
        return any(field[0] for field in fields)

    def add(current, text):
        if current is not None and not in_code():
            current[0] += text

    def walk(node, current, in_box):
        if node.tag in HIDDEN:
            return
        if node.tag == W + "instrText":
            if fields and fields[-1][0]:
                fields[-1][1] += node.text or ""
            return
        if node.tag in (W + "footnote", W + "endnote") and node.get(W + "type"):
            return
        if node.tag == W + "fldChar":
            kind = node.get(W + "fldCharType")
            if kind == "begin":
                fields.append([True, "", False])
            elif kind == "separate" and fields and fields[-1][0]:
                fields[-1][0] = False
                keyword = field_keyword(fields[-1][1])
                fields[-1][2] = keeps_result(keyword)
                if fields[-1][2]:
                    add(current, KEPT_START)
                elif keyword == "FORMTEXT":
                    add(current, OBJECT)
            elif kind == "end" and fields:
                field = fields.pop()
                keyword = field_keyword(field[1])
                if field[0]:
                    if keyword.startswith("FORM"):
                        add(current, OBJECT)
                elif field[2]:
                    add(current, KEPT_END)
                elif keyword == "FORMTEXT":
                    add(current, OBJECT)
            return
        simple = node.tag == W + "fldSimple" and keeps_result(field_keyword(node.get(W + "instr", "")))
        if node.tag == W + "p":
            frame = node.find(W + "pPr/" + W + "framePr")
            drop = frame is not None and frame.get(W + "dropCap", "none") != "none"
            # A paragraph inside a kept result that began before it (an index's entries).
            current = [KEPT_START if any(not f[0] and f[2] for f in fields) and not in_code() else ""]
            out.append((current, in_box, drop))
        elif node.tag == W + "txbxContent":
            in_box = True
        elif node.tag == W + "t" and current is not None:
            add(current, node.text or "")
        elif node.tag in CHARACTER_ELEMENTS and current is not None:
            add(current, PLACEHOLDER)
        elif node.tag in OBJECTS:
            add(current, OBJECT)
        if simple:
            add(current, KEPT_START)
        for child in node:
            walk(child, current, in_box)
        if simple:
            add(current, KEPT_END)

    root = ET.fromstring(xml_bytes)
    bodies = root.findall(W + "body")
    for extra in bodies[1:]:  # a document has one body; a second one is not part of it
        root.remove(extra)
    walk(root, None, False)
    return [(cell[0], in_box, drop) for cell, in_box, drop in out]


def stories(path):
    """The story parts of the document by name ("main" for the main part): headers
    and footers that a section uses, the notes and the comments."""
    with zipfile.ZipFile(path) as z:
        main = next((target for kind, target, _ in relationships(z, "") if kind.endswith("/officeDocument")),
                    "word/document.xml")
        main_xml = z.read(main)
        result = {"main": paragraphs(main_xml)}
        used = {ref.get(R + "id") for ref in ET.fromstring(main_xml).iter()
                if ref.tag in (W + "headerReference", W + "footerReference")}
        for kind, target, rid in relationships(z, main):
            if kind.endswith(("/header", "/footer")) and rid not in used:
                continue
            if kind.endswith(STORY_TYPES) and target in z.namelist():
                result[target] = paragraphs(z.read(target))
        return result


def without_drop_caps(paras):
    """Removing frames puts a drop cap's letters back at the start of the paragraph it began."""
    result = []
    carry = ""
    for text, in_box, drop in paras:
        if drop and not in_box:
            carry += text
            continue
        result.append((carry + text if not in_box else text, in_box, False))
        if not in_box:
            carry = ""
    return result


def collapse(text):
    return re.sub(" {2,}", " ", text)


def outside_kept(change):
    """The change made to each stretch between objects, kept results left as they are."""
    def changed(text):
        out, piece, depth = [], "", 0
        for ch in text:
            if ch in (KEPT_START, KEPT_END, OBJECT):
                out.append(piece if depth else change(piece))
                out.append(ch)
                piece = ""
                depth += 1 if ch == KEPT_START else -1 if ch == KEPT_END and depth else 0
            else:
                piece += ch
        out.append(piece if depth else change(piece))
        return "".join(out)
    return changed


# name, arguments, change applied to a paragraph's text, whether only the main text changes
CASES = [
    ("replace", ["--find", "e", "--text", "#"], lambda t: t.replace("e", "#"), False),
    ("remove-spaces", [], lambda t: t.replace(" ", ""), False),
    ("remove-text", ["--find", "an", "--stories", "body"], lambda t: t.replace("an", ""), False),
    ("collapse-spaces", ["--stories", "body"], collapse, False),
    ("remove-digits", ["--stories", "body"], lambda t: re.sub("[0-9]", "", t), True),
]


def expected(before, change, main_only, frames_removed=True):
    result = {}
    for part, paras in before.items():
        if part == "main" and frames_removed:
            paras = without_drop_caps(paras)
        result[part] = [t if (main_only and (part != "main" or in_box)) else outside_kept(change)(t)
                        for t, in_box, _ in paras]
    return result


def compare(name, op, before, after, change, main_only, failures):
    want = expected(before, change, main_only)
    for part, texts in want.items():
        got = [t for t, _, _ in after.get(part, [])]
        if part not in after:
            failures.append(f"{name} {op}: story {part} is gone")
        elif len(got) != len(texts):
            failures.append(f"{name} {op}: {part} has {len(got)} paragraphs, expected {len(texts)}")
        else:
            for i, (g, w) in enumerate(zip(got, texts)):
                if g != w:
                    failures.append(f"{name} {op}: {part} paragraph {i + 1}: got {g!r}, expected {w!r}")
                    break


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True, help="the quillmend-batch executable")
    parser.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus", "docx"))
    args = parser.parse_args()
    if not os.path.isdir(args.corpus):
        print(f"corpus not found at {args.corpus}; skipped")
        return 77

    originals = sorted(f for f in os.listdir(args.corpus) if os.path.isfile(os.path.join(args.corpus, f)))
    before = {}
    failures = []
    for name in originals:
        try:
            before[name] = stories(os.path.join(args.corpus, name))
        except Exception as error:  # the script's own reading fails: nothing to compare against
            print(f"note: {name} not compared ({error})")

    for op, extra, change, main_only in CASES:
        with tempfile.TemporaryDirectory() as work:
            for name in before:
                shutil.copyfile(os.path.join(args.corpus, name), os.path.join(work, name))
            run = subprocess.run([args.batch, "--json", "--ext", "*", "--operation", op, *extra, work],
                                 capture_output=True, text=True, timeout=1800)
            if run.returncode not in (0, 1):
                failures.append(f"{op}: quillmend-batch ended with {run.returncode}: {run.stderr.strip()}")
                continue
            statuses = {}
            for line in run.stdout.splitlines():
                obj = json.loads(line)
                if obj.get("type") == "document":
                    statuses[os.path.basename(obj["path"])] = obj
            for name in before:
                result = statuses.get(name)
                if result is None:
                    failures.append(f"{name} {op}: no result line")
                    continue
                if result["status"] == "failed":
                    failures.append(f"{name} {op}: failed: {result.get('error')}")
                    continue
                after_path = os.path.join(work, name)
                if result["status"] != "changed":
                    with open(after_path, "rb") as a, open(os.path.join(args.corpus, name), "rb") as b:
                        if a.read() != b.read():
                            failures.append(f"{name} {op}: reported {result['status']} but the file changed")
                    if result["status"] == "unchanged":
                        # Nothing written: then the change must find nothing to do.
                        texts = {part: [t for t, _, _ in paras] for part, paras in before[name].items()}
                        if expected(before[name], change, main_only, frames_removed=False) != texts:
                            failures.append(f"{name} {op}: reported unchanged, but its text has matches")
                    continue
                try:
                    after = stories(after_path)
                except Exception as error:
                    failures.append(f"{name} {op}: output cannot be read back: {error}")
                    continue
                compare(name, op, before[name], after, change, main_only, failures)

    for line in failures:
        print(line)
    print(f"{len(failures)} failure(s) in {len(before)} document(s) x {len(CASES)} operations")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
