#pragma once

#include <string_view>

// POSIX only: settings for the hub's own toolkit and web engine, kept from what it launches.
namespace brenvik_hub::os {

// Sets a variable for the hub and its web engine's processes (which inherit the hub's
// environment), unless the user has set it. The programs the hub starts (the companion, the
// browser or file manager it opens) get their environment without it, so a setting meant for
// the hub's own pages never reaches a browser. Call before other threads start.
void set_for_hub_only(std::string_view name, std::string_view value);

// Whether a variable was set by set_for_hub_only.
[[nodiscard]] bool is_hub_only(std::string_view name);

} // namespace brenvik_hub::os
