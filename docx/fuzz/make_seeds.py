#!/usr/bin/env python3
"""Writes the fuzzing seed corpus: small generated packages, plus the shared
corpus of real documents when it is there.

Usage: make_seeds.py OUTPUT_DIR [CORPUS_DIR]
"""
import pathlib
import shutil
import sys
import zipfile

HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
W = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
     'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
     'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" '
     'xmlns:v="urn:schemas-microsoft-com:vml"')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
CT = 'application/vnd.openxmlformats-officedocument.wordprocessingml.'


MAX_SEED_BYTES = 128 * 1024


def p(text, ppr='', rpr=''):
    ppr = f'<w:pPr>{ppr}</w:pPr>' if ppr else ''
    rpr = f'<w:rPr>{rpr}</w:rPr>' if rpr else ''
    return f'<w:p>{ppr}<w:r>{rpr}<w:t xml:space="preserve">{text}</w:t></w:r></w:p>'


def package(body, stories=None, main='word/document.xml', stored=(), sect=''):
    stories = stories or {}
    types = [f'<Override PartName="/{main}" ContentType="{CT}document.main+xml"/>']
    rels = []
    refs = ''
    entries = {}
    for i, (kind, root, inner) in enumerate(stories.values(), start=1):
        name = list(stories)[i - 1]
        types.append(f'<Override PartName="/word/{name}" ContentType="{CT}{kind}+xml"/>')
        rels.append(f'<Relationship Id="rId{i}" Type="{REL}{kind}" Target="{name}"/>')
        if kind in ('header', 'footer'):
            refs += f'<w:{kind}Reference w:type="default" r:id="rId{i}"/>'
        entries[f'word/{name}'] = f'{HEAD}<w:{root} {W}>{inner}</w:{root}>'
    entries = {
        '[Content_Types].xml': HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>' + ''.join(types) + '</Types>',
        '_rels/.rels': HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{REL}officeDocument" Target="{main}"/></Relationships>',
        main: f'{HEAD}<w:document {W}><w:body>{body}<w:sectPr>{refs}{sect}</w:sectPr></w:body></w:document>',
        main.replace('word/', 'word/_rels/') + '.rels': HEAD
        + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' + ''.join(rels)
        + '</Relationships>',
        **entries,
    }
    return entries, stored


def fixtures():
    yield 'plain', package(p('Hello world') + p('second paragraph'))
    yield 'runs', package('<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>wo</w:t></w:r><w:r><w:rPr><w:i/></w:rPr>'
                          '<w:t>r</w:t></w:r><w:r><w:t>d</w:t></w:r><w:r><w:tab/><w:br/><w:t> x </w:t></w:r></w:p>')
    yield 'table', package('<w:tbl><w:tr><w:tc>' + p('a') + '</w:tc><w:tc>' + p('b') + '</w:tc></w:tr></w:tbl>'
                           + p('after'))
    yield 'field', package('<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE </w:instrText>'
                           '</w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r>'
                           '<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>')
    yield 'tracked', package('<w:p><w:del w:id="1" w:author="a"><w:r><w:delText>gone</w:delText></w:r></w:del>'
                             '<w:ins w:id="2" w:author="a"><w:r><w:t>new</w:t></w:r></w:ins></w:p>')
    yield 'frames', package(p('D', '<w:framePr w:dropCap="drop" w:lines="3"/>') + p('rop cap')
                            + '<w:tbl><w:tblPr><w:tblpPr w:leftFromText="180"/></w:tblPr><w:tr><w:tc>'
                            + p('floating') + '</w:tc></w:tr></w:tbl>' + p('end'))
    yield 'textbox', package('<w:p><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wps:wsp>'
                             '<wps:txbx><w:txbxContent>' + p('box text') + '</w:txbxContent></wps:txbx></wps:wsp>'
                             '</w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>'
                             + p('box text') + '</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>'
                             '</mc:AlternateContent></w:r></w:p>')
    yield 'stories', package(p('body'), {
        'header1.xml': ('header', 'hdr', p('a')),
        'footer1.xml': ('footer', 'ftr', p('page')),
        'footnotes.xml': ('footnotes', 'footnotes', '<w:footnote w:id="1">' + p('note') + '</w:footnote>'),
        'comments.xml': ('comments', 'comments', '<w:comment w:id="0">' + p('remark') + '</w:comment>'),
    }, sect='<w:titlePg/>')
    yield 'renamed', package(p('main elsewhere'), main='word/document2.xml', stored=('word/document2.xml',))


def copy_main_part(docx, target):
    try:
        with zipfile.ZipFile(docx) as z:
            data = z.read('word/document.xml')
    except (KeyError, zipfile.BadZipFile):
        return
    if data.startswith(b'\xef\xbb\xbf'):
        data = data[3:]
    if data.startswith(b'<') and len(data) <= MAX_SEED_BYTES:
        target.write_bytes(data)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, (entries, stored) in fixtures():
        with zipfile.ZipFile(out / f'{name}.docx', 'w') as z:
            for part, text in entries.items():
                method = zipfile.ZIP_STORED if part in stored else zipfile.ZIP_DEFLATED
                z.writestr(part, text, compress_type=method)
        # The main part alone: the target packs XML inputs itself.
        main_name = next(part for part in entries if part.startswith('word/document'))
        (out / f'{name}.xml').write_text(entries[main_name], encoding='utf-8')
    corpus = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else pathlib.Path(__file__).resolve().parents[3] / 'shared' / 'corpus'
    for folder in ('docx', 'bad'):
        if (corpus / folder).is_dir():
            for item in sorted((corpus / folder).iterdir()):
                # Large files slow the sanitised runs down more than they add.
                if item.suffix != '.md' and item.stat().st_size <= MAX_SEED_BYTES:
                    shutil.copyfile(item, out / item.name)
                    if folder == 'docx':
                        copy_main_part(item, out / (item.stem + '.xml'))


if __name__ == '__main__':
    main()
