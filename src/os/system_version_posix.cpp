#include "os/system_version.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <string_view>

namespace brenvik_hub::os {

namespace {

// PRETTY_NAME from os-release, its quotes removed.
std::string distribution_name()
{
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream release(file);
        std::string line;
        while (std::getline(release, line)) {
            constexpr std::string_view key = "PRETTY_NAME=";
            if (!line.starts_with(key)) {
                continue;
            }
            std::string value = line.substr(key.size());
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return {};
}

} // namespace

std::string system_description()
{
    std::string text = distribution_name();
    utsname names{};
    if (::uname(&names) == 0) {
        if (!text.empty()) {
            text += ", ";
        }
        text += std::string(names.sysname) + " " + names.release + " " + names.machine;
    }
    return text;
}

} // namespace brenvik_hub::os
