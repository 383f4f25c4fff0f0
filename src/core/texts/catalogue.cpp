/*
 * Reads a catalogue text line by line into entries and a list of the lines it had to skip, so one
 * bad line never costs the rest of the file. Each line is trimmed and then sorted into note,
 * property or entry; an entry is kept only after its key, its uniqueness and its escapes have been
 * checked. The section last opened is shared by the entries that follow until another heading or
 * the end mark. The placeholder scan at the end works on any text and needs no catalogue.
 */
#include "core/texts/catalogue.hpp"

#include <algorithm>

namespace brenvik_hub::texts {

namespace {

constexpr std::string_view separator = " = ";
constexpr std::string_view section_start = "# == ";
constexpr std::string_view section_close = " ==";
constexpr std::string_view section_end = "# (end of section)";

std::string_view trimmed(std::string_view text)
{
    // The carriage return is among the blanks, so files with CRLF line ends read the same as those
    // with LF.
    constexpr std::string_view blanks = " \t\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Turns `\n` and `\\` into their characters; false for any other backslash.
bool unescape(std::string_view text, std::string& out)
{
    // On failure `out` holds the part read so far, so the caller must discard it.
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 == text.size()) {
            return false;
        }
        // Steps past both characters of the pair, so an escaped backslash followed by an n stays a
        // backslash and an n and does not become a line break.
        const char next = text[++i];
        if (next == 'n') {
            out.push_back('\n');
        } else if (next == '\\') {
            out.push_back('\\');
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

const CatalogueEntry* Catalogue::find(std::string_view key) const
{
    // A linear search, since the entries keep the file's order. The pointer is into the vector and
    // is no longer valid once an entry is added.
    const auto found = std::ranges::find(entries, key, &CatalogueEntry::key);
    return found == entries.end() ? nullptr : &*found;
}

bool is_catalogue_key(std::string_view key)
{
    return !key.empty() && std::ranges::all_of(key, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    });
}

Catalogue parse_catalogue(std::string_view text)
{
    Catalogue catalogue;
    std::string section;
    // A byte order mark is not part of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    int number = 0;
    // Captures the line number by reference, so a problem carries the number of the line being
    // read, counted from 1 with blank lines and notes included.
    const auto note = [&](std::string what) { catalogue.problems.push_back({number, std::move(what)}); };
    std::size_t position = 0;
    while (position < text.size()) {
        ++number;
        const auto end = std::min(text.find('\n', position), text.size());
        const std::string_view line = trimmed(text.substr(position, end - position));
        // For a last line without a line break this lands one past the size, which ends the loop.
        position = end + 1;
        if (line.empty()) {
            continue;
        }
        if (line.starts_with('#')) {
            // The size test keeps the two marks from overlapping: "# == ==" is 7 characters and
            // passes both other tests, but 7 - 5 - 3 would wrap around. "# == Tray ==" gives 12 -
            // 5 - 3 = 4 characters, "Tray".
            if (line.starts_with(section_start) && line.ends_with(section_close) &&
                line.size() > section_start.size() + section_close.size()) {
                section = std::string(
                    line.substr(section_start.size(), line.size() - section_start.size() - section_close.size()));
            } else if (line == section_end) {
                section.clear();
            }
            continue;
        }
        const auto split = line.find(separator);
        if (split == std::string_view::npos) {
            note("no \" = \" in the line");
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, split));
        const std::string_view value = trimmed(line.substr(split + separator.size()));
        // Tested before the key check, which would refuse the "@".
        if (key.starts_with('@')) {
            if (key == "@name" && !value.empty()) {
                catalogue.name = std::string(value);
            } else if (key == "@direction" && (value == "ltr" || value == "rtl")) {
                catalogue.direction = std::string(value);
            } else {
                note("unknown property or value: " + std::string(line));
            }
            continue;
        }
        if (!is_catalogue_key(key)) {
            note("not a key: " + std::string(key));
            continue;
        }
        if (value.empty()) {
            note("no text for " + std::string(key));
            continue;
        }
        if (catalogue.find(key) != nullptr) {
            note("a second text for " + std::string(key));
            continue;
        }
        std::string plain;
        // A line refused here has not taken its key, so a later line with the same key is still
        // accepted.
        if (!unescape(value, plain)) {
            note("an unknown escape in " + std::string(key));
            continue;
        }
        catalogue.entries.push_back({std::string(key), std::move(plain), section});
    }
    return catalogue;
}

std::vector<std::string> placeholder_names(std::string_view text)
{
    std::vector<std::string> names;
    std::size_t from = 0;
    while (true) {
        const auto open = text.find('{', from);
        if (open == std::string_view::npos) {
            break;
        }
        const auto close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const bool plain = !name.empty() && std::ranges::all_of(name, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (plain && std::ranges::find(names, name) == names.end()) {
            names.emplace_back(name);
        }
        // After a brace pair that holds no plain name, the scan resumes just behind the opening
        // brace, so "{a {b}" still yields "b".
        from = plain ? close + 1 : open + 1;
    }
    return names;
}

} // namespace brenvik_hub::texts
