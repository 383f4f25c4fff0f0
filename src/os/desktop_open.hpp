#pragma once

#include "os/os_error.hpp"

#include <filesystem>
#include <string_view>

namespace brenvik_hub::os {

// The program that shows a folder in the desktop's file manager, as a full path: explorer.exe
// from the Windows folder, or the desktop's default opener (xdg-open) found on PATH. A program
// that cannot be found is the error "No such file or directory" (ENOENT / ERROR_FILE_NOT_FOUND).
[[nodiscard]] OsResult<std::filesystem::path> folder_opener();

// The environment variable that names the user's profile folder, the parent of Downloads
// ("USERPROFILE" on Windows, "HOME" elsewhere).
[[nodiscard]] std::string_view profile_variable() noexcept;

} // namespace brenvik_hub::os
