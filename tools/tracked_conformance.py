#!/usr/bin/env python3
"""Runs quillmend-batch with every operation over copies of the shared corpus twice,
with --track-changes off and on, and checks each tracked output by its two views,
read here from the XML (zip + ElementTree, no engine):
  accept all (deletions dropped, insertions kept, deleted marks joined): every story
  reads as the untracked output reads;
  reject all (insertions and inserted marks dropped, deletions kept, formatting changes
  undone): every story reads as the original reads, character by character with the
  same run formatting;
and every revision's w:id is used by nothing else in the story parts.
Prints one line per failure and a total; exit 1 on any failure, 77 when the corpus is
missing."""

import argparse
import collections
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

from docxkit import OPERATIONS, resolve

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
MC = "{http://schemas.openxmlformats.org/markup-compatibility/2006}"
STORY_TYPES = ("/header", "/footer", "/footnotes", "/endnotes", "/comments")
REVISION_ELEMENTS = {W + n for n in ("ins", "del", "moveFrom", "moveTo", "rPrChange", "pPrChange", "tblPrChange",
                                     "sectPrChange", "trPrChange", "tcPrChange", "tblGridChange", "numberingChange",
                                     "cellIns", "cellDel", "cellMerge")}
CHARACTERS = {W + "tab": "\t", W + "ptab": "\t", W + "br": "\v", W + "cr": "\v", W + "noBreakHyphen": "\u2011",
              W + "softHyphen": "\u00ad", W + "sym": "\ufffc", W + "footnoteReference": "\x02",
              W + "endnoteReference": "\x02", W + "footnoteRef": "\x02", W + "endnoteRef": "\x02",
              W + "commentReference": "\x05", W + "annotationRef": "\x05"}
TEXTS = {W + "t", W + "delText", W + "instrText", W + "delInstrText"}
MARK = "\u00b6"
IGNORED_ATTRIBUTES = {W + "id", W + "author", W + "date"}

class Package:
    """A zip's entries by name, where an entry's Unicode Path field (0x7075) names it, as the
    engine's zip library reads them."""

    def __init__(self, path):
        self.zip = zipfile.ZipFile(path)
        self.entries = {}
        for info in self.zip.infolist():
            name, extra = info.filename, info.extra
            while len(extra) >= 4:
                kind, size = struct.unpack("<HH", extra[:4])
                if kind == 0x7075 and size > 5:
                    name = extra[9:4 + size].decode("utf-8", "replace")
                extra = extra[4 + size:]
            self.entries[name] = info

    def namelist(self):
        return list(self.entries)

    def read(self, name):
        return self.zip.read(self.entries[name])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.zip.close()


def story_parts(z):
    """The main part and the story parts it relates to, by name."""
    names = set(z.namelist())

    def rels(part):
        name = os.path.join(os.path.dirname(part), "_rels", os.path.basename(part) + ".rels")
        if name not in names:
            return []
        return [(r.get("Type", ""), resolve(part, r.get("Target", ""))) for r in ET.fromstring(z.read(name))
                if r.get("TargetMode") != "External"]

    main = next((t for kind, t in rels("") if kind.endswith("/officeDocument")), "word/document.xml")
    parts = [main]
    for kind, target in rels(main):
        if kind.endswith(STORY_TYPES) and target in names and target not in parts:
            parts.append(target)
    return parts


def properties_key(rpr, reject):
    """A run's formatting as text; rejecting, a recorded change gives the properties before it."""
    if rpr is None:
        return ""
    if reject:
        change = rpr.find(W + "rPrChange")
        if change is not None:
            rpr = change.find(W + "rPr")
            if rpr is None:
                return ""

    def key(node):
        attributes = sorted((k, v) for k, v in node.attrib.items() if k not in IGNORED_ATTRIBUTES)
        return node.tag + repr(attributes) + "(" + ",".join(key(c) for c in node if c.tag != W + "rPrChange") + ")"

    return ",".join(key(c) for c in rpr if c.tag != W + "rPrChange")


