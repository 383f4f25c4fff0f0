#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace brenvik_hub::content {

// One file of the built-in content, brotli-compressed; the generated table is sorted by key.
struct TableEntry {
    std::string_view key;
    const unsigned char* data;
    std::size_t size;
    std::size_t plain_size;
};

[[nodiscard]] std::span<const TableEntry> entries();

} // namespace brenvik_hub::content
