#pragma once

#include "core/browsers/catalogue.hpp"
#include "core/browsers/search_places.hpp"
#include "core/json.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace brenvik_hub {

// The absolute path of the browser's program, or none: the install folders of this platform in
// order (the first regular file wins, links followed, a folder of that name does not count, an
// error counts as absent), then the platform's registration of installed programs. Detects
// afresh on every call and changes nothing.
[[nodiscard]] std::optional<std::filesystem::path> find_browser_executable(const BrowserEntry& entry,
                                                                           const SearchPlaces& places);

// One catalogue row as the setup page sees it.
struct BrowserInfo {
    std::string id;
    std::string name;
    std::string family;
    bool installed = false;
    std::optional<std::string> path; // display form; none exactly when not installed
    std::string extensions_url;
    bool store_ready = false;

    bool operator==(const BrowserInfo&) const = default;
};

// Detects the row once and looks up its store listing once.
[[nodiscard]] BrowserInfo browser_info(const BrowserEntry& entry, const SearchPlaces& places);

// {"id", "name", "family", "installed", "path", "extensionsUrl", "storeReady"} in that order.
[[nodiscard]] Json to_json(const BrowserInfo& info);

} // namespace brenvik_hub
