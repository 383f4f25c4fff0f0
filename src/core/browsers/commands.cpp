#include "core/browsers/extension_folder.hpp"
#include "core/browsers/open_commands.hpp"
#include "core/browsers/snapshot.hpp"
#include "core/dispatcher.hpp"
#include "core/hub.hpp"
#include "core/identity.hpp"
#include "core/setup_marker.hpp"

namespace brenvik_hub {

namespace {

Reply null_or_message(const Result<void>& result)
{
    if (!result) {
        return std::unexpected(result.error().message);
    }
    return Json(nullptr);
}

} // namespace

void add_browser_setup_commands(CommandTable& table)
{
    table.push_back({"setup_snapshot", ArgumentKind::None,
                     [](Hub& hub, const CommandArguments&) -> Reply { return to_json(setup_snapshot(hub)); }});
    table.push_back(
        {"open_browser_extensions", ArgumentKind::IdString, [](Hub& hub, const CommandArguments& arguments) -> Reply {
             return null_or_message(open_browser_extensions(hub, arguments.id));
         }});
    table.push_back(
        {"open_store_listing", ArgumentKind::IdString, [](Hub& hub, const CommandArguments& arguments) -> Reply {
             return null_or_message(open_store_listing(hub, arguments.id));
         }});
    table.push_back({"open_extension_folder", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         return null_or_message(open_extension_folder(hub));
                     }});
    table.push_back({"finish_setup", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         mark_setup_complete(hub.shell());
                         // Hidden, not closed: open_extension_setup shows it again.
                         if (hub.shell().window_exists(window_label::setup)) {
                             hub.shell().hide_window(window_label::setup);
                         }
                         return Json(nullptr);
                     }});
    table.push_back({"extension_path", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         return reply_from(extension_path(hub), [](const std::string& path) { return Json(path); });
                     }});
    table.push_back({"open_downloads_folder", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         return null_or_message(open_downloads_folder(hub));
                     }});
}

} // namespace brenvik_hub
