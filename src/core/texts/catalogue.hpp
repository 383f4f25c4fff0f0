#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brenvik_hub::texts {

// One text of a catalogue file, its escapes already turned into characters.
struct CatalogueEntry {
    std::string key;
    std::string text;
    // The `# == ... ==` section the line stands in ("" outside every section).
    std::string section;
};

// A line the reader skipped, and why; the tests over the shipped files want none.
struct CatalogueProblem {
    int line = 0;
    std::string what;
};

// One language's file as web/messages/en.txt's header describes it.
struct Catalogue {
    std::string name;
    std::string direction = "ltr";
    std::vector<CatalogueEntry> entries; // in the file's order, each key once
    std::vector<CatalogueProblem> problems;

    [[nodiscard]] const CatalogueEntry* find(std::string_view key) const;
};

// Reads a catalogue: `key = text` lines (split at the first " = ", the text trimmed), `#` notes,
// blank lines, `@name` and `@direction` properties; `\n` and `\\` in a text are a line break and a
// backslash. A malformed line, a key used twice (the first stays) or an unknown escape is noted
// in `problems` and left out.
[[nodiscard]] Catalogue parse_catalogue(std::string_view text);

// The names of the `{name}` placeholders of a text, in order of appearance, each once.
[[nodiscard]] std::vector<std::string> placeholder_names(std::string_view text);

// Whether a key is made of [a-z0-9_.-] only (and is not empty).
[[nodiscard]] bool is_catalogue_key(std::string_view key);

} // namespace brenvik_hub::texts