def mark_state(p):
    rpr = p.find(W + "pPr/" + W + "rPr")
    if rpr is None:
        return False, False
    inserted = rpr.find(W + "ins") is not None or rpr.find(W + "moveTo") is not None
    deleted = rpr.find(W + "del") is not None or rpr.find(W + "moveFrom") is not None
    return inserted, deleted


def part_views(root, prefix, formats=True):
    """Per container (the part, then each text box in document order): the accept-all
    text, the reject-all text and the reject-all formatting of each of its characters
    (left empty without formats: an untracked output is read for its text only)."""
    containers = collections.OrderedDict()
    boxes = [0]

    def container(key):
        return containers.setdefault(key, {"accept": [], "reject": [], "formats": []})

    def paragraph(p, key):
        out = container(key)

        def walk(node, in_del, in_ins, fallback, run):
            for child in node:
                tag = child.tag
                if tag == W + "txbxContent":
                    boxes[0] += 1
                    blocks(child, prefix + "#box" + str(boxes[0]))
                    continue
                if tag == W + "pPr":
                    continue
                if tag == W + "rPr" and run is not None:
                    continue
                deleted = in_del or tag in (W + "del", W + "moveFrom")
                inserted = in_ins or tag in (W + "ins", W + "moveTo")
                text = None
                if tag in TEXTS:
                    text = child.text or ""
                elif tag in CHARACTERS:
                    text = CHARACTERS[tag]
                if text is not None and not fallback:
                    if not deleted:
                        out["accept"].append(text)
                    if not inserted:
                        out["reject"].append(text)
                        if formats:
                            fmt = properties_key(run.find(W + "rPr") if run is not None else None, True)
                            out["formats"].extend([fmt] * len(text))
                    continue
                walk(child, deleted, inserted, fallback or tag == MC + "Fallback",
                     child if tag == W + "r" else run)

        walk(p, False, False, False, None)
        inserted, deleted = mark_state(p)
        if not deleted:
            out["accept"].append(MARK)
        if not inserted:
            out["reject"].append(MARK)
            if formats:
                out["formats"].append("")

    def blocks(node, key):
        container(key)
        for child in node:
            if child.tag == W + "p":
                paragraph(child, key)
            elif child.tag in (W + "footnote", W + "endnote") and child.get(W + "type") not in (None, "normal"):
                continue
            else:
                blocks(child, key)

    blocks(root, prefix)
    return {k: ("".join(v["accept"]), "".join(v["reject"]), v["formats"]) for k, v in containers.items()}


def parse(data):
    """The part as the engine reads it: no DTD, an entity it does not know is plain text."""
    data = re.sub(rb"<!DOCTYPE[^\[>]*(\[.*?\])?\s*>", b"", data, flags=re.S)
    data = re.sub(rb"&(?!(?:amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);)", b"&amp;", data)
    return ET.fromstring(data)


def read_document(path, text_only=False):
    """(views by container, Counter of every w:id, ids of revision elements); with text_only,
    the views without formatting and no ids (what an untracked output is checked by)."""
    views = {}
    ids = collections.Counter()
    revision_ids = []
    authors = collections.Counter()
    with Package(path) as z:
        for part in story_parts(z):
            root = parse(z.read(part))
            views.update(part_views(root, part, not text_only))
            if text_only:
                continue
            for node in root.iter():
                value = node.get(W + "id")
                if value is None:
                    continue
                ids[value] += 1
                if node.tag in REVISION_ELEMENTS:
                    revision_ids.append(value)
                    authors[node.get(W + "author")] += 1
    return views, ids, revision_ids, authors


def only_marks(text):
    return text.strip(MARK) == ""


