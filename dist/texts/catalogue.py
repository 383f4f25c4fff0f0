"""Reads the hub's text catalogues (web/messages/<tag>.txt) for the packaging steps: the menu
entry, the software centres' metadata and the Windows installer take their texts from them, so
that nothing is translated twice.

The format is the one the hub reads (en.txt's header): `key = text` a line, split at the first
" = " and trimmed; `#` lines are notes, blank lines are skipped, `@name = value` lines are the
file's properties. In a text `\\n` is a line break and `\\\\` a backslash."""

import re
from pathlib import Path

KEY = re.compile(r"[a-z0-9_.-]+")
PROPERTY = re.compile(r"@[a-z]+")
PLACEHOLDER = re.compile(r"\{([a-z0-9_]+)\}")


class CatalogueError(ValueError):
    pass


def unescape(text, where):
    out = []
    index = 0
    while index < len(text):
        char = text[index]
        if char == "\\":
            following = text[index + 1:index + 2]
            if following == "n":
                out.append("\n")
            elif following == "\\":
                out.append("\\")
            else:
                raise CatalogueError(f"{where}: unknown escape \\{following}")
            index += 2
            continue
        out.append(char)
        index += 1
    return "".join(out)


class Catalogue:
    def __init__(self, tag, properties, texts):
        self.tag = tag
        self.properties = properties
        # key -> text, escapes turned into characters, in the file's order.
        self.texts = texts

    def section(self, prefix):
        """The texts whose keys start with prefix, in the file's order."""
        return {key: text for key, text in self.texts.items() if key.startswith(prefix)}


def read(path):
    path = Path(path)
    properties = {}
    texts = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").split("\n"), start=1):
        where = f"{path}:{number}"
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        if " = " not in line:
            raise CatalogueError(f"{where}: no ' = ' in the line")
        key, text = line.split(" = ", 1)
        key, text = key.strip(), text.strip()
        if PROPERTY.fullmatch(key):
            properties[key[1:]] = text
            continue
        if not KEY.fullmatch(key):
            raise CatalogueError(f"{where}: the key {key!r} is not made of a-z, 0-9, '_', '.', '-'")
        if key in texts:
            raise CatalogueError(f"{where}: {key} is there twice")
        texts[key] = unescape(text, where)
    return Catalogue(path.stem, properties, texts)


def read_all(folder):
    """Every catalogue of the folder, by tag, English first and the others in tag order."""
    catalogues = {path.stem: read(path) for path in sorted(Path(folder).glob("*.txt"))}
    if "en" not in catalogues:
        raise CatalogueError(f"{folder} has no en.txt")
    return {"en": catalogues.pop("en"), **catalogues}


def placeholders(text):
    return set(PLACEHOLDER.findall(text))
