/*
 * Resolves the hub's folders, from the running executable's path for its own files and from GLib's
 * XDG lookups for per-user data and caches; it only builds paths and creates none of them.
 */
#include "shell/linux/paths.hpp"

#include "core/identity.hpp"
#include "os/process.hpp"

#include <glib.h>

namespace brenvik_hub::linux_shell {

Result<std::filesystem::path> executable_dir()
{
    auto executable = os::current_executable();
    if (!executable) {
        return fail(executable.error().text());
    }
    return executable->parent_path();
}

Result<std::filesystem::path> page_modules_dir()
{
    auto folder = executable_dir();
    if (!folder) {
        return folder;
    }
    return *folder / "page-modules";
}

Result<std::filesystem::path> user_data_dir()
{
    // GLib applies the XDG rules: an unset or relative XDG_DATA_HOME means ~/.local/share.
    const std::filesystem::path base = g_get_user_data_dir();
    // A relative base would resolve against the working folder, so data would land wherever the
    // hub was started.
    if (base.empty() || !base.is_absolute()) {
        return fail("no per-user data folder is known");
    }
    return base / identity::identifier;
}

std::filesystem::path user_cache_dir()
{
    return std::filesystem::path(g_get_user_cache_dir()) / identity::identifier;
}

} // namespace brenvik_hub::linux_shell
