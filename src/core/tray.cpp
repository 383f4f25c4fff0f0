#include "core/tray.hpp"

#include "core/hub.hpp"
#include "core/identity.hpp"
#include "core/placement.hpp"
#include "core/toast.hpp"

#include <optional>
#include <utility>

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

namespace {

// Hides the toast, places the popup where place says (nowhere when it has no answer), shows and
// focuses it, then tells the page it opened.
template <class Place> void open_popup(Hub& hub, Place&& place)
{
    Shell& shell = hub.shell();
    const auto label = window_label::tray_menu;
    hide_toast(shell);

    if (const auto size = shell.outer_size(label)) {
        if (const std::optional<Point> top_left = std::forward<Place>(place)(shell, *size)) {
            shell.move_window(label, *top_left);
        }
    }
    shell.show_window(label);
    shell.focus_window(label);
    shell.emit("tray-menu-opened", Json(true));
}

} // namespace

void open_tray_popup(Hub& hub, double click_x, double click_y)
{
    open_popup(hub, [&](Shell& shell, Size size) -> std::optional<Point> {
        auto monitor = shell.monitor_at({truncate_to_i32(click_x), truncate_to_i32(click_y)});
        if (!monitor) {
            monitor = shell.primary_monitor();
        }
        if (!monitor) {
            return std::nullopt;
        }
        return tray_popup_position(click_x, click_y, size, *monitor);
    });
}

void open_tray_popup_in_corner(Hub& hub, const Rect& work_area)
{
    open_popup(hub, [&](Shell& shell, Size size) -> std::optional<Point> {
        const double scale = shell.primary_monitor().value_or(Monitor{}).scale;
        return corner_popup_position(size, work_area, scale);
    });
}

} // namespace brenvik_hub
