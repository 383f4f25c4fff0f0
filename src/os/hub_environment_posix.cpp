#include "os/hub_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace brenvik_hub::os {

namespace {

// Written only before other threads start, read afterwards.
std::vector<std::string>& hub_only_names()
{
    static std::vector<std::string> names;
    return names;
}

} // namespace

void set_for_hub_only(std::string_view name, std::string_view value)
{
    const std::string key(name);
    if (std::getenv(key.c_str()) != nullptr) {
        return; // the user's own setting goes everywhere, as they set it
    }
    if (::setenv(key.c_str(), std::string(value).c_str(), 0) == 0) {
        hub_only_names().push_back(key);
    }
}

bool is_hub_only(std::string_view name)
{
    return std::ranges::find(hub_only_names(), name) != hub_only_names().end();
}

} // namespace brenvik_hub::os
