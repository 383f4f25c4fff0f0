#include "os/win32/command_line.hpp"

namespace brenvik_hub::os::win32 {

void append_quoted_argument(std::wstring& command_line, std::wstring_view argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        command_line.append(argument);
        return;
    }
    command_line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows: then each one is doubled and the
        // quote itself is escaped.
        const std::size_t count = unit == L'"' ? backslashes * 2 + 1 : backslashes;
        command_line.append(count, L'\\');
        command_line.push_back(unit);
        backslashes = 0;
    }
    // Trailing backslashes precede the closing quote, so they are doubled too.
    command_line.append(backslashes * 2, L'\\');
    command_line.push_back(L'"');
}

std::wstring build_command_line(const std::filesystem::path& program, std::span<const std::wstring> arguments)
{
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    for (const auto& argument : arguments) {
        command_line.push_back(L' ');
        append_quoted_argument(command_line, argument);
    }
    return command_line;
}

} // namespace brenvik_hub::os::win32
