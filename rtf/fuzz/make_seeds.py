#!/usr/bin/env python3
"""Writes the RTF fuzzing seeds: small documents as Word and LibreOffice write them
(every kind of destination the engine reads, code pages, \\u with stand-ins, tables,
revisions), plus any .rtf of the shared corpus.

Usage: make_seeds.py OUTPUT_DIR [CORPUS_DIR]
"""
import pathlib
import shutil
import sys

MAX_SEED_BYTES = 128 * 1024

HEAD = ('{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0 Times;}{\\f1\\fcharset204 Cyr;}'
        '{\\f2\\fcharset128 Mincho;}{\\f3\\fcharset2 Symbol;}}{\\stylesheet{Normal;}{\\s15 header;}}')

BODIES = {
    'plain': '\\pard Hello {\\b bold} and\\tab tab\\line line\\par Second  par\\par',
    'codes': '\\pard \\\'e9{\\f1\\\'c6}{\\f2\\\'82\\\'a0}{\\f3\\\'b7}\\u233?{\\uc2\\u21834\\\'ca\\\'c7}'
             '\\u-10179?\\u-8704?{\\uc0\\u233 x}\\~\\-\\_\\emdash\\par',
    'stories': '\\sectd\\titlepg{\\header h1\\par}{\\footerf f1\\par}a{\\super\\chftn{\\footnote{\\super\\chftn} n}}'
               'b{\\super\\chftn{\\footnote\\ftnalt{\\super\\chftn} e}}{\\*\\atnid A}\\chatn{\\*\\annotation c}'
               '{\\shp{\\*\\shpinst{\\shptxt box\\par}}{\\shprslt{\\*\\do\\dptxbx{\\dptxbxtext box\\par}}}}'
               '\\sect\\sectd{\\header h2\\par}z\\par',
    'fields': '{\\field{\\*\\fldinst TOC}{\\fldrslt one\\par two}}\\par {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}} '
              '{\\field{\\*\\fldinst HYPERLINK "u"}{\\fldrslt link}}{\\*\\bkmkstart b}x{\\*\\bkmkend b}'
              '{\\pict\\pngblip 89504e47}\\par',
    'tables': '\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell\\cell\\row\\trowd\\cellx900\\pard\\intbl\\itap2 n'
              '\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}{\\*\\nonesttables n\\par}\\pard\\intbl\\itap1'
              ' \\cell\\row\\pard after\\par',
    'revisions': '{\\*\\revtbl {Unknown;}{A;}}\\revisions\\enforceprot1\\protlevel1\\pard old{\\deleted gone}'
                 '{\\revised\\revauth1 new}\\par',
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, body in BODIES.items():
        (out / f'{name}.rtf').write_text(HEAD + body + '}', encoding='latin-1')
    corpus = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else None
    if corpus and corpus.is_dir():
        for item in sorted(corpus.rglob('*.rtf')):
            if item.stat().st_size <= MAX_SEED_BYTES:
                shutil.copy(item, out / item.name)


if __name__ == '__main__':
    main()
