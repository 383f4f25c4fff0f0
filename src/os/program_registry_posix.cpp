#include "os/program_registry.hpp"

#include <string>
#include <system_error>
#include <unistd.h>

namespace brenvik_hub::os {

InstallLayout install_layout() noexcept
{
    return InstallLayout::Linux;
}

namespace {

// A program on the search path: a regular file (links followed) that we may execute.
bool is_runnable_file(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && !error && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::filesystem::path> registered_program(std::span<const std::string_view> names,
                                                        const EnvironmentReader& environment)
{
    const auto search_path = environment ? environment("PATH") : std::nullopt;
    if (!search_path) {
        return std::nullopt;
    }
    for (const auto name : names) {
        std::string_view rest = *search_path;
        while (true) {
            const auto colon = rest.find(':');
            const std::filesystem::path folder(rest.substr(0, colon));
            // An empty or relative entry would mean the current folder: a browser is never
            // looked for there.
            if (folder.is_absolute()) {
                auto candidate = folder / name;
                if (is_runnable_file(candidate)) {
                    return candidate;
                }
            }
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }
    return std::nullopt;
}

} // namespace brenvik_hub::os
