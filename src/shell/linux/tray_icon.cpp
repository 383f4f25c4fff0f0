#include "shell/linux/tray_icon.hpp"

#include "core/log/events.hpp"
#include "shell/linux/desktop_kind.hpp"
#include "shell/linux/monitors.hpp"
#include "shell/linux/tray_notice.hpp"

#include <iostream>
#include <optional>

namespace brenvik_hub::linux_shell {

namespace {

// How long a system tray may take to dock the fallback icon before we say there is none.
constexpr guint presence_patience_ms = 3000;

} // namespace

TrayIcon::TrayIcon(std::vector<GObjectPtr<GdkPixbuf>> icons, TrayHandler clicks, TrayMenuParts menu,
                   std::filesystem::path data_folder, NoticeGate notice_gate, LogSink log)
    : m_icons(std::move(icons)), m_clicks(std::move(clicks)), m_data_folder(std::move(data_folder)),
      m_notice_gate(std::move(notice_gate)), m_log(std::move(log))
{
    const auto forward = [this](const TrayEvent& event) {
        if (m_clicks) {
            m_clicks(event);
        }
    };
    // Every item carries the menu. Hosts that call Activate on a left click go on doing so, as
    // ItemIsMenu is false; hosts that open an item's menu on a click (GNOME's AppIndicator
    // extension) find the popup's controls there, so the hub never has to tell hosts apart.
    m_item = StatusNotifierItem::create(
        m_icons, forward,
        [this](bool registered) {
            report(registered ? log_event::tray_registered_again()
                              : log_event::tray_fallback("the StatusNotifierWatcher went away"));
            use_fallback(!registered);
        },
        TrayMenu::object_path,
        [this](const std::string& message) { report(log_event::tray_not_registered_again(message)); });
    if (m_item) {
        // Served before any host hears of the item.
        m_menu = std::make_unique<TrayMenu>(menu.ui, std::move(menu.commands), [this] { click_at_pointer(); });
    }
    if (m_item && m_item->register_now()) {
        return;
    }
    report(log_event::tray_fallback(m_item ? "no StatusNotifierWatcher answers"
                                           : "no StatusNotifierItem on the session bus"));
    use_fallback(true);
}

void TrayIcon::report(const std::string& event) const
{
    if (m_log) {
        m_log(event);
    }
}

TrayIcon::~TrayIcon()
{
    if (m_presence_check != 0) {
        g_source_remove(m_presence_check);
    }
}

void TrayIcon::describe(const std::string& description)
{
    if (m_item) {
        m_item->set_description(description);
    }
}

bool TrayIcon::shown() const
{
    return (m_item && m_item->registered()) || (m_fallback && m_fallback->embedded());
}

void TrayIcon::click_at_pointer()
{
    // The menu's activation carries no point. On X11 the pointer is still where the user chose
    // the entry, beside the icon. Through XWayland it is not known: the host's menu is no X
    // window, so the X server still holds wherever the pointer last crossed one of its windows
    // (the popup then opened in the middle of the screen on GNOME). There the work area's
    // corner on the panels' side stands in: below the top bar's icons on GNOME, above a
    // taskbar at the bottom.
    Point at{};
    if (const std::optional<Point> pointer = through_xwayland() ? std::nullopt : pointer_position()) {
        at = *pointer;
    } else if (const std::optional<Point> corner = primary_panel_corner()) {
        at = *corner;
    }
    if (m_clicks) {
        m_clicks(TrayEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Up, static_cast<double>(at.x),
                           static_cast<double>(at.y)});
    }
}

void TrayIcon::use_fallback(bool use)
{
    // The fallback is hidden rather than destroyed, so it can be shown again if the registration
    // is lost.
    if (!use) {
        if (m_fallback) {
            m_fallback->set_visible(false);
        }
        return;
    }
    if (!m_fallback) {
        m_fallback = std::make_unique<XEmbedTrayIcon>(m_icons, [this](const TrayEvent& event) {
            if (m_clicks) {
                m_clicks(event);
            }
        });
    } else {
        m_fallback->set_visible(true);
    }
    // One pending check is enough, even if registration flips several times within the wait.
    if (m_presence_check == 0) {
        m_presence_check = g_timeout_add(presence_patience_ms, &TrayIcon::check_presence, this);
    }
}

gboolean TrayIcon::check_presence(gpointer self_pointer)
{
    auto* self = static_cast<TrayIcon*>(self_pointer);
    self->m_presence_check = 0;
    if (!self->shown()) {
        std::cerr << "brenvik-hub: no notification area (no StatusNotifierWatcher and no system tray); "
                     "the tray icon is not shown. The hub keeps running and a second launch opens its popup.\n";
        self->report(log_event::tray_failed("no StatusNotifierWatcher and no system tray show it; a second launch "
                                            "opens the popup"));
        auto tell = [folder = self->m_data_folder] { tell_once_there_is_no_tray(folder); };
        if (self->m_notice_gate) {
            self->m_notice_gate(std::move(tell));
        } else {
            tell();
        }
    }
    return G_SOURCE_REMOVE;
}

} // namespace brenvik_hub::linux_shell
