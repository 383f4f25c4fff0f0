#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brenvik_hub {

// A path as the pages show it: valid UTF-8 (anything the platform's path encoding cannot
// express as text becomes U+FFFD) with a leading "\\?\" removed; nothing else is rewritten.
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

// The path itself as text for another program: its bytes where paths are bytes, UTF-8 where
// they are UTF-16 (nothing is removed or replaced that a valid path holds).
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// Text with every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid part).
[[nodiscard]] std::string valid_utf8(std::string_view bytes);

// A path from UTF-8 text, on every platform (a plain std::string would be taken in the
// Windows code page).
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);

} // namespace brenvik_hub
