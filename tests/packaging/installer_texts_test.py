"""The installer's texts against the catalogues: the languages and LangStrings that
dist/texts/installer_texts.py writes from web/messages, read back as NSIS reads them, hold every
catalogue's installer.* text in its language (English where it has none); every language is one
of NSIS's Modern UI language files; installer.nsi shows every text by its key and no words of its
own; and a catalogue the installer cannot show stops the build.

    python3 installer_texts_test.py [--nsis-languages FOLDER]"""

import argparse
import re
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "dist" / "texts"))
import catalogue  # noqa: E402
import installer_texts  # noqa: E402

MESSAGES = SOURCE / "web" / "messages"
SCRIPT = SOURCE / "dist" / "windows" / "installer.nsi"
NSIS_LANGUAGES = Path("/usr/share/nsis/Contrib/Language files")

LANGSTRING = re.compile(r'LangString ([a-z0-9_.-]+) \$\{LANG_([A-Z]+)\} "(.*)"')
REFERENCE = re.compile(r"\$\(([a-z0-9_.${}-]+)\)")


def nsis_value(quoted):
    """What NSIS makes of a quoted text of the script, with the script's defines as placeholders."""
    out = []
    index = 0
    escapes = {"$\\r": "\r", "$\\n": "\n", "$\\t": "\t", '$\\"': '"', "$$": "$",
               "${PRODUCT}": "{product}", "${VERSION}": "{version}", "$0": "{installed}"}
    while index < len(quoted):
        for escape, value in escapes.items():
            if quoted.startswith(escape, index):
                out.append(value)
                index += len(escape)
                break
        else:
            if quoted[index] in '$"':
                raise ValueError(f"unescaped {quoted[index]!r} at {index} in {quoted!r}")
            out.append(quoted[index])
            index += 1
    return "".join(out).replace("\r\n", "\n")


def written(catalogues):
    texts = {}
    languages = []
    for line in installer_texts.installer_texts(catalogues).splitlines():
        if line.startswith("!insertmacro MUI_LANGUAGE "):
            languages.append(line.split('"')[1])
        elif line.startswith("LangString "):
            match = LANGSTRING.fullmatch(line)
            assert match, line
            name, language, value = match.groups()
            assert (name, language) not in texts, f"{name} twice in {language}"
            texts[(name, language)] = value
    return languages, texts


class InstallerTexts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.catalogues = catalogue.read_all(MESSAGES)
        cls.languages, cls.texts = written(cls.catalogues)
        cls.keys = list(cls.catalogues["en"].section("installer."))

    def test_every_language_is_a_modern_ui_language_file_english_first(self):
        self.assertEqual(self.languages[0], "English")
        self.assertEqual(sorted(self.languages),
                         sorted(installer_texts.NSIS_LANGUAGES[tag] for tag in self.catalogues))
        for name in self.languages:
            self.assertTrue((NSIS_LANGUAGES / f"{name}.nsh").is_file(), f"NSIS has no language file {name}")

    def test_every_key_holds_each_catalogues_text_in_its_language(self):
        self.assertTrue(self.keys)
        english = self.catalogues["en"].texts
        for tag, texts in self.catalogues.items():
            language = installer_texts.NSIS_LANGUAGES[tag].upper()
            for key in self.keys:
                with self.subTest(tag=tag, key=key):
                    self.assertIn((key, language), self.texts)
                    self.assertEqual(nsis_value(self.texts[(key, language)]), texts.texts.get(key, english[key]))
        self.assertEqual(len(self.texts), len(self.keys) * len(self.catalogues), "a LangString of no key")

    def test_the_german_texts_are_german(self):
        # The texts a German Windows shows in the installer: its own for every key, never English's.
        german = self.catalogues["de"].texts
        for key in self.keys:
            with self.subTest(key=key):
                self.assertIn(key, german)
                self.assertNotEqual(self.texts[(key, "GERMAN")], self.texts[(key, "ENGLISH")])

    def test_the_script_shows_every_text_by_its_key_and_no_words_of_its_own(self):
        script = SCRIPT.read_text(encoding="utf-8")
        actions = set(re.findall(r'!insertmacro STOP_HUB_OR_ABORT "[^"]*" "([a-z]+)"', script))
        self.assertEqual(actions, {"install", "uninstall"})
        used = set()
        for reference in REFERENCE.findall(script):
            used |= {reference.replace("${action}", action) for action in actions} if "${action}" in reference \
                else {reference}
        self.assertEqual(sorted(used), sorted(self.keys))
        # Every text the user reads: what is left of it without references holds no letter.
        shown = re.compile(r'^\s*(?:MessageBox [A-Z_|]+|DetailPrint|Abort|Caption|UninstallCaption|BrandingText|'
                           r'!define MUI_[A-Z_]*TEXT|Section(?: /o)?)\s+`?"([^"]*)"')
        for line in script.splitlines():
            match = shown.match(line)
            if match:
                with self.subTest(line=line.strip()):
                    rest = re.sub(r"\$\([^)]*\)|\$\{[^}]*\}|^un\.", "", match.group(1))
                    self.assertNotRegex(rest, r"[A-Za-z]")


class WhatStopsTheBuild(unittest.TestCase):
    CASES = {
        "a catalogue without an NSIS language": {"xx.txt": "installer.finish.start = Xx {product}\n"},
        "a text with a value the installer does not have": {"de.txt": "installer.finish.start = {name} starten\n"},
        "a text without en.txt's value": {"de.txt": "installer.finish.start = Starten\n"},
    }

    def test_each_case(self):
        for name, files in self.CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                (Path(folder) / "en.txt").write_text("installer.finish.start = Start {product}\n", encoding="utf-8")
                for file, text in files.items():
                    (Path(folder) / file).write_text(text, encoding="utf-8")
                with self.assertRaises(catalogue.CatalogueError):
                    installer_texts.installer_texts(catalogue.read_all(folder))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--nsis-languages", type=Path, default=NSIS_LANGUAGES)
    options, rest = parser.parse_known_args()
    NSIS_LANGUAGES = options.nsis_languages
    unittest.main(argv=[sys.argv[0], *rest])
