#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brenvik_hub::os {

// Starting the hub at log-on. Errors carry the facility's own text.
class AutostartFacility {
public:
    AutostartFacility() = default;
    AutostartFacility(const AutostartFacility&) = delete;
    AutostartFacility& operator=(const AutostartFacility&) = delete;
    virtual ~AutostartFacility() = default;

    [[nodiscard]] virtual std::expected<void, std::string> enable() = 0;
    [[nodiscard]] virtual std::expected<void, std::string> disable() = 0;
    [[nodiscard]] virtual std::expected<bool, std::string> is_enabled() = 0;
    // Removes entries that start another copy of the hub; best effort and silent.
    virtual void remove_stale_entries() = 0;
};

struct AutostartSettings {
    std::string name;                   // the product name
    std::filesystem::path executable;   // the running executable
    std::vector<std::string> arguments; // ["--hidden"]
};

// The platform's facility (an XDG autostart entry on Linux, the Run key on Windows).
[[nodiscard]] std::unique_ptr<AutostartFacility> make_autostart(AutostartSettings settings);

} // namespace brenvik_hub::os
