/*
 * Wraps errno in an OsError and formats its code through std::system_category, with the number
 * appended.
 */
#include "os/os_error.hpp"

#include <cerrno>
#include <system_error>

namespace brenvik_hub::os {

std::string OsError::text() const
{
    return std::system_category().message(static_cast<int>(code)) + " (os error " + std::to_string(code) + ")";
}

OsError last_os_error()
{
    return OsError{errno};
}

} // namespace brenvik_hub::os
