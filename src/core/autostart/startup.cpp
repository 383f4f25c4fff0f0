#include "core/autostart/startup.hpp"

#include "core/data_dir.hpp"
#include "core/hub.hpp"

#include <system_error>

namespace brenvik_hub {

void autostart_at_startup(Hub& hub)
{
    hub.autostart().remove_stale_entries();
    if (const auto folder = hub_data_dir(hub.shell())) {
        std::error_code error;
        // A file or a folder of that name counts.
        if (std::filesystem::exists(std::filesystem::symlink_status(*folder / autostart_marker_name, error))) {
            return;
        }
    }
    (void)hub.autostart().enable();
}

} // namespace brenvik_hub
