#include "shell/linux/tray_menu.hpp"

#include "core/texts/texts.hpp"

#include <libdbusmenu-glib/client.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace brenvik_hub::linux_shell {

namespace {

// While the menu shows, the state line is read again this often; so is a companion that is
// still starting, as the popup's page does.
constexpr guint follow_interval_ms = 1000;
// A host that never says "closed" leaves the reading on for this many rounds at most.
constexpr int follow_rounds = 60;

// What the menu says for each state of the companion (keys of the hub's texts), in the words of
// the popup's page.
struct StateLook {
    std::string_view state;
    std::string_view line;
    std::string_view action;
    const char* command; // none: the entry is shown disabled
};

constexpr std::array<StateLook, 5> looks{{
    {"running", "traymenu.state.running", "traymenu.stop", "stop_companion"},
    {"starting", "traymenu.state.starting", "traymenu.stop", "stop_companion"},
    {"external", "traymenu.state.external", "traymenu.stop", nullptr},
    {"error", "traymenu.state.error", "traymenu.start", "start_companion"},
    {"stopped", "traymenu.state.stopped", "traymenu.start", "start_companion"},
}};

std::string label(std::string_view key)
{
    return std::string(texts::text(key));
}

const StateLook& look_of(std::string_view state)
{
    for (const auto& look : looks) {
        if (look.state == state) {
            return look;
        }
    }
    return looks.back();
}

std::string state_of(const Reply& status)
{
    if (!status) {
        return "error";
    }
    if (status->is_object()) {
        const auto found = status->find("state");
        if (found != status->end() && found->is_string()) {
            return found->get<std::string>();
        }
    }
    return "stopped";
}

} // namespace

TrayMenu::TrayMenu(UiThread& ui, PageCallHandler commands, OpenPopup open_popup)
    : m_ui(ui), m_commands(std::move(commands)), m_open_popup(std::move(open_popup)),
      m_server(adopt(dbusmenu_server_new(object_path))), m_root(adopt(dbusmenu_menuitem_new()))
{
    add_entry(label("traymenu.open").c_str(), &TrayMenu::open_popup);
    m_status = add_entry(label("traymenu.checking").c_str(), nullptr);
    dbusmenu_menuitem_property_set_bool(m_status, DBUSMENU_MENUITEM_PROP_ENABLED, FALSE);
    m_start_stop = add_entry(label("traymenu.start").c_str(), &TrayMenu::start_or_stop);
    dbusmenu_menuitem_property_set_bool(m_start_stop, DBUSMENU_MENUITEM_PROP_ENABLED, FALSE);
    add_separator();
    add_entry(label("traymenu.downloads").c_str(), &TrayMenu::open_downloads);
    add_entry(label("traymenu.setup").c_str(), &TrayMenu::open_setup);
    m_autostart = add_entry(label("traymenu.autostart").c_str(), &TrayMenu::toggle_autostart);
    dbusmenu_menuitem_property_set(m_autostart, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
    dbusmenu_menuitem_property_set_int(m_autostart, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    add_separator();
    add_entry(label("traymenu.quit").c_str(), &TrayMenu::quit);

    g_signal_connect(m_root.get(), DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(&TrayMenu::on_about_to_show),
                     this);
    g_signal_connect(m_root.get(), DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(&TrayMenu::on_event), this);
    dbusmenu_server_set_root(m_server.get(), m_root.get());
    refresh();
}

TrayMenu::~TrayMenu()
{
    if (m_follow != 0) {
        g_source_remove(m_follow);
    }
    g_signal_handlers_disconnect_by_data(m_root.get(), this);
    for (GList* child = dbusmenu_menuitem_get_children(m_root.get()); child != nullptr; child = child->next) {
        g_signal_handlers_disconnect_by_data(child->data, this);
    }
}

DbusmenuMenuitem* TrayMenu::add_entry(const char* label, void (TrayMenu::*on_click)())
{
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label);
    if (on_click != nullptr) {
        // The handler finds its action by the item's data.
        auto* action = new Action{on_click};
        g_object_set_data_full(G_OBJECT(item), "brenvik-action", action,
                               [](gpointer data) { delete static_cast<Action*>(data); });
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&TrayMenu::on_activated), this);
    }
    // The parent holds the item from here on; the menu keeps only a pointer, valid while the root is.
    dbusmenu_menuitem_child_append(m_root.get(), item);
    g_object_unref(item);
    return item;
}

void TrayMenu::add_separator()
{
    auto item = adopt(dbusmenu_menuitem_new());
    dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    dbusmenu_menuitem_child_append(m_root.get(), item.get());
}

void TrayMenu::run(std::string name, Json arguments, Then then)
{
    m_workers.submit([this, alive = std::weak_ptr<TrayMenu*>(m_alive), name = std::move(name),
                      arguments = std::move(arguments), then] {
        std::optional<Reply> reply = m_commands ? m_commands(name, arguments) : std::nullopt;
        Reply answer = reply ? std::move(*reply) : Reply(std::unexpected("The hub does not know " + name + "."));
        m_ui.post([alive, answer = std::move(answer), then] {
            if (const auto menu = alive.lock()) {
                ((**menu).*then)(answer);
            }
        });
    });
}

