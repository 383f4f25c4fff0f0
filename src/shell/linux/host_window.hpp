#pragma once

#include "core/geometry.hpp"
#include "core/identity.hpp"
#include "core/shell.hpp"
#include "shell/linux/page_view.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace brenvik_hub::linux_shell {

// One of the hub's three windows: undecorated, not resizable, transparent where a compositor
// runs, hosting its page. Close requests and focus loss go to the core as window events; the
// window itself is only ever shown and hidden. Every method runs on the UI thread.
class HostWindow {
public:
    using EventSink = std::function<void(const WindowEvent&)>;

    HostWindow(const WindowConfig& config, std::unique_ptr<PageView> page, bool transparent, EventSink events);
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow();

    [[nodiscard]] PageView& page() const noexcept { return *m_page; }
    [[nodiscard]] GtkWindow* window() const noexcept { return m_window; }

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

private:
    [[nodiscard]] int scale() const;
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_focus_out(GtkWidget* widget, GdkEventFocus* event, gpointer self);

    std::string m_label;
    int m_width;
    int m_height;
    std::unique_ptr<PageView> m_page;
    GtkWindow* m_window = nullptr;
    EventSink m_events;
};

} // namespace brenvik_hub::linux_shell
