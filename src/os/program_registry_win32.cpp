#include "os/program_registry.hpp"

#include "os/registry_text.hpp"
#include "os/win32/app_paths.hpp"
#include "os/win32/registry.hpp"
#include "os/win32/text.hpp"

#include <algorithm>
#include <system_error>

namespace brenvik_hub::os {

namespace win32 {

namespace {

// A relative text would be resolved against the hub's current folder; a registration always
// names a full path.
bool is_absolute_file(const std::filesystem::path& path)
{
    std::error_code error;
    return path.is_absolute() && std::filesystem::is_regular_file(path, error) && !error;
}

} // namespace

std::wstring registered_path_text(std::wstring_view text)
{
    const std::u16string cleaned = os::registered_path_text(std::u16string(text.begin(), text.end()));
    return std::wstring(cleaned.begin(), cleaned.end());
}

std::optional<std::filesystem::path> find_registered_program(std::span<const AppPathsLocation> locations,
                                                             std::wstring_view executable)
{
    for (const auto& location : locations) {
        // Each key is closed before the next one is opened.
        const std::wstring path = std::wstring(location.key) + L"\\" + std::wstring(executable);
        auto key = open_key(location.root, path, KEY_READ);
        if (!key) {
            continue;
        }
        const auto value = read_value(key->get(), L"").value_or(std::nullopt);
        if (!value) {
            continue;
        }
        // Expandable strings are taken as stored: a path naming %ProgramFiles% names no file.
        const auto text = value_text(*value);
        if (!text) {
            continue;
        }
        std::filesystem::path candidate(registered_path_text(*text));
        if (is_absolute_file(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace win32

InstallLayout install_layout() noexcept
{
    return InstallLayout::Windows;
}

std::optional<std::filesystem::path> registered_program(std::span<const std::string_view> names,
                                                        const EnvironmentReader& /*environment*/)
{
    const auto locations = win32::app_paths_locations();
    for (const auto name : names) {
        if (auto found = win32::find_registered_program(locations, win32::to_wide(name))) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace brenvik_hub::os
