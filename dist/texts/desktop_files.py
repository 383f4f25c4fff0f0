#!/usr/bin/env python3
"""Writes the menu entry and the software centres' metadata in every language of the catalogues.

In the templates (dist/linux/com.corvane.stable.desktop.in and the configured metainfo) a line
`Field=%{key}` of the menu entry, or `<element>%{key}</element>` of the metadata, becomes the
English text of the key followed by one localised line per language that has its own text:
`Field[pt_BR]=...`, `<element xml:lang="pt_BR">...</element>`.

    desktop_files.py --messages web/messages --desktop-template IN --desktop OUT
                     [--metainfo-template IN --metainfo OUT]"""

import argparse
import re
import sys
from pathlib import Path
from xml.sax.saxutils import escape

sys.path.insert(0, str(Path(__file__).resolve().parent))
import catalogue  # noqa: E402

# The locale name desktop entries and AppStream use for each catalogue's tag. A new catalogue
# gets its line here (the build stops naming it until it has one).
LOCALES = {
    "de": "de",
    "fr": "fr",
    "es": "es",
    "pt-BR": "pt_BR",
    "it": "it",
    "pl": "pl",
    "ru": "ru",
    "tr": "tr",
    "ja": "ja",
    "zh-CN": "zh_CN",
    "ar": "ar",
}

DESKTOP_LINE = re.compile(r"([A-Za-z0-9-]+)=%\{([a-z0-9_.-]+)\}")
METAINFO_LINE = re.compile(r"(\s*)<([a-z_]+)>%\{([a-z0-9_.-]+)\}</\2>")


def languages(catalogues):
    missing = [tag for tag in catalogues if tag != "en" and tag not in LOCALES]
    if missing:
        raise catalogue.CatalogueError(
            f"no desktop locale for the catalogue(s) {', '.join(missing)}: add it to LOCALES in {__file__}")
    return [(LOCALES[tag], catalogues[tag]) for tag in LOCALES if tag in catalogues]


def english(catalogues, key, where):
    text = catalogues["en"].texts.get(key)
    if text is None:
        raise catalogue.CatalogueError(f"{where}: en.txt has no {key}")
    return text


def desktop_value(field, key, text, tag):
    where = f"{tag}.txt: {key}"
    if "\n" in text or "\r" in text:
        raise catalogue.CatalogueError(f"{where}: a menu entry's text is one line")
    if field == "Keywords" and not text.endswith(";"):
        raise catalogue.CatalogueError(f"{where}: keywords are separated by ';' and end with ';'")
    return text.replace("\\", "\\\\")


def desktop_entry(template, catalogues):
    out = []
    for line in template.split("\n"):
        match = DESKTOP_LINE.fullmatch(line)
        if not match:
            out.append(line)
            continue
        field, key = match.groups()
        out.append(f"{field}={desktop_value(field, key, english(catalogues, key, 'the menu entry'), 'en')}")
        for locale, texts in languages(catalogues):
            if key in texts.texts:
                out.append(f"{field}[{locale}]={desktop_value(field, key, texts.texts[key], texts.tag)}")
    return "\n".join(out)


def metainfo(template, catalogues):
    out = []
    for line in template.split("\n"):
        match = METAINFO_LINE.fullmatch(line)
        if not match:
            out.append(line)
            continue
        indent, element, key = match.groups()
        out.append(f"{indent}<{element}>{escape(english(catalogues, key, 'the metadata'))}</{element}>")
        for locale, texts in languages(catalogues):
            if key in texts.texts:
                out.append(f'{indent}<{element} xml:lang="{locale}">{escape(texts.texts[key])}</{element}>')
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--messages", type=Path, required=True)
    parser.add_argument("--desktop-template", type=Path, required=True)
    parser.add_argument("--desktop", type=Path, required=True)
    parser.add_argument("--metainfo-template", type=Path)
    parser.add_argument("--metainfo", type=Path)
    args = parser.parse_args()
    try:
        catalogues = catalogue.read_all(args.messages)
        args.desktop.write_text(desktop_entry(args.desktop_template.read_text(encoding="utf-8"), catalogues),
                                encoding="utf-8")
        if args.metainfo_template:
            args.metainfo.write_text(metainfo(args.metainfo_template.read_text(encoding="utf-8"), catalogues),
                                     encoding="utf-8")
    except catalogue.CatalogueError as error:
        print(f"desktop_files: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
