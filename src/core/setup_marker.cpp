#include "core/setup_marker.hpp"

#include "core/data_dir.hpp"
#include "core/shell.hpp"
#include "os/file.hpp"

#include <system_error>

namespace brenvik_hub {

bool is_first_run(Shell& shell)
{
    const auto folder = hub_data_dir(shell);
    if (!folder) {
        return false;
    }
    std::error_code error;
    // Any kind of entry counts; an error while testing counts as absent.
    const auto status = std::filesystem::symlink_status(*folder / setup_marker_name, error);
    return error || !std::filesystem::exists(status);
}

void mark_setup_complete(Shell& shell)
{
    const bool first_run = is_first_run(shell);
    if (const auto folder = hub_data_dir(shell)) {
        if (os::write_whole_file(*folder / setup_marker_name, setup_marker_content) && first_run) {
            shell.first_run_ended();
        }
    }
}

} // namespace brenvik_hub