void TrayMenu::refresh()
{
    // Overlapping reads are dropped, not queued: the one under way brings the news.
    if (m_refreshing) {
        return;
    }
    m_refreshing = true;
    run("companion_status_command", Json::object(), &TrayMenu::show_status);
    run("autostart_enabled", Json::object(), &TrayMenu::show_autostart);
}

void TrayMenu::show_status(const Reply& status)
{
    m_refreshing = false;
    m_state = state_of(status);
    const StateLook& look = look_of(m_state);
    dbusmenu_menuitem_property_set(m_status, DBUSMENU_MENUITEM_PROP_LABEL, label(look.line).c_str());
    dbusmenu_menuitem_property_set(m_start_stop, DBUSMENU_MENUITEM_PROP_LABEL, label(look.action).c_str());
    dbusmenu_menuitem_property_set_bool(m_start_stop, DBUSMENU_MENUITEM_PROP_ENABLED, look.command != nullptr);
    set_open(m_open);
}

void TrayMenu::show_autostart(const Reply& enabled)
{
    m_autostart_on = enabled && enabled->is_boolean() && enabled->get<bool>();
    dbusmenu_menuitem_property_set_int(m_autostart, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       m_autostart_on ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                      : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
}

void TrayMenu::open_popup()
{
    if (m_open_popup) {
        m_open_popup();
    }
}

void TrayMenu::start_or_stop()
{
    const StateLook& look = look_of(m_state);
    if (look.command == nullptr) {
        return;
    }
    // Disabled until the command answers with the new state.
    dbusmenu_menuitem_property_set_bool(m_start_stop, DBUSMENU_MENUITEM_PROP_ENABLED, FALSE);
    run(look.command, Json::object(), &TrayMenu::show_status);
}

void TrayMenu::open_downloads()
{
    run("open_downloads_folder", Json::object(), &TrayMenu::ignore);
}

void TrayMenu::open_setup()
{
    run("open_extension_setup", Json::object(), &TrayMenu::ignore);
}

void TrayMenu::toggle_autostart()
{
    run("set_autostart", Json{{"enabled", !m_autostart_on}}, &TrayMenu::read_autostart);
}

void TrayMenu::read_autostart(const Reply& /*changed*/)
{
    run("autostart_enabled", Json::object(), &TrayMenu::show_autostart);
}

void TrayMenu::quit()
{
    run("quit_app", Json::object(), &TrayMenu::ignore);
}

void TrayMenu::ignore(const Reply& /*reply*/)
{
}

void TrayMenu::set_open(bool open)
{
    if (open && !m_open) {
        m_rounds_left = follow_rounds;
    }
    m_open = open && m_rounds_left > 0;
    const bool follow = m_open || m_state == "starting";
    if (follow && m_follow == 0) {
        m_follow = g_timeout_add(follow_interval_ms, &TrayMenu::on_follow, this);
    } else if (!follow && m_follow != 0) {
        g_source_remove(m_follow);
        m_follow = 0;
    }
}

gboolean TrayMenu::on_follow(gpointer self_pointer)
{
    auto* self = static_cast<TrayMenu*>(self_pointer);
    if (self->m_open && --self->m_rounds_left <= 0) {
        self->m_open = false;
    }
    self->refresh();
    return G_SOURCE_CONTINUE; // show_status stops it once nothing is to follow
}

void TrayMenu::hide_popup()
{
    // The host's menu over an open popup: the popup goes, as a second click on the icon hides it
    // elsewhere (on Wayland the popup is not told that the menu took the focus). On the UI thread,
    // not the workers: an entry chosen next ("Open Corvane") must not be undone by it.
    if (m_commands) {
        (void)m_commands("hide_tray_menu", Json::object());
    }
}

gboolean TrayMenu::on_about_to_show(DbusmenuMenuitem* /*item*/, gpointer self_pointer)
{
    auto* self = static_cast<TrayMenu*>(self_pointer);
    self->hide_popup();
    self->refresh();
    return FALSE;
}

gboolean TrayMenu::on_event(DbusmenuMenuitem* /*item*/, gchar* name, GVariant* /*value*/, guint /*timestamp*/,
                            gpointer self_pointer)
{
    auto* self = static_cast<TrayMenu*>(self_pointer);
    const std::string_view event(name);
    if (event == "opened") {
        self->hide_popup();
        self->set_open(true);
        self->refresh();
    } else if (event == "closed") {
        self->set_open(false);
    }
    return FALSE; // the library's own handling goes on
}

void TrayMenu::on_activated(DbusmenuMenuitem* item, guint /*timestamp*/, gpointer self_pointer)
{
    auto* self = static_cast<TrayMenu*>(self_pointer);
    const auto* action = static_cast<const Action*>(g_object_get_data(G_OBJECT(item), "brenvik-action"));
    if (action != nullptr) {
        (self->*(action->on_click))();
    }
}

} // namespace brenvik_hub::linux_shell
