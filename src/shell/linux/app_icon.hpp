#pragma once

#include "shell/linux/glib_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <string_view>
#include <vector>

namespace brenvik_hub::linux_shell {

// The application icon at every size the build renders from icons/brenvik-hub.svg, smallest
// first; empty when the images are missing from the executable's resources.
[[nodiscard]] std::vector<GObjectPtr<GdkPixbuf>> application_icons();

// The tray's images, smallest first: the application icon with a thin edge in the darkest brand
// colour, rendered from the same SVG; empty when they are missing from the resources.
[[nodiscard]] std::vector<GObjectPtr<GdkPixbuf>> tray_icons();

// The tray images' name in the hicolor theme, where the hub's package installs them.
inline constexpr std::string_view tray_icon_name = "com.corvane.stable-tray";

// The icon list as GTK takes it for the windows' default icon, up to 128 px.
void use_as_default_window_icon(const std::vector<GObjectPtr<GdkPixbuf>>& icons);

// Whether an icon named `name` is installed in the hicolor theme (any size, PNG or SVG) under one
// of the base folders: the theme every icon theme falls back to, where the hub's package puts
// its icon. Asking GTK's icon theme instead loads the theme and GTK's own built-in icons, about
// 1.8 MiB that the hub would keep for one answer at start.
[[nodiscard]] bool hicolor_has_icon(const std::vector<std::filesystem::path>& icon_folders, std::string_view name);

// The icon base folders in lookup order: ~/.icons, then "icons" in the XDG data folders.
[[nodiscard]] std::vector<std::filesystem::path> icon_base_folders();

} // namespace brenvik_hub::linux_shell
