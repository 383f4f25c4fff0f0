#pragma once

#include "os/os_error.hpp"
#include "os/win32/handle.hpp"

#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvik_hub::os::win32 {

struct StartedProcess {
    UniqueHandle process;
    UniqueHandle thread;
    DWORD id = 0;
};

struct ProcessLaunch {
    std::filesystem::path program; // a full path: nothing is searched
    std::wstring command_line;
    DWORD creation_flags = 0;
    // A complete environment block; none: the hub's own.
    std::optional<std::wstring> environment;
    std::filesystem::path working_folder; // empty: the hub's own
    // Standard input, output and error. When any is given, the three are handed to the child
    // and they are the only handles it inherits; none given: the child inherits nothing.
    std::array<HANDLE, 3> standard_handles{};
    // The hub's own standard handles are passed on where they can be; a launch given its own
    // handles fails when one of them cannot be handed over.
    bool standard_handles_required = true;
};

[[nodiscard]] OsResult<StartedProcess> create_process(const ProcessLaunch& launch);

// The hub's own standard input, output and error (null where it has none, as a GUI program).
[[nodiscard]] std::array<HANDLE, 3> own_standard_handles();

// The hub's environment with the given entries added, replacing entries whose names match
// without regard to case, as a block sorted by name the way the system keeps it.
[[nodiscard]] OsResult<std::wstring>
environment_with(const std::vector<std::pair<std::wstring, std::wstring>>& entries);

// The system folder (System32) and the Windows folder.
[[nodiscard]] OsResult<std::filesystem::path> system_folder();
[[nodiscard]] OsResult<std::filesystem::path> windows_folder();

} // namespace brenvik_hub::os::win32
