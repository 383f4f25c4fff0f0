/*
 * Turns a program and its arguments into the text of a desktop entry and reads such text back. Two
 * layers of escaping are nested: Exec quoting inside, string escapes outside. exec_value applies
 * quoting first and string_value last; split_exec undoes them in the opposite order, calling
 * unescape before it looks at quotes. parse leaves values escaped, so an Exec value goes from its
 * map straight to split_exec, and unescaping it beforehand would strip one layer too many. The
 * functions share no state.
 */
#include "os/autostart_xdg.hpp"

#include <algorithm>

namespace brenvik_hub::os::desktop_entry {

namespace {

constexpr std::string_view group_name = "Desktop Entry";

// Characters that make an Exec argument need quotes.
bool is_reserved(char c)
{
    // The percent sign is not listed: quote_argument doubles it with or without quotes.
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// Inside double quotes these four take a backslash.
bool escapes_in_quotes(char c)
{
    return c == '"' || c == '`' || c == '$' || c == '\\';
}

// For example, a$b becomes "a\$b" in quotes, while 50% becomes 50%% and stays bare.
std::string quote_argument(std::string_view argument, bool always)
{
    // An empty argument must be quoted, or it would vanish between the separating spaces.
    const bool quoted = always || argument.empty() || std::ranges::any_of(argument, is_reserved);
    std::string out;
    if (quoted) {
        out += '"';
    }
    for (const char c : argument) {
        if (quoted && escapes_in_quotes(c)) {
            out += '\\';
        }
        if (c == '%') {
            out += '%'; // a literal percent sign, not a field code
        }
        out += c;
    }
    if (quoted) {
        out += '"';
    }
    return out;
}

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A carriage return is dropped at the end, so a key line ending in CR LF reads like one ending
    // in LF.
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Walks the sequences by lead byte. low and high narrow the second byte alone, which rules out
// overlong forms (E0 80 80 fails because 80 is below A0), surrogates (ED A0 80) and code points
// above U+10FFFF (F4 90 80 80). Leads C0 and C1 could start nothing but overlong forms, so they
// fall through to the refusal.
bool is_utf8(std::string_view bytes)
{
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < bytes.size()) {
        const unsigned char lead = at(i);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before the loop below would read
        // past it.
        if (i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char c = at(i + k);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// GLib's reading of a boolean value.
std::optional<bool> boolean_value(std::string_view value)
{
    value = trim(value);
    if (value == "true" || value == "1") {
        return true;
    }
    if (value == "false" || value == "0") {
        return false;
    }
    // Other spellings, such as True or yes, give no value, and is_switched_on then acts as if the
    // key were absent.
    return std::nullopt;
}

} // namespace

std::string string_value(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            out += i == 0 || i + 1 == text.size() ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescape(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end has nothing to combine with and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Stepping over the second character keeps a resolved backslash from starting another
        // escape: two backslashes and an s give a backslash and an s, not a space.
        switch (const char next = value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default: // not a string escape: left for the Exec quoting rules
            out += '\\';
            out += next;
        }
    }
    return out;
}

std::string exec_value(std::string_view program, std::span<const std::string> arguments)
{
    std::string line = quote_argument(program, true);
    for (const auto& argument : arguments) {
        line += ' ';
        line += quote_argument(argument, false);
    }
    // The backslashes added by quoting are doubled here: /opt/a$b is quoted as "/opt/a\$b" and
    // written as "/opt/a\\$b".
    return string_value(line);
}

// Quotes may open and close inside an argument, so a"b c"d is the single argument ab cd. A percent
// sign not followed by another stays as text, so field codes such as %u come back unchanged. A
// blank value gives an empty list rather than no value, so check for both before taking the first
// element.
std::optional<std::vector<std::string>> split_exec(std::string_view value)
{
    const std::string text = unescape(value);
    std::vector<std::string> arguments;
    std::string current;
    bool in_argument = false; // an argument has begun, even an empty quoted one
    bool in_quotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool has_next = i + 1 < text.size();
        if (!in_quotes && (c == ' ' || c == '\t')) {
            if (in_argument) {
                arguments.push_back(std::move(current));
                // A moved-from string has an unspecified value, so it is cleared before reuse.
                current.clear();
                in_argument = false;
            }
            continue;
        }
        in_argument = true;
        if (c == '"') {
            in_quotes = !in_quotes;
        } else if ((in_quotes && c == '\\' && has_next && escapes_in_quotes(text[i + 1])) ||
                   (c == '%' && has_next && text[i + 1] == '%')) {
            current += text[++i]; // the escaped character itself
        } else {
            current += c;
        }
    }
    if (in_quotes) {
        return std::nullopt;
    }
    if (in_argument) {
        arguments.push_back(std::move(current));
    }
    return arguments;
}

std::expected<std::map<std::string, std::string, std::less<>>, std::string> parse(std::string_view text)
{
    if (!is_utf8(text)) {
        return std::unexpected("The autostart entry is not UTF-8 text.");
    }
    std::map<std::string, std::string, std::less<>> keys;
    bool found_group = false;
    bool in_group = false;
    std::size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // A line holding just [ fails the next check, so size() - 2 below cannot wrap.
        if (line.front() == '[') {
            if (line.back() != ']') {
                return std::unexpected("The autostart entry is malformed at line " + std::to_string(line_number) + ".");
            }
            // Any other group header ends the collecting; a second [Desktop Entry] resumes it into
            // the same map.
            in_group = line.substr(1, line.size() - 2) == group_name;
            found_group = found_group || in_group;
            continue;
        }
        // The first equals sign splits the line, so a value may contain more of them.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || trim(line.substr(0, equals)).empty()) {
            return std::unexpected("The autostart entry is malformed at line " + std::to_string(line_number) + ".");
        }
        // Key lines outside the group are still checked for form, then dropped.
        if (in_group) {
            // A repeated key: the later line counts.
            keys.insert_or_assign(std::string(trim(line.substr(0, equals))),
                                  std::string(trim(line.substr(equals + 1))));
        }
    }
    if (!found_group) {
        return std::unexpected("The autostart entry has no [Desktop Entry] group.");
    }
    return keys;
}

bool is_switched_on(const std::map<std::string, std::string, std::less<>>& keys)
{
    // An optional without a value equals neither true nor false, so an unreadable setting in
    // either key leaves the entry on.
    if (const auto hidden = keys.find("Hidden"); hidden != keys.end() && boolean_value(hidden->second) == true) {
        return false;
    }
    if (const auto enabled = keys.find("X-GNOME-Autostart-enabled");
        enabled != keys.end() && boolean_value(enabled->second) == false) {
        return false;
    }
    return true;
}

} // namespace brenvik_hub::os::desktop_entry
