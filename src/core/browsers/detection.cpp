#include "core/browsers/detection.hpp"

#include "core/browsers/display_path.hpp"
#include "core/browsers/install_locations.hpp"
#include "os/program_registry.hpp"

#include <array>
#include <system_error>

namespace brenvik_hub {

namespace {

bool is_file(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && !error;
}

} // namespace

std::optional<std::filesystem::path> find_browser_executable(const BrowserEntry& entry, const SearchPlaces& places)
{
    const auto environment = places.environment_or_process();
    if (os::install_layout() == os::InstallLayout::Windows) {
        for (const auto& candidate : windows_install_candidates(entry.id, environment)) {
            auto path = path_from_utf8(candidate);
            if (is_file(path)) {
                return path;
            }
        }
        const std::array<std::string_view, 1> names{entry.executable};
        return os::registered_program(names, environment);
    }
    for (auto& candidate : linux_install_candidates(entry.id, environment, places.root)) {
        if (is_file(candidate)) {
            return std::move(candidate);
        }
    }
    return os::registered_program(linux_program_names(entry.id), environment);
}

BrowserInfo browser_info(const BrowserEntry& entry, const SearchPlaces& places)
{
    const auto executable = find_browser_executable(entry, places);
    const auto listing = store_listing_url(entry.id);
    BrowserInfo info;
    info.id = entry.id;
    info.name = entry.name;
    info.family = entry.family;
    info.installed = executable.has_value();
    if (executable) {
        info.path = display_path(*executable);
    }
    info.extensions_url = entry.extensions_url;
    info.store_ready = listing.has_value() && !listing->empty();
    return info;
}

Json to_json(const BrowserInfo& info)
{
    Json json = Json::object();
    json["id"] = info.id;
    json["name"] = info.name;
    json["family"] = info.family;
    json["installed"] = info.installed;
    json["path"] = info.path ? Json(*info.path) : Json(nullptr);
    json["extensionsUrl"] = info.extensions_url;
    json["storeReady"] = info.store_ready;
    return json;
}

} // namespace brenvik_hub
