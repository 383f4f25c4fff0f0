#pragma once

#include <array>
#include <string_view>

namespace brenvik_hub {

// Who the hub is; the version block, the desktop entry and the autostart entry use these.
namespace identity {
inline constexpr std::string_view product_name = "Corvane Stable";
inline constexpr std::string_view version = "4.1.1";
inline constexpr std::string_view identifier = "com.corvane.stable";
inline constexpr std::string_view description = "Local companion for the Corvane extension";
inline constexpr std::string_view publisher = "Corvane";
inline constexpr std::string_view executable_name = "brenvik-hub";
} // namespace identity

namespace window_label {
inline constexpr std::string_view toast = "toast";
inline constexpr std::string_view tray_menu = "tray-menu";
inline constexpr std::string_view setup = "setup";
} // namespace window_label

// The three windows the shell creates hidden at start-up; none is created later. All are
// transparent, frameless, shadowless and not resizable.
struct WindowConfig {
    std::string_view label;
    std::string_view page;
    std::string_view title; // in English; the shells show texts::window_title(label)
    int width = 0;          // logical pixels
    int height = 0;
    bool centred = false;
    bool focused_when_created = false;
    bool always_on_top = false;
    bool in_taskbar = false;
};

inline constexpr std::array<WindowConfig, 3> windows{{
    {window_label::toast, "toast.html", "Download started", 340, 84, false, false, true, false},
    {window_label::tray_menu, "tray-menu.html", "Corvane", 292, 260, false, true, true, false},
    {window_label::setup, "setup.html", "Corvane \u2014 Browser setup", 500, 716, true, true, false, true},
}};

// Start at log-on passes this; it keeps the setup window closed at that start.
inline constexpr std::string_view hidden_argument = "--hidden";

} // namespace brenvik_hub
