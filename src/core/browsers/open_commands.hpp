#pragma once

#include "core/result.hpp"

#include <string_view>

namespace brenvik_hub {

class Hub;

// Each starts one program with exactly one argument and waits for nothing; only a failure to
// create the process is an error.

// The browser on its own extensions page.
[[nodiscard]] Result<void> open_browser_extensions(Hub& hub, std::string_view id);

// The browser on the extension's listing in its add-on store; the store table is checked first.
[[nodiscard]] Result<void> open_store_listing(Hub& hub, std::string_view id);

// The unpacked extension folder in the desktop's file manager.
[[nodiscard]] Result<void> open_extension_folder(Hub& hub);

// The folder Downloads directly inside the user's profile folder (not tested for existence).
[[nodiscard]] Result<void> open_downloads_folder(Hub& hub);

} // namespace brenvik_hub
