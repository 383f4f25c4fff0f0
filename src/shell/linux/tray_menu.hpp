#pragma once

#include "core/json.hpp"
#include "core/shell.hpp"
#include "shell/common/call_pool.hpp"
#include "shell/linux/glib_ptr.hpp"
#include "shell/linux/ui_thread.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brenvik_hub::linux_shell {

// The tray item's menu on the session bus (com.canonical.dbusmenu, served by libdbusmenu-glib)
// for hosts that open the item's menu on a click rather than calling Activate: the popup's own
// controls as entries. Each entry runs the command that the popup's page calls for it, so both
// stay in step; commands run on a worker of the menu's own (the status probe blocks for up to
// two seconds) and their answers come back through the UI queue. The entries follow the
// companion's state whenever a host is about to show the menu, while it shows, and after each
// command. When the menu opens, the popup hides. Lives on the UI thread.
class TrayMenu {
public:
    // The menu's object path, which the item names in its Menu property.
    static constexpr const char* object_path = "/MenuBar";
    using OpenPopup = std::function<void()>;

    TrayMenu(UiThread& ui, PageCallHandler commands, OpenPopup open_popup);
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;
    ~TrayMenu();

private:
    using Then = void (TrayMenu::*)(const Reply&);
    struct Action {
        void (TrayMenu::*on_click)();
    };

    DbusmenuMenuitem* add_entry(const char* label, void (TrayMenu::*on_click)());
    void add_separator();
    // Runs a command off the UI thread; then runs on the UI thread with its answer.
    void run(std::string name, Json arguments, Then then);
    void refresh();
    void show_status(const Reply& status);
    void show_autostart(const Reply& enabled);
    // After a change of the log-in entry: the check shows what the entry now is, not what was asked.
    void read_autostart(const Reply& changed);
    void open_popup();
    void hide_popup();
    void start_or_stop();
    void open_downloads();
    void open_setup();
    void toggle_autostart();
    void quit();
    void ignore(const Reply& reply);
    void set_open(bool open);
    static gboolean on_about_to_show(DbusmenuMenuitem* item, gpointer self);
    static gboolean on_event(DbusmenuMenuitem* item, gchar* name, GVariant* value, guint timestamp, gpointer self);
    static void on_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);
    static gboolean on_follow(gpointer self);

    UiThread& m_ui;
    PageCallHandler m_commands;
    OpenPopup m_open_popup;
    GObjectPtr<DbusmenuServer> m_server;
    GObjectPtr<DbusmenuMenuitem> m_root;
    DbusmenuMenuitem* m_status = nullptr;
    DbusmenuMenuitem* m_start_stop = nullptr;
    DbusmenuMenuitem* m_autostart = nullptr;
    std::string m_state;
    bool m_autostart_on = false;
    bool m_refreshing = false;
    bool m_open = false;
    int m_rounds_left = 0;
    guint m_follow = 0;
    // Answers check it on the UI thread, so none reaches a menu that has gone.
    std::shared_ptr<TrayMenu*> m_alive = std::make_shared<TrayMenu*>(this);
    // Declared last, so destroyed first: it waits for a running command before the rest goes.
    shell_common::CallPool m_workers{2};
};

} // namespace brenvik_hub::linux_shell
