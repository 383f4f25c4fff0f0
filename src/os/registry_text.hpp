#pragma once

// The text rules of registry values, apart from the registry itself: portable, so that they are
// also tested and fuzzed off Windows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenvik_hub::os {

// The registry's value types whose data is text (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ).
inline constexpr std::uint32_t registry_string = 1;
inline constexpr std::uint32_t registry_expand_string = 2;
inline constexpr std::uint32_t registry_multi_string = 7;

// The text of a value of a string type, its data being little-endian UTF-16; no value for any
// other type. An odd last byte is half a unit and dropped, trailing NULs are removed, an
// expandable string stays unexpanded, the separators of a multi-string become line feeds, and
// unpaired surrogates become U+FFFD.
[[nodiscard]] std::optional<std::u16string> registry_value_text(std::uint32_t type, std::span<const std::byte> data);

// A registered program path's text as a file name: Unicode white space trimmed from both ends,
// then every leading and trailing double quote stripped (white space is not trimmed again).
// Arguments after a quoted path stay, so such a value names no file.
[[nodiscard]] std::u16string registered_path_text(std::u16string_view text);

} // namespace brenvik_hub::os
