#include "core/autostart/startup.hpp"
#include "core/data_dir.hpp"
#include "core/dispatcher.hpp"
#include "core/hub.hpp"
#include "core/texts/texts.hpp"
#include "os/file.hpp"

#include <string>
#include <system_error>

namespace brenvik_hub {

namespace {

Reply autostart_enabled(Hub& hub)
{
    auto enabled = hub.autostart().is_enabled();
    if (!enabled) {
        return std::unexpected(texts::english("core.autostart_read", {{"reason", enabled.error()}}));
    }
    return Json(*enabled);
}

// The entry first, then the marker that keeps the next start from re-enabling; the answer is the
// facility's own reading afterwards. Without the data folder the marker cannot follow the entry,
// so the entry's change is undone: the command's failure then leaves what was stored before,
// which the switch goes back to.
Reply set_autostart(Hub& hub, bool enabled)
{
    auto& facility = hub.autostart();
    const auto before = facility.is_enabled();
    auto changed = enabled ? facility.enable() : facility.disable();
    if (!changed) {
        return std::unexpected(texts::english(enabled ? "core.autostart_enable" : "core.autostart_disable",
                                              {{"reason", changed.error()}}));
    }
    const auto folder = hub_data_dir(hub.shell());
    if (!folder) {
        if (before && *before != enabled) {
            (void)(*before ? facility.enable() : facility.disable());
        }
        return std::unexpected(folder.error().message);
    }
    const auto marker = *folder / autostart_marker_name;
    if (enabled) {
        std::error_code ignored;
        std::filesystem::remove(marker, ignored);
    } else {
        (void)os::write_whole_file(marker, autostart_marker_content);
    }
    return autostart_enabled(hub);
}

} // namespace

void add_autostart_commands(CommandTable& table)
{
    table.push_back({"autostart_enabled", ArgumentKind::None,
                     [](Hub& hub, const CommandArguments&) -> Reply { return autostart_enabled(hub); }});
    table.push_back(
        {"set_autostart", ArgumentKind::EnabledBoolean,
         [](Hub& hub, const CommandArguments& arguments) -> Reply { return set_autostart(hub, arguments.enabled); }});
}

} // namespace brenvik_hub
