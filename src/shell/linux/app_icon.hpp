#pragma once

#include "shell/linux/glib_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

namespace brenvik_hub::linux_shell {

// The application icon at every size the build renders from icons/brenvik-hub.svg, smallest
// first; empty when the images are missing from the executable's resources.
[[nodiscard]] std::vector<GObjectPtr<GdkPixbuf>> application_icons();

// The icon list as GTK takes it for the windows' default icon.
void use_as_default_window_icon(const std::vector<GObjectPtr<GdkPixbuf>>& icons);

} // namespace brenvik_hub::linux_shell