def check(name, op, original, untracked, tracked, author, failures):
    a_views, a_ids, _, _ = original
    u_views, _, _, _ = untracked
    t_views, t_ids, t_revision_ids, t_authors = tracked
    for key in sorted(set(u_views) | set(t_views)):
        u = u_views.get(key, ("", "", []))
        t = t_views.get(key, ("", "", []))
        if t[0] != u[0]:
            failures.append(f"{name} {op}: accept-all of {key} differs: {t[0][:80]!r} vs untracked {u[0][:80]!r}")
    for key in sorted(set(a_views) | set(t_views)):
        if key not in a_views:
            if not only_marks(t_views[key][1]):
                failures.append(f"{name} {op}: reject-all of new story {key} is {t_views[key][1][:80]!r}")
            continue
        if key not in t_views:
            failures.append(f"{name} {op}: story {key} is gone")
            continue
        a, t = a_views[key], t_views[key]
        if t[1] != a[1]:
            failures.append(f"{name} {op}: reject-all of {key} differs: {t[1][:80]!r} vs original {a[1][:80]!r}")
        elif t[2] != a[2]:
            at = next(i for i, (x, y) in enumerate(zip(t[2], a[2])) if x != y)
            failures.append(f"{name} {op}: reject-all formatting of {key} differs at {at} ({a[1][at:at + 20]!r}): "
                            f"{t[2][at][:120]} vs original {a[2][at][:120]}")
    for value in set(t_revision_ids):
        if t_ids[value] > 1 and t_ids[value] > a_ids.get(value, 0):
            failures.append(f"{name} {op}: w:id {value} of a revision is used {t_ids[value]} times")
    if author not in t_authors and any(t_views[k][0] != a_views.get(k, ("",))[0] for k in t_views):
        failures.append(f"{name} {op}: changed but no revision by {author}")


def run_batch(batch, op, answers, folder, mode, author):
    run = subprocess.run([batch, "--operation", op, *answers, "--jobs", "2", "--json", "--ext", "*",
                          "--track-changes", mode, "--author", author, folder], capture_output=True, text=True)
    records = {}
    for line in run.stdout.splitlines():
        record = json.loads(line)
        if "path" in record:
            records[os.path.relpath(record["path"], folder)] = record
    return records


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus",
                                                         "docx"))
    parser.add_argument("--operations", default="", help="comma-separated subset of the operations")
    parser.add_argument("--keep", default="", help="copy the tracked outputs into this folder")
    args = parser.parse_args()
    corpus = os.path.abspath(args.corpus)
    if not os.path.isdir(corpus):
        print("corpus not found: " + corpus, file=sys.stderr)
        return 77
    author = "Corpus Check"
    wanted = set(filter(None, args.operations.split(",")))
    failures = []
    originals = {}
    documents = 0
    for op, answers in OPERATIONS:
        if wanted and op not in wanted:
            continue
        with tempfile.TemporaryDirectory() as tmp:
            folders = {mode: os.path.join(tmp, mode) for mode in ("off", "on")}
            for folder in folders.values():
                shutil.copytree(corpus, folder, copy_function=shutil.copyfile)
                os.chmod(folder, 0o755)
            results = {mode: run_batch(args.batch, op, answers, folder, mode, author)
                       for mode, folder in folders.items()}
            for rel in sorted(results["off"]):
                off, on = results["off"][rel], results["on"].get(rel, {})
                if off.get("status") == "failed":
                    continue
                if on.get("status") != off.get("status") or on.get("replacements") != off.get("replacements"):
                    failures.append(f"{rel} {op}: tracked run {on.get('status')} {on.get('replacements')}, "
                                    f"untracked {off.get('status')} {off.get('replacements')}")
                    continue
                if off.get("status") != "changed":
                    continue
                if not on.get("revisions"):
                    failures.append(f"{rel} {op}: changed, but not reported as recorded as revisions")
                documents += 1
                if rel not in originals:
                    originals[rel] = read_document(os.path.join(corpus, rel))
                try:
                    check(rel, op, originals[rel], read_document(os.path.join(folders["off"], rel), True),
                          read_document(os.path.join(folders["on"], rel)), author, failures)
                except (zipfile.BadZipFile, ET.ParseError, KeyError) as error:
                    failures.append(f"{rel} {op}: output cannot be read: {error}")
                if args.keep:
                    target = os.path.join(args.keep, op, rel)
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    shutil.copyfile(os.path.join(folders["on"], rel), target)
    for line in failures:
        print(line)
    print(f"{documents} tracked outputs checked, {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
