#pragma once

#include <string_view>

namespace brenvik_hub {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

} // namespace brenvik_hub
