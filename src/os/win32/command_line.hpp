#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace brenvik_hub::os::win32 {

// Appends one argument quoted so that the C runtime and CommandLineToArgvW read it back as
// exactly that one argument: blanks, tabs, quotes, trailing backslashes and the empty text.
void append_quoted_argument(std::wstring& command_line, std::wstring_view argument);

// "program" arg1 arg2 ... The program is always quoted; a path cannot hold a quote, and the
// first word is read without backslash escapes.
[[nodiscard]] std::wstring build_command_line(const std::filesystem::path& program,
                                              std::span<const std::wstring> arguments);

} // namespace brenvik_hub::os::win32
