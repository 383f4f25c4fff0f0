#include "os/program_registry.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brenvik_hub::os {

InstallLayout install_layout() noexcept
{
    return InstallLayout::Linux;
}

namespace {

// A program on the search path: a regular file (links followed) that we may execute. Plain
// system calls on the text: a snapshot tries a hundred or so names, and building a path object
// for each cost more than the calls themselves.
bool is_runnable_file(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The search path's folders in order, each once: a PATH that names a folder twice (shell start-up
// files often add theirs again) would otherwise cost a failed lookup per name for the repeat.
// An empty or relative entry would mean the current folder: a browser is never looked for there.
std::vector<std::string_view> search_folders(std::string_view search_path)
{
    std::vector<std::string_view> folders;
    while (true) {
        const auto colon = search_path.find(':');
        const auto folder = search_path.substr(0, colon);
        if (folder.starts_with('/') && std::ranges::find(folders, folder) == folders.end()) {
            folders.push_back(folder);
        }
        if (colon == std::string_view::npos) {
            return folders;
        }
        search_path.remove_prefix(colon + 1);
    }
}

} // namespace

std::optional<std::filesystem::path> registered_program(std::span<const std::string_view> names,
                                                        const EnvironmentReader& environment)
{
    const auto search_path = environment ? environment("PATH") : std::nullopt;
    if (!search_path) {
        return std::nullopt;
    }
    const auto folders = search_folders(*search_path);
    std::string candidate;
    for (const auto name : names) {
        for (const auto folder : folders) {
            candidate.assign(folder);
            if (!candidate.ends_with('/')) {
                candidate += '/';
            }
            candidate += name;
            if (is_runnable_file(candidate)) {
                return std::filesystem::path(std::move(candidate));
            }
        }
    }
    return std::nullopt;
}

} // namespace brenvik_hub::os
