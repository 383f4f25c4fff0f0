#include "core/data_dir.hpp"

#include "core/shell.hpp"
#include "os/os_error.hpp"

#include <system_error>

namespace brenvik_hub {

Result<std::filesystem::path> hub_data_dir(Shell& shell)
{
    auto folder = shell.app_data_dir();
    if (!folder) {
        return fail("Could not resolve the hub data folder: " + folder.error().message);
    }
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    // create_directories reports an existing non-folder as success on some libraries.
    if (!error && !std::filesystem::is_directory(*folder, error) && !error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        return fail("Could not create the hub data folder: " + os::OsError{error.value()}.text());
    }
    return *folder;
}

} // namespace brenvik_hub
