#include "core/browsers/display_path.hpp"
#include "core/companion/launcher.hpp"
#include "core/companion/status.hpp"
#include "core/companion/stop.hpp"
#include "core/dispatcher.hpp"
#include "core/hub.hpp"

namespace brenvik_hub {

void add_companion_commands(CommandTable& table)
{
    table.push_back({"companion_status_command", ArgumentKind::None,
                     [](Hub& hub, const CommandArguments&) -> Reply { return to_json(companion_status(hub)); }});
    table.push_back({"start_companion", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         return reply_from(start_companion(hub),
                                           [](const CompanionStatus& status) { return to_json(status); });
                     }});
    table.push_back({"stop_companion", ArgumentKind::None,
                     [](Hub& hub, const CommandArguments&) -> Reply { return to_json(stop_companion(hub)); }});
    table.push_back({"log_path_command", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         return reply_from(companion_log_path(hub),
                                           [](const std::filesystem::path& path) { return Json(display_path(path)); });
                     }});
    table.push_back({"open_log", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         if (auto opened = open_log(hub); !opened) {
                             return std::unexpected(opened.error().message);
                         }
                         return Json(nullptr);
                     }});
}

} // namespace brenvik_hub
