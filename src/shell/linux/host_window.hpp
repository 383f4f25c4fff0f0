#pragma once

#include "core/geometry.hpp"
#include "core/identity.hpp"
#include "core/shell.hpp"
#include "shell/linux/web_pages.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brenvik_hub::linux_shell {

// One of the hub's three windows: undecorated, not resizable, transparent where a compositor
// runs, hosting its page once the web engine is there. Where the desktop cannot show through its
// clear margins (no compositor, or a window made opaque at start), its bounding and input shape
// follow the page's panel outline, kept current as the compositor comes and goes. The toast, and
// the popup under a window manager that would place it itself, are not managed at all
// (override-redirect); such a popup takes keyboard and pointer with a grab while it shows. Close
// requests and focus loss go to the core as window events; the window itself is only ever shown
// and hidden. Its logical size is the designed one grown by the desktop's text factor (the web
// view zooms its page by that factor), and follows a change of it at once. Every method runs on
// the UI thread.
class HostWindow {
public:
    using EventSink = std::function<void(const WindowEvent&)>;

    HostWindow(const WindowConfig& config, bool transparent, EventSink events);
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow();

    [[nodiscard]] GtkWindow* window() const noexcept { return m_window; }
    // The window's page, or none before the web engine has loaded.
    [[nodiscard]] Page* page() const noexcept { return m_page.get(); }
    // Puts the page into the window and loads it; events that came before go to it.
    void attach(std::unique_ptr<Page> page);
    // Hands an event to the page, or keeps it until there is one.
    void deliver(const std::string& event_json);

    // Physical pixels: logical sizes and positions times the window's scale factor.
    [[nodiscard]] Size outer_size() const;
    void move(Point top_left);
    void show();
    void hide();
    void center();
    void focus();
    [[nodiscard]] bool visible() const;
    void set_focusable(bool focusable);
    void show_without_activating();
    // Runs then at once while the window is hidden, otherwise once it next hides.
    void when_hidden(std::function<void()> then);

private:
    [[nodiscard]] int scale() const;
    // The designed size grown by the current text factor, in logical pixels.
    [[nodiscard]] Size logical_size() const;
    void apply_size(Size size);
    // The text factor changed: every window takes its new size; a shown toast or popup keeps its
    // bottom-right corner within its monitor, the setup window is centred again.
    void follow_text_size();
    static void on_resolution_changed(GdkScreen* screen, GParamSpec* property, gpointer self);
    // Whether the margins around the panel would be drawn opaque.
    [[nodiscard]] bool margins_opaque() const;
    void update_shape();
    void apply_shape(const std::optional<PanelOutline>& outline);
    static void on_composited_changed(GdkScreen* screen, gpointer self);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean on_draw_without_page(GtkWidget* widget, cairo_t* cairo, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_focus_in(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean on_focus_out(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_press_outside(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_grab_broken(GtkWidget* widget, GdkEvent* event, gpointer self);
    // The unmanaged popup's keyboard and pointer grab, taken when it shows and given back when
    // it hides or loses it.
    void take_input();
    void release_input();
    void report_focus_lost();

    std::string m_label;
    std::string m_page_name;
    Size m_designed;
    double m_text_factor = 1;
    bool m_transparent;
    bool m_shaped = false;
    // Override-redirect: placed by the hub alone, never given the focus by a window manager.
    bool m_unmanaged = false;
    bool m_grabbed = false;
    // Whether the focus came to the window since it was last shown: the focus leaving an earlier
    // showing reaches us only after a hide and a quick show again, and must not hide the new one.
    bool m_focused_since_shown = false;
    Size m_shaped_for{};
    std::unique_ptr<Page> m_page;
    std::vector<std::string> m_pending;
    std::vector<std::function<void()>> m_after_hiding;
    GtkWindow* m_window = nullptr;
    GtkWidget* m_holder = nullptr; // owned by the window
    EventSink m_events;
};

} // namespace brenvik_hub::linux_shell
