/*
 * Reads the process environment through getenv; a variable set to empty text still counts as set.
 */
#include "os/environment.hpp"

#include <cstdlib>

namespace brenvik_hub::os {

std::optional<std::string> environment_variable(std::string_view name)
{
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace brenvik_hub::os
