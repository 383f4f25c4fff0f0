/*
 * Decodes raw registry bytes into UTF-16 text and tidies program paths without calling the system.
 * registry_value_text checks the type, decodes, then trims, joins and repairs the text in that
 * order. registered_path_text takes text that is already decoded and narrows a view, copying only
 * the result. Neither keeps any state between calls.
 */
#include "os/registry_text.hpp"

#include <algorithm>

namespace brenvik_hub::os {

namespace {

bool is_high_surrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Replaces every unpaired surrogate, so the text converts to UTF-8 and paths alike.
void replace_unpaired_surrogates(std::u16string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A valid pair is stepped over whole; otherwise its low half would look unpaired on the
        // next round.
        if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            ++i;
        } else if (is_high_surrogate(text[i]) || is_low_surrogate(text[i])) {
            text[i] = u'\xFFFD';
        }
    }
}

// Unicode's White_Space characters; all of them lie in the Basic Multilingual Plane.
bool is_white_space(char16_t unit)
{
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 || unit == 0x1680 ||
           (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F ||
           unit == 0x3000;
}

} // namespace

std::optional<std::u16string> registry_value_text(std::uint32_t type, std::span<const std::byte> data)
{
    if (type != registry_string && type != registry_expand_string && type != registry_multi_string) {
        return std::nullopt;
    }
    std::u16string text(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Shifting makes the result independent of the host's byte order: bytes 0x41, 0x04 give
        // 0x0441.
        text[i] = static_cast<char16_t>(std::to_integer<unsigned>(data[2 * i]) |
                                        (std::to_integer<unsigned>(data[(2 * i) + 1]) << 8U));
    }
    // This must precede the line feed step, or terminators would become line feeds: a, NUL, b,
    // NUL, NUL ends as a, line feed, b.
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    if (type == registry_multi_string) {
        std::ranges::replace(text, u'\0', u'\n');
    }
    replace_unpaired_surrogates(text);
    return text;
}

std::u16string registered_path_text(std::u16string_view text)
{
    while (!text.empty() && is_white_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_white_space(text.back())) {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.front() == u'"') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == u'"') {
        text.remove_suffix(1);
    }
    return std::u16string(text);
}

} // namespace brenvik_hub::os
