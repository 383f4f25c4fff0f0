#pragma once

#include "os/environment.hpp"

#include <filesystem>

namespace brenvik_hub {

// Where browser detection and the folder commands look. The defaults read the hub's own process
// environment and the real file system; tests point both at temporary folders.
struct SearchPlaces {
    // The file system's root, under which the fixed install folders of the Linux table lie.
    std::filesystem::path root{"/"};
    // Empty: the process's own environment.
    os::EnvironmentReader environment;

    // The environment to read: the given reader or the process's own.
    [[nodiscard]] os::EnvironmentReader environment_or_process() const
    {
        if (environment) {
            return environment;
        }
        return [](std::string_view name) { return os::environment_variable(name); };
    }
};

} // namespace brenvik_hub
