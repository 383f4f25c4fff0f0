#!/usr/bin/env python3
"""Writes the installer's languages and texts for dist/windows/installer.nsi: the Modern UI's own
language file of each catalogue's language (English first: NSIS falls back to the first), then a
LangString in every language for each `installer.*` key of en.txt, named by the key itself
(`$(installer.finish.start)` in the script). A language without its own text for a key gets the
English one. In the texts, {product} becomes ${PRODUCT}, {version} ${VERSION} and {installed}
$0, which holds the installed version where the script shows that text.

    installer_texts.py --messages web/messages --out installer-texts.nsh"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import catalogue  # noqa: E402

# The Modern UI language file of each catalogue's tag (Contrib/Language files/<name>.nsh), whose
# LANG_<NAME> is the language's id. A new catalogue gets its line here (the build stops naming it
# until it has one). The installer picks the user's Windows display language, else one of the
# same primary language (pt-PT finds PortugueseBR, zh-TW SimpChinese), else English.
NSIS_LANGUAGES = {
    "en": "English",
    "de": "German",
    "fr": "French",
    "es": "Spanish",
    "pt-BR": "PortugueseBR",
    "it": "Italian",
    "pl": "Polish",
    "ru": "Russian",
    "tr": "Turkish",
    "ja": "Japanese",
    "zh-CN": "SimpChinese",
    "ar": "Arabic",
}

PREFIX = "installer."
VALUES = {"product": "${PRODUCT}", "version": "${VERSION}", "installed": "$0"}


def nsis_literal(text):
    return (text.replace("$", "$$").replace('"', '$\\"').replace("\r", "").replace("\n", "$\\r$\\n")
            .replace("\t", "$\\t"))


def nsis_text(text, where):
    parts = []
    last = 0
    for match in catalogue.PLACEHOLDER.finditer(text):
        name = match.group(1)
        if name not in VALUES:
            raise catalogue.CatalogueError(f"{where}: the installer has no value for {{{name}}}")
        parts.append(nsis_literal(text[last:match.start()]))
        parts.append(VALUES[name])
        last = match.end()
    parts.append(nsis_literal(text[last:]))
    return "".join(parts)


def installer_texts(catalogues):
    missing = [tag for tag in catalogues if tag not in NSIS_LANGUAGES]
    if missing:
        raise catalogue.CatalogueError(
            f"no NSIS language for the catalogue(s) {', '.join(missing)}: add it to NSIS_LANGUAGES in {__file__}")
    english = catalogues["en"].section(PREFIX)
    if not english:
        raise catalogue.CatalogueError(f"en.txt has no {PREFIX}* texts")
    lines = ["; Written by dist/texts/installer_texts.py from web/messages when building the installer."]
    languages = [tag for tag in NSIS_LANGUAGES if tag in catalogues]
    lines += [f'!insertmacro MUI_LANGUAGE "{NSIS_LANGUAGES[tag]}"' for tag in languages]
    for key, english_text in english.items():
        lines.append("")
        for tag in languages:
            text = catalogues[tag].texts.get(key, english_text)
            where = f"{tag}.txt: {key}"
            if catalogue.placeholders(text) != catalogue.placeholders(english_text):
                raise catalogue.CatalogueError(f"{where}: the placeholders are not en.txt's")
            lines.append(f'LangString {key} ${{LANG_{NSIS_LANGUAGES[tag].upper()}}} "{nsis_text(text, where)}"')
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--messages", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()
    try:
        args.out.write_text(installer_texts(catalogue.read_all(args.messages)), encoding="utf-8")
    except catalogue.CatalogueError as error:
        print(f"installer_texts: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
