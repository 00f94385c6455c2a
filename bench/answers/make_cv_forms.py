#!/usr/bin/env python3
"""Makes the PDF and DOCX forms of the interview sets' CVs: bench/interviews/<field>/cv.txt ->
OUT/<field>.html, OUT/<field>.pdf (headless Chromium's print to PDF, at a page width that wraps the
long bullet lines as a CV template would) and OUT/<field>.docx (one paragraph per line, bullets as
list paragraphs)."""
import html
import pathlib
import subprocess
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2] / "bench" / "interviews"
BULLETS = ("- ", "• ", "* ")


def page(text):
    rows = []
    for line in text.splitlines():
        s = line.strip()
        if not s:
            continue
        if s.startswith(BULLETS):
            rows.append(f"<li>{html.escape(s[2:])}</li>")
        elif s.isupper() or len(s.split()) <= 3:
            rows.append(f"<h2>{html.escape(s)}</h2>")
        else:
            rows.append(f"<p>{html.escape(s)}</p>")
    style = ("body{font-family:'DejaVu Sans',sans-serif;font-size:10.5pt;width:15cm;margin:1.5cm;"
             "hyphens:auto} h2{font-size:12pt;margin:10pt 0 4pt} p,li{margin:2pt 0}")
    return f"<!doctype html><html lang=en><meta charset=utf-8><style>{style}</style><body>{''.join(rows)}</body></html>"


def docx(text, out):
    ns = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    paras = []
    for line in text.splitlines():
        s = line.strip()
        if not s:
            continue
        bullet = s.startswith(BULLETS)
        body = html.escape(s[2:] if bullet else s, quote=False)
        ppr = '<w:pPr><w:pStyle w:val="ListBullet"/></w:pPr>' if bullet else ""
        paras.append(f'<w:p>{ppr}<w:r><w:t xml:space="preserve">{body}</w:t></w:r></w:p>')
    document = f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document {ns}><w:body>{"".join(paras)}</w:body></w:document>'
    types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", rels)
        z.writestr("word/document.xml", document)


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for field in sorted(p.name for p in ROOT.iterdir() if (p / "cv.txt").exists()):
        text = (ROOT / field / "cv.txt").read_text(encoding="utf-8")
        page_file = out / f"{field}.html"
        page_file.write_text(page(text), encoding="utf-8")
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                        f"--user-data-dir={out / 'chromium-profile'}", f"--print-to-pdf={out / (field + '.pdf')}",
                        page_file.as_uri()], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)
        docx(text, out / f"{field}.docx")


if __name__ == "__main__":
    main()
