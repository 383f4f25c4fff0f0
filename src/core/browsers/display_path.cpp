#include "core/browsers/display_path.hpp"

#include <cstdint>
#include <type_traits>

namespace brenvik_hub {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// UTF-16 (Windows paths) to UTF-8; an unpaired surrogate becomes U+FFFD.
template <class Unit> std::string utf16_to_utf8(std::basic_string_view<Unit> units)
{
    std::string out;
    out.reserve(units.size());
    const auto append_utf8 = [&out](std::uint32_t code_point) {
        if (code_point < 0x80) {
            out += static_cast<char>(code_point);
        } else if (code_point < 0x800) {
            out += static_cast<char>(0xC0 | (code_point >> 6));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else if (code_point < 0x10000) {
            out += static_cast<char>(0xE0 | (code_point >> 12));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code_point >> 18));
            out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        }
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto unit = static_cast<std::uint32_t>(units[i]) & 0xFFFF;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
            const auto next = static_cast<std::uint32_t>(units[i + 1]) & 0xFFFF;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += replacement;
        } else {
            append_utf8(unit);
        }
    }
    return out;
}

// Length of the valid UTF-8 sequence at the start of bytes, or 0 when it is not one.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t& invalid_prefix)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    invalid_prefix = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool in_range = i < bytes.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
        if (!in_range) {
            invalid_prefix = i; // the lead and the continuation bytes that fitted: one replacement
            return 0;
        }
    }
    return length;
}

} // namespace

std::string valid_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t invalid_prefix = 1;
        const std::size_t length = valid_sequence_length(bytes, invalid_prefix);
        if (length == 0) {
            out += replacement;
            bytes.remove_prefix(invalid_prefix);
        } else {
            out += bytes.substr(0, length);
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& path)
{
    // Generic, so that only the branch for this platform's path units is compiled.
    return [](const auto& native) -> std::string {
        using Unit = typename std::remove_cvref_t<decltype(native)>::value_type;
        if constexpr (std::is_same_v<Unit, char>) {
            return native;
        } else {
            return utf16_to_utf8(std::basic_string_view<Unit>(native));
        }
    }(path.native());
}

std::string display_path(const std::filesystem::path& path)
{
    std::string text = valid_utf8(path_text(path));
    if (text.starts_with(R"(\\?\)")) {
        text.erase(0, 4);
    }
    return text;
}

std::filesystem::path path_from_utf8(std::string_view text)
{
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
        return std::filesystem::path(text);
    } else {
        // The conversion to UTF-16 throws on invalid UTF-8.
        const std::string valid = valid_utf8(text);
        std::u8string units(valid.size(), u8'\0');
        for (std::size_t i = 0; i < valid.size(); ++i) {
            units[i] = static_cast<char8_t>(valid[i]);
        }
        return std::filesystem::path(units);
    }
}

} // namespace brenvik_hub
