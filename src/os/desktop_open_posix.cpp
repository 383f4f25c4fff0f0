#include "os/desktop_open.hpp"

#include "os/process.hpp"

#include <cerrno>

namespace brenvik_hub::os {

OsResult<std::filesystem::path> folder_opener()
{
    auto opener = find_program("xdg-open");
    // find_program hands back the bare name when PATH has no such program; starting that would
    // look in the current folder.
    if (!opener.is_absolute()) {
        return std::unexpected(OsError{ENOENT});
    }
    return opener;
}

std::string_view profile_variable() noexcept
{
    return "HOME";
}

} // namespace brenvik_hub::os
