#!/usr/bin/env python3
"""Writes the OpenDocument fuzzing seeds: small generated texts, as packages and as
bare content.xml (which the target packs), plus any .odt of the shared corpus.

Usage: make_seeds.py OUTPUT_DIR [CORPUS_DIR]
"""
import pathlib
import shutil
import sys
import zipfile

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:dc="http://purl.org/dc/elements/1.1/" '
      'xmlns:field="urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0"')
MAX_SEED_BYTES = 128 * 1024

BODIES = {
    'spaces': '<text:p> lead  two<text:s text:c="3"/>three<text:tab/>tab<text:line-break/>'
              '<text:span text:style-name="T1"> in span </text:span> end </text:p><text:p/>',
    'lists': '<text:list><text:list-item><text:p>one</text:p><text:list><text:list-item>'
             '<text:p>nested</text:p></text:list-item></text:list></text:list-item>'
             '<text:list-item><text:p>two</text:p></text:list-item></text:list><text:h text:outline-level="1">Head</text:h>',
    'tables': '<table:table><table:table-column/><table:table-row><table:table-cell><text:p>a b</text:p>'
              '</table:table-cell><table:table-cell/></table:table-row></table:table><text:p>after</text:p>',
    'objects': '<text:p>note<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation>'
               '<text:note-body><text:p>the note</text:p></text:note-body></text:note> and '
               '<office:annotation office:name="c1"><dc:creator>A</dc:creator><text:p>comment</text:p></office:annotation>'
               'range<office:annotation-end office:name="c1"/> <text:date>1 May</text:date> '
               '<draw:frame text:anchor-type="as-char"><draw:text-box><text:p>box text</text:p></draw:text-box></draw:frame>'
               '<draw:custom-shape text:anchor-type="paragraph"><text:p>shape text</text:p></draw:custom-shape>'
               '<text:bookmark text:name="b"/>.</text:p>'
               '<text:section text:name="S"><text:p>in section</text:p></text:section>'
               '<text:table-of-content text:name="T"><text:index-body><text:p>entry 1</text:p></text:index-body>'
               '</text:table-of-content>',
    'tracked': '<text:tracked-changes text:track-changes="true"><text:changed-region xml:id="ct1" text:id="ct1">'
               '<text:deletion><office:change-info><dc:creator>A</dc:creator><dc:date>2020-01-01T00:00:00</dc:date>'
               '</office:change-info><text:p>gone</text:p></text:deletion></text:changed-region></text:tracked-changes>'
               '<text:p>kept<text:change text:change-id="ct1"/> text, the end</text:p>',
}


def content(body):
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {NS} office:version="1.3">'
            f'<office:body><office:text>{body}</office:text></office:body></office:document-content>')


def styles():
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document-styles {NS}><office:master-styles>'
            '<style:master-page style:name="Standard"><style:header><text:p>Head text</text:p></style:header>'
            '<style:footer><text:p>Foot <text:page-number>1</text:page-number></text:p></style:footer>'
            '</style:master-page></office:master-styles></office:document-styles>')


def package(path, body):
    manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
                'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">'
                '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>'
                '</manifest:manifest>')
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.text', zipfile.ZIP_STORED)
        z.writestr('content.xml', content(body), zipfile.ZIP_DEFLATED)
        z.writestr('styles.xml', styles(), zipfile.ZIP_DEFLATED)
        z.writestr('META-INF/manifest.xml', manifest, zipfile.ZIP_DEFLATED)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, body in BODIES.items():
        package(out / f'{name}.odt', body)
        (out / f'{name}.xml').write_text(content(body), encoding='utf-8')
    corpus = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else None
    if corpus and corpus.is_dir():
        for item in sorted(corpus.rglob('*.odt')):
            if item.stat().st_size <= MAX_SEED_BYTES:
                shutil.copy(item, out / item.name)


if __name__ == '__main__':
    main()
