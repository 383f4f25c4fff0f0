/*
 * Cuts log text down for sharing. hosts_only goes from one "://" to the next, copying the text
 * between URLs unchanged and putting the host in place of each URL it recognises; last_lines scans
 * backwards from the end for line feeds. Both return new strings and keep no state.
 */
#include "core/diagnostics/redaction.hpp"

#include <cctype>
#include <vector>

namespace brenvik_hub {

namespace {

bool is_scheme_character(char character)
{
    const auto byte = static_cast<unsigned char>(character);
    return std::isalnum(byte) != 0 || character == '+' || character == '-' || character == '.';
}

// Where a URL ends: at white space, a quote or an angle bracket.
bool ends_url(char character)
{
    const auto byte = static_cast<unsigned char>(character);
    return std::isspace(byte) != 0 || character == '"' || character == '\'' || character == '<' || character == '>' ||
           character == '`';
}

} // namespace

std::string hosts_only(std::string_view line)
{
    std::string out;
    std::size_t copied = 0;
    for (auto mark = line.find("://"); mark != std::string_view::npos; mark = line.find("://", mark + 3)) {
        std::size_t scheme = mark;
        while (scheme > copied && is_scheme_character(line[scheme - 1])) {
            --scheme;
        }
        if (scheme == mark || std::isalpha(static_cast<unsigned char>(line[scheme])) == 0) {
            continue;
        }
        std::size_t end = mark + 3;
        while (end < line.size() && !ends_url(line[end])) {
            ++end;
        }
        std::string_view authority = line.substr(mark + 3, end - mark - 3);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        // The path is gone by now, so an @ in it can't count. The last @ ends the user part:
        // "u:p@host:80" becomes "host:80" here and "host" below.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        if (authority.starts_with('[')) {
            // Colons inside the brackets belong to an IPv6 address: "[::1]:80" gives "[::1]".
            authority = authority.substr(0, authority.find(']') + 1);
        } else {
            authority = authority.substr(0, authority.find(':'));
        }
        out.append(line.substr(copied, scheme - copied));
        out.append(authority);
        copied = end;
        // The loop adds 3, so the search resumes at end + 2: the character at end closed this URL,
        // and the next one needs at least one scheme letter before its "://".
        mark = end == 0 ? 0 : end - 1;
        if (end >= line.size()) {
            break;
        }
    }
    out.append(line.substr(std::min(copied, line.size())));
    return out;
}

std::string last_lines(std::string_view text, std::size_t count)
{
    if (count == 0) {
        return {};
    }
    std::size_t start = text.size();
    // A closing line feed belongs to the last line. For "a\nb\nc\n" and a count of 2, start goes
    // 6, 5, 3, 2, which leaves "b\nc\n".
    if (start > 0 && text[start - 1] == '\n') {
        --start;
    }
    std::size_t found = 0;
    while (start > 0) {
        const auto feed = text.rfind('\n', start - 1);
        if (feed == std::string_view::npos) {
            start = 0;
            break;
        }
        if (++found == count) {
            start = feed + 1;
            break;
        }
        start = feed;
    }
    return std::string(text.substr(start));
}

} // namespace brenvik_hub
