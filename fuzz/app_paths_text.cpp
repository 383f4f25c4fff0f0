// A registered program's default value, of any type and any data, read as text and cleaned into
// a file name as the App Paths lookup does.

#include "check.hpp"
#include "os/registry_text.hpp"

#include <cstddef>
#include <span>
#include <string>

namespace {

using brenvik_hub::fuzz::require;

// UTF-16 keeps these units for pairs: 0xD800 to 0xDBFF come first, 0xDC00 to 0xDFFF second.
bool is_surrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// Unicode's White_Space characters all fit in one UTF-16 unit, so testing single units is enough
// and no pair has to be decoded.
bool is_white_space(char16_t unit)
{
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 || unit == 0x1680 ||
           (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F ||
           unit == 0x3000;
}

void check_text(std::uint32_t type, std::span<const std::byte> data, const std::u16string& text)
{
    // This bound also keeps the reads in the loop below inside the data. An odd last byte makes no
    // unit: 5 bytes allow at most 2 units.
    require(text.size() <= data.size() / 2, "no more units than the data holds");
    require(text.empty() || text.back() != u'\0', "trailing NULs are removed");
    // The loop below would accept a NUL that equals the stored unit, so a separator left
    // unconverted is caught here.
    require(type != brenvik_hub::os::registry_multi_string || text.find(u'\0') == std::u16string::npos,
            "a multi-string's separators become line feeds");
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Units are stored low byte first: the bytes 41 00 give 0x0041. Text and data share the
        // index, since each stored unit yields one unit of text.
        const auto stored = static_cast<char16_t>(std::to_integer<unsigned>(data[2 * i]) |
                                                  (std::to_integer<unsigned>(data[(2 * i) + 1]) << 8U));
        const bool separator = type == brenvik_hub::os::registry_multi_string && stored == u'\0' && text[i] == u'\n';
        require(text[i] == stored || separator || (is_surrogate(stored) && text[i] == u'\xFFFD'),
                "each unit is the stored one, a line feed for a separator, or U+FFFD for a surrogate");
        // A valid pair is passed in one step. Without the extra increment its second half would
        // reach the branch below and be reported as a lone surrogate.
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
            require(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF, "surrogates are paired");
            ++i;
        } else {
            require(!is_surrogate(text[i]), "no lone low surrogate");
        }
    }
}

void check_path(const std::u16string& text)
{
    const std::u16string path = brenvik_hub::os::registered_path_text(text);
    // An empty path is found at 0, so this check holds for it and the later ones decide whether it
    // was right.
    const auto at = text.find(path);
    require(at != std::u16string::npos, "the path is a piece of the text");
    // Find the piece where the rules put it: after white space and then quotes.
    std::size_t start = 0;
    // For the text `  "C:\a.exe" ` start moves to 2 past the spaces and to 3 past the quote. The
    // path is the next 8 units, then one quote and one space remain.
    while (start < text.size() && is_white_space(text[start])) {
        ++start;
    }
    const bool quoted_front = start < text.size() && text[start] == u'"';
    while (start < text.size() && text[start] == u'"') {
        ++start;
    }
    // In a text of only white space and quotes, start equals the size, and the comparison then
    // holds only for an empty path. Once it holds, the substr below cannot go out of range.
    require(text.compare(start, path.size(), path) == 0, "the path starts after white space and quotes");
    const std::u16string_view after = std::u16string_view(text).substr(start + path.size());
    std::size_t quotes = 0;
    while (quotes < after.size() && after[quotes] == u'"') {
        ++quotes;
    }
    for (std::size_t i = quotes; i < after.size(); ++i) {
        require(is_white_space(after[i]), "only quotes, then white space, follow the path");
    }
    require(path.empty() || (path.front() != u'"' && path.back() != u'"'), "no quote is left at either end");
    // White space inside quotes may belong to the name, so a quote at the front lifts this check,
    // and one behind the path lifts the next.
    require(path.empty() || quoted_front || !is_white_space(path.front()), "unquoted white space is trimmed");
    require(path.empty() || quotes > 0 || !is_white_space(path.back()), "unquoted trailing white space is trimmed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first four bytes are the value's type, little-endian; the rest is its data.
    if (size < 4) {
        return 0;
    }
    // The bytes are widened to unsigned 32 bits before the shifts, so a high top byte cannot
    // overflow a signed int.
    const std::uint32_t type =
        data[0] | (std::uint32_t{data[1]} << 8U) | (std::uint32_t{data[2]} << 16U) | (std::uint32_t{data[3]} << 24U);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the registry's data is bytes
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data + 4), size - 4);
    const auto text = brenvik_hub::os::registry_value_text(type, bytes);
    const bool string_type = type == brenvik_hub::os::registry_string ||
                             type == brenvik_hub::os::registry_expand_string ||
                             type == brenvik_hub::os::registry_multi_string;
    // It works both ways: a string type must give text even when no data follows the four type
    // bytes, and any other type must give none.
    require(text.has_value() == string_type, "exactly the string types have text");
    if (text) {
        check_text(type, bytes, *text);
        check_path(*text);
    }
    return 0;
}
