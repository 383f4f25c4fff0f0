#pragma once

#include "core/result.hpp"

#include <filesystem>

namespace brenvik_hub {

class Hub;

// The unpacked extension: the folder `extension` in the resource folder, or else the folder
// `extension` in the build-time source folder (where the build puts the development extension),
// or else the folder two levels above the build-time source folder; each only when it holds a
// regular file manifest.json (links followed, a folder of that name does not count). The path
// is returned as resolved; only display_path rewrites it for the pages.
[[nodiscard]] Result<std::filesystem::path> resolve_extension_folder(Hub& hub);

// The `extension_path` command: display_path of the resolved folder.
[[nodiscard]] Result<std::string> extension_path(Hub& hub);

} // namespace brenvik_hub
