#pragma once

#include "core/browsers/detection.hpp"
#include "core/companion/status.hpp"
#include "core/json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace brenvik_hub {

class Hub;

// What the companion's health report says about the browser extension.
struct ExtensionConnection {
    bool connected = false;
    std::optional<std::string> version; // none when absent, not a string, or empty

    bool operator==(const ExtensionConnection&) const = default;
};

// Reads the "extension" object of a health body; anything unexpected reads as not connected.
[[nodiscard]] ExtensionConnection extension_connection(const std::optional<Json>& health);

// The setup page's model, built afresh on every call.
struct SetupSnapshot {
    std::vector<BrowserInfo> browsers; // the six catalogue rows in order
    std::string extension_path;        // display form; empty when the folder cannot be resolved
    ExtensionConnection extension;
    CompanionStatus companion;
    bool first_run = false;
};

// Never fails: every part that cannot be determined has its stated default.
[[nodiscard]] SetupSnapshot setup_snapshot(Hub& hub);

// {"browsers", "extensionPath", "extensionConnected", "extensionVersion", "companion",
// "firstRun"} in that order.
[[nodiscard]] Json to_json(const SetupSnapshot& snapshot);

} // namespace brenvik_hub
