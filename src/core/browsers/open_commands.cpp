#include "core/browsers/open_commands.hpp"

#include "core/browsers/catalogue.hpp"
#include "core/browsers/detection.hpp"
#include "core/browsers/display_path.hpp"
#include "core/browsers/extension_folder.hpp"
#include "core/hub.hpp"
#include "core/texts/texts.hpp"
#include "os/desktop_open.hpp"
#include "os/process.hpp"

#include <string>

namespace brenvik_hub {

namespace {

std::string not_found(const BrowserEntry& entry)
{
    return std::string(entry.name) + " was not found on this PC.";
}

// Starts the file manager on folder; the lead-in goes before the system's error text.
// `failure`: the key of the message, whose {reason} is the system's.
Result<void> show_folder(const std::filesystem::path& folder, std::string_view failure)
{
    const auto opener = os::folder_opener();
    if (!opener) {
        return fail(texts::english(failure, {{"reason", opener.error().text()}}));
    }
    if (auto started = os::start_detached(*opener, path_text(folder)); !started) {
        return fail(texts::english(failure, {{"reason", started.error().text()}}));
    }
    return {};
}

} // namespace

Result<void> open_browser_extensions(Hub& hub, std::string_view id)
{
    const BrowserEntry* entry = browser_entry(id);
    if (entry == nullptr) {
        return fail(texts::english("core.unknown_browser"));
    }
    const auto executable = find_browser_executable(*entry, hub.config().browser_search);
    if (!executable) {
        return fail(not_found(*entry));
    }
    if (auto started = os::start_detached(*executable, entry->extensions_url); !started) {
        return fail(
            texts::english("core.open_browser", {{"browser", entry->name}, {"reason", started.error().text()}}));
    }
    return {};
}

Result<void> open_store_listing(Hub& hub, std::string_view id)
{
    const auto url = store_listing_url(id);
    const BrowserEntry* entry = browser_entry(id);
    if (!url || entry == nullptr) {
        return fail(texts::english("core.no_store_listing"));
    }
    const auto executable = find_browser_executable(*entry, hub.config().browser_search);
    if (!executable) {
        return fail(not_found(*entry));
    }
    // The listing opens in the browser it belongs to, never in the default browser.
    if (auto started = os::start_detached(*executable, *url); !started) {
        return fail(texts::english("core.open_store_listing", {{"reason", started.error().text()}}));
    }
    return {};
}

Result<void> open_extension_folder(Hub& hub)
{
    auto folder = resolve_extension_folder(hub);
    if (!folder) {
        return std::unexpected(std::move(folder.error()));
    }
    return show_folder(*folder, "core.open_extension_folder");
}

Result<void> open_downloads_folder(Hub& hub)
{
    const auto environment = hub.config().browser_search.environment_or_process();
    const auto profile = environment(os::profile_variable());
    // A relative value names no profile: the folder would be looked up from the current one.
    if (!profile || !path_from_utf8(*profile).is_absolute()) {
        return fail(texts::english("core.no_profile"));
    }
    return show_folder(path_from_utf8(*profile) / "Downloads", "core.open_downloads");
}

} // namespace brenvik_hub
