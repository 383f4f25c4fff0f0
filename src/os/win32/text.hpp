#pragma once

#include <string>
#include <string_view>

namespace brenvik_hub::os::win32 {

// UTF-8 to UTF-16; invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::wstring to_wide(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string to_utf8(std::wstring_view text);

// Lower case by the invariant locale's rules (locale-independent, non-ASCII letters included).
[[nodiscard]] std::wstring to_lower(std::wstring_view text);

} // namespace brenvik_hub::os::win32
