#include "shell/windows/user_languages.hpp"

#include "os/win32/text.hpp"

#include <windows.h>

#include <string_view>

namespace brenvik_hub::windows_shell {

std::vector<std::string> user_ui_languages()
{
    ULONG count = 0;
    ULONG size = 0;
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) == FALSE || size == 0) {
        return {};
    }
    // A list of names, each ended by a NUL, the list by a second one.
    std::wstring names(size, L'\0');
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size) == FALSE) {
        return {};
    }
    std::vector<std::string> languages;
    std::wstring_view rest(names.data(), size);
    while (!rest.empty() && rest.front() != L'\0') {
        const auto end = rest.find(L'\0');
        languages.push_back(os::win32::to_utf8(rest.substr(0, end)));
        rest.remove_prefix(end == std::wstring_view::npos ? rest.size() : end + 1);
    }
    return languages;
}

} // namespace brenvik_hub::windows_shell
