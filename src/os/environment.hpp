#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik_hub::os {

// Reads one environment variable; no value when it is not set. Values are UTF-8 text.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

// The hub's own process environment (on Windows read as UTF-16 and converted, so profile folders
// with non-ASCII names survive).
[[nodiscard]] std::optional<std::string> environment_variable(std::string_view name);

} // namespace brenvik_hub::os
