#!/usr/bin/python3
"""Times quillmend-batch --rules with 100 rules on the medium generated set (the one of
cli_bench.py) in one run, against 100 runs of --operation replace with one rule each,
and checks that both write the same documents. Run by rules_bench.sh."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

from cli_bench import SIZES, WORDS, make_documents


def hundred_rules():
    """Every word renamed five times over (each rename feeding the next), and five more."""
    rules = []
    for step in range(5):
        for word in WORDS:
            rules.append((word + (str(step) if step else ""), word + str(step + 1)))
    rules += [("  ", " "), ("Header", "Heading"), ("Footer", "Foot"), ("cell", "Cell"), ("^p^p", "^p")]
    return rules[:100]


def run(batch, arguments):
    result = subprocess.run([batch, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("quillmend-batch failed:\n" + result.stdout + result.stderr)
    return result.stdout


def entries(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        with zipfile.ZipFile(os.path.join(folder, name)) as package:
            out[name] = {info.filename: package.read(info) for info in package.infolist()}
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    name, count, paragraphs = [size for size in SIZES if size[0] == "medium"][0]
    rules = hundred_rules()

    with tempfile.TemporaryDirectory(prefix="quillmend-rules-bench-") as root:
        source = os.path.join(root, "source")
        make_documents(source, count, paragraphs, seed=1)
        rules_file = os.path.join(root, "rules.txt")
        with open(rules_file, "w", encoding="utf-8") as out:
            out.writelines("%s\t%s\n" % rule for rule in rules)
        together = os.path.join(root, "together")
        apart = os.path.join(root, "apart")
        shutil.copytree(source, together)
        shutil.copytree(source, apart)
        common = ["--operation", "replace", "--ext", "docx", "--jobs", str(args.jobs)]

        start = time.perf_counter()
        report = run(args.batch, common + ["--rules", rules_file, together])
        one_pass = time.perf_counter() - start

        start = time.perf_counter()
        for find, replacement in rules:
            run(args.batch, common + ["--find", find, "--text", replacement, apart])
        separate = time.perf_counter() - start

        replacements = sum(int(line.split("(")[1].split()[0]) for line in report.splitlines()
                           if line.startswith("changed "))
        same = entries(together) == entries(apart)
        print("%d rules, %s set: %d documents of %d paragraphs, -j%d, %d replacements"
              % (len(rules), name, count, paragraphs, args.jobs, replacements))
        print("one --rules run        %8.2f s" % one_pass)
        print("%d separate runs      %8.2f s" % (len(rules), separate))
        print("ratio                  %8.1f x" % (separate / one_pass))
        print("same documents written: %s" % ("yes" if same else "NO"))
        if not same:
            sys.exit(1)


if __name__ == "__main__":
    main()
