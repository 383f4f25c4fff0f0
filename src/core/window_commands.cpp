#include "core/dispatcher.hpp"
#include "core/hub.hpp"
#include "core/identity.hpp"
#include "core/setup_window.hpp"
#include "core/toast.hpp"

namespace brenvik_hub {

void add_window_commands(CommandTable& table)
{
    table.push_back({"open_extension_setup", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         show_setup_window(hub.shell());
                         return Json(nullptr);
                     }});
    table.push_back({"hide_tray_menu", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         if (hub.shell().window_exists(window_label::tray_menu)) {
                             hub.shell().hide_window(window_label::tray_menu);
                         }
                         hub.shell().give_focus_back_to_tray();
                         return Json(nullptr);
                     }});
    table.push_back({"toast_payload", ArgumentKind::None,
                     [](Hub& hub, const CommandArguments&) -> Reply { return to_json(toast_payload(hub)); }});
    table.push_back({"dismiss_toast", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         hide_toast(hub.shell());
                         return Json(nullptr);
                     }});
}

} // namespace brenvik_hub
