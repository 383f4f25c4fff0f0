#include "core/autostart/startup.hpp"

#include "core/data_dir.hpp"
#include "core/hub.hpp"
#include "core/identity.hpp"
#include "os/process.hpp"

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

std::unique_ptr<os::AutostartFacility> autostart_for_this_program(std::vector<std::string> arguments)
{
    auto executable = os::current_executable();
    return os::make_autostart(os::AutostartSettings{
        std::string(identity::product_name), executable ? *executable : std::filesystem::path(), std::move(arguments)});
}

} // namespace brenvik_hub
