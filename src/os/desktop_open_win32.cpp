#include "os/desktop_open.hpp"

#include "os/win32/launch.hpp"

#include <system_error>

namespace brenvik_hub::os {

OsResult<std::filesystem::path> folder_opener()
{
    // Always the Windows folder's own Explorer, whatever the search path says.
    auto folder = win32::windows_folder();
    if (!folder) {
        return std::unexpected(folder.error());
    }
    auto explorer = *folder / L"explorer.exe";
    std::error_code error;
    if (!std::filesystem::is_regular_file(explorer, error)) {
        return std::unexpected(OsError{ERROR_FILE_NOT_FOUND});
    }
    return explorer;
}

std::string_view profile_variable() noexcept
{
    return "USERPROFILE";
}

} // namespace brenvik_hub::os
