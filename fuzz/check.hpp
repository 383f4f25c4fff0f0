#pragma once

// What every fuzz target shares: its input as text, and a check that ends the run with a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace brenvik_hub::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) noexcept
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes viewed as characters
    return {reinterpret_cast<const char*>(data), size};
}

// A broken property is a finding: libFuzzer keeps the input that aborted.
inline void require(bool holds, const char* property) noexcept
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

} // namespace brenvik_hub::fuzz
