#include "core/tray.hpp"

#include "core/hub.hpp"
#include "core/identity.hpp"
#include "core/placement.hpp"
#include "core/toast.hpp"

namespace brenvik_hub {

void handle_tray_event(Hub& hub, const TrayEvent& event)
{
    const bool released_click = event.kind == TrayEventKind::Click && event.state == ButtonState::Up &&
                                (event.button == MouseButton::Left || event.button == MouseButton::Right);
    Shell& shell = hub.shell();
    const auto label = window_label::tray_menu;
    if (!released_click || !shell.window_exists(label)) {
        return;
    }
    if (shell.is_visible(label).value_or(false)) {
        shell.hide_window(label);
        return;
    }
    open_tray_popup(hub, event.x, event.y);
}

void open_tray_popup(Hub& hub, double click_x, double click_y)
{
    Shell& shell = hub.shell();
    const auto label = window_label::tray_menu;
    hide_toast(shell);

    if (const auto size = shell.outer_size(label)) {
        auto monitor = shell.monitor_at({truncate_to_i32(click_x), truncate_to_i32(click_y)});
        if (!monitor) {
            monitor = shell.primary_monitor();
        }
        if (monitor) {
            shell.move_window(label, tray_popup_position(click_x, click_y, *size, *monitor));
        }
    }
    shell.show_window(label);
    shell.focus_window(label);
    shell.emit("tray-menu-opened", Json(true));
}

} // namespace brenvik_hub
