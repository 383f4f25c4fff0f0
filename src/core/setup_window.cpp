#include "core/setup_window.hpp"

#include "core/identity.hpp"
#include "core/json.hpp"
#include "core/shell.hpp"

namespace brenvik_hub {

void show_setup_window(Shell& shell)
{
    if (shell.window_exists(window_label::tray_menu)) {
        shell.hide_window(window_label::tray_menu);
    }
    const auto label = window_label::setup;
    if (!shell.window_exists(label)) {
        return;
    }
    // Centred on every showing, so it comes back in the middle even after the user moved it.
    shell.center_window(label);
    shell.show_window(label);
    shell.focus_window(label);
    // Showing does not reload the page; this asks it for a fresh snapshot, so a browser installed
    // while the window was closed is listed at once.
    shell.emit("setup-opened", Json(true));
}

} // namespace brenvik_hub
