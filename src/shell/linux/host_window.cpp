#include "shell/linux/host_window.hpp"

#include "core/panel_outline.hpp"
#include "core/placement.hpp"
#include "core/text_size.hpp"
#include "core/texts/texts.hpp"
#include "shell/linux/desktop_kind.hpp"
#include "shell/linux/monitors.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

namespace brenvik_hub::linux_shell {

namespace {

GdkWindowTypeHint type_hint_for(std::string_view label, bool unmanaged)
{
    if (label == window_label::toast) {
        return GDK_WINDOW_TYPE_HINT_NOTIFICATION;
    }
    // wlroots gives the keyboard to an unmanaged window only when its type is not one of a menu,
    // a utility or a notification; the popup needs it there, its grab alone gets no keys.
    if (label == window_label::tray_menu) {
        return unmanaged ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_UTILITY;
    }
    return GDK_WINDOW_TYPE_HINT_NORMAL;
}

// Which windows the window manager never manages (override-redirect, as notifications and menus
// are): the toast everywhere on X11, so that it keeps its place and never takes the focus; the
// popup under a manager that would place it itself, where it takes keyboard and pointer through
// a grab of its own instead.
bool unmanaged_window(std::string_view label, GdkScreen* screen)
{
    if (!GDK_IS_X11_SCREEN(screen)) {
        return false;
    }
    return label == window_label::toast || (label == window_label::tray_menu && manager_places_windows(screen));
}

// A timestamp the window manager accepts for a focus change that no input event of ours
// started (a tray click over D-Bus, a second launch).
guint32 focus_time(GtkWindow* window)
{
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (native != nullptr && GDK_IS_X11_WINDOW(native)) {
        return gdk_x11_get_server_time(native);
    }
    const guint32 current = gtk_get_current_event_time();
    return current != GDK_CURRENT_TIME ? current : static_cast<guint32>(g_get_monotonic_time() / 1000);
}

// The desktop's text factor: its font resolution (XSETTINGS Xft/DPI, times GDK_DPI_SCALE) over
// 96 dpi, which is the zoom the web view gives its pages.
double screen_text_factor(GdkScreen* screen)
{
    return text_factor(screen == nullptr ? -1 : gdk_screen_get_resolution(screen));
}

} // namespace

HostWindow::HostWindow(const WindowConfig& config, bool transparent, EventSink events)
    : m_label(config.label), m_page_name(config.page), m_designed{config.width, config.height},
      m_text_factor(screen_text_factor(gdk_screen_get_default())), m_transparent(transparent),
      m_events(std::move(events))
{
    m_unmanaged = unmanaged_window(m_label, gdk_screen_get_default());
    GtkWidget* widget = gtk_window_new(m_unmanaged ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    m_window = GTK_WINDOW(g_object_ref_sink(widget));
    const std::string title = texts::window_title(config.label);
    gtk_window_set_title(m_window, title.c_str());
    gtk_window_set_role(m_window, m_label.c_str());
    gtk_window_set_decorated(m_window, FALSE);
    // Resizable for the toolkit only, held at one size by the hints (apply_size): a window that is
    // not resizable never gets smaller than its page's last content, so it could not shrink when
    // the text does.
    gtk_window_set_resizable(m_window, TRUE);
    const Size size = logical_size();
    apply_size(size);
    gtk_window_set_keep_above(m_window, config.always_on_top ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(m_window, config.in_taskbar ? FALSE : TRUE);
    gtk_window_set_skip_pager_hint(m_window, config.in_taskbar ? FALSE : TRUE);
    gtk_window_set_type_hint(m_window, type_hint_for(m_label, m_unmanaged));
    gtk_window_set_focus_on_map(m_window, config.focused_when_created ? TRUE : FALSE);
    if (m_label == window_label::toast) {
        gtk_window_set_accept_focus(m_window, FALSE);
    }
    if (transparent) {
        GdkScreen* screen = gtk_widget_get_screen(widget);
        gtk_widget_set_visual(widget, gdk_screen_get_rgba_visual(screen));
        gtk_widget_set_app_paintable(widget, TRUE);
    }
    // The page comes later; the box that will hold it gives the window its size until then.
    m_holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(m_holder, size.width, size.height);
    gtk_container_add(GTK_CONTAINER(m_window), m_holder);
    gtk_widget_show(m_holder);
    gtk_widget_set_app_paintable(m_holder, TRUE);
    g_signal_connect(m_holder, "draw", G_CALLBACK(&HostWindow::on_draw_without_page), this);
    if (config.centred) {
        center();
    }

    g_signal_connect(m_window, "delete-event", G_CALLBACK(&HostWindow::on_delete), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(&HostWindow::on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(&HostWindow::on_focus_out), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(&HostWindow::on_configure), this);
    if (m_unmanaged && m_label == window_label::tray_menu) {
        g_signal_connect(m_window, "map-event", G_CALLBACK(&HostWindow::on_map), this);
        g_signal_connect(m_window, "button-press-event", G_CALLBACK(&HostWindow::on_press_outside), this);
        g_signal_connect(m_window, "grab-broken-event", G_CALLBACK(&HostWindow::on_grab_broken), this);
        gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK);
    }
    g_signal_connect(gtk_widget_get_screen(widget), "composited-changed",
                     G_CALLBACK(&HostWindow::on_composited_changed), this);
    g_signal_connect(gtk_widget_get_screen(widget), "notify::resolution",
                     G_CALLBACK(&HostWindow::on_resolution_changed), this);
    // Realized now so that moves, sizes and focus timestamps work before the first showing.
    gtk_widget_realize(widget);
}

void HostWindow::attach(std::unique_ptr<Page> page)
{
    m_page = std::move(page);
    gtk_box_pack_start(GTK_BOX(m_holder), m_page->widget(), TRUE, TRUE, 0);
    gtk_widget_show(m_page->widget());
    m_page->on_move_request([this](const GdkEventButton& press) {
        gtk_window_begin_move_drag(m_window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                                   static_cast<gint>(press.y_root), press.time);
    });
    m_page->on_loaded([this] { update_shape(); });
    m_page->load(m_page_name);
    for (const auto& event_json : std::exchange(m_pending, {})) {
        m_page->deliver(event_json);
    }
}

void HostWindow::deliver(const std::string& event_json)
{
    if (m_page) {
        m_page->deliver(event_json);
    } else {
        m_pending.push_back(event_json);
    }
}

HostWindow::~HostWindow()
{
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(GTK_WIDGET(m_window)), this);
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(GTK_WIDGET(m_window));
    m_page.reset();
    g_object_unref(m_window);
}

int HostWindow::scale() const
{
    return gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
}

Size HostWindow::logical_size() const
{
    return grown_by_text(m_designed, m_text_factor);
}

void HostWindow::apply_size(Size size)
{
    // The smallest and largest size are the one size: window managers offer no resizing, and the
    // page's content cannot hold the window at an earlier, larger size.
    GdkGeometry hints{};
    hints.min_width = hints.max_width = size.width;
    hints.min_height = hints.max_height = size.height;
    gtk_window_set_geometry_hints(m_window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    if (m_holder != nullptr) {
        gtk_widget_set_size_request(m_holder, size.width, size.height);
    }
    gtk_window_set_default_size(m_window, size.width, size.height);
    gtk_window_resize(m_window, size.width, size.height);
}

void HostWindow::follow_text_size()
{
    const double factor = screen_text_factor(gtk_widget_get_screen(GTK_WIDGET(m_window)));
    if (factor == m_text_factor) {
        return;
    }
    int old_width = 0;
    int old_height = 0;
    gtk_window_get_size(m_window, &old_width, &old_height);
    m_text_factor = factor;
    if (m_label == window_label::setup) {
        center(); // sizes it anew, cut to the work area where it must be
        return;
    }
    const Size size = logical_size();
    apply_size(size);
    if (!visible()) {
        return; // the core places it with its new size when it next shows
    }
    // Both hang from their bottom-right corner (beside the click, above the bottom reserve).
    int x = 0;
    int y = 0;
    gtk_window_get_position(m_window, &x, &y);
    x += old_width - size.width;
    y += old_height - size.height;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(m_window)))) {
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        x = std::max(area.x, std::min(x, area.x + area.width - size.width));
        y = std::max(area.y, std::min(y, area.y + area.height - size.height));
    }
    gtk_window_move(m_window, x, y);
}

Size HostWindow::outer_size() const
{
    // Undecorated: the outer frame is the window itself.
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window, &width, &height);
    return Size{width * scale(), height * scale()};
}

void HostWindow::move(Point top_left)
{
    if (m_unmanaged && m_label == window_label::tray_menu) {
        // No window manager keeps this one out of the bar; wlroots would give it the bar's clicks.
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
        if (GdkMonitor* monitor =
                gdk_display_get_monitor_at_point(display, top_left.x / scale(), top_left.y / scale())) {
            GdkRectangle geometry{};
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &geometry);
            gdk_monitor_get_workarea(monitor, &area);
            const int factor = gdk_monitor_get_scale_factor(monitor);
            const auto physical = [factor](const GdkRectangle& r) {
                return Rect{r.x * factor, r.y * factor, r.width * factor, r.height * factor};
            };
            top_left = clear_of_top_bar(top_left, physical(geometry), physical(area), factor);
        }
    }
    // GTK positions in logical units.
    gtk_window_move(m_window, top_left.x / scale(), top_left.y / scale());
}

void HostWindow::show()
{
    if (!visible()) {
        m_focused_since_shown = false;
    }
    gtk_widget_show(GTK_WIDGET(m_window));
}

void HostWindow::hide()
{
    release_input();
    gtk_widget_hide(GTK_WIDGET(m_window));
    // GTK's accessibility root lists every shown toplevel: each show adds the window and
    // connects a handler to its "destroy" that would take it out again, and each hide takes it
    // out but leaves that handler connected. Shown and hidden for months, the popup gathered one
    // per opening. Hidden, the window is in no list, so those handlers have nothing left to do.
    if (AtkObject* root = atk_get_root()) {
        g_signal_handlers_disconnect_matched(m_window,
                                             static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                             g_signal_lookup("destroy", GTK_TYPE_WIDGET), 0, nullptr, nullptr, root);
    }
    for (auto& then : std::exchange(m_after_hiding, {})) {
        then();
    }
}

void HostWindow::when_hidden(std::function<void()> then)
{
    if (!visible()) {
        then();
        return;
    }
    m_after_hiding.push_back(std::move(then));
}

void HostWindow::center()
{
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(m_window));
    GdkMonitor* monitor = native != nullptr ? gdk_display_get_monitor_at_window(display, native) : nullptr;
    if (monitor == nullptr) {
        monitor = gdk_display_get_primary_monitor(display);
    }
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return;
    }
    // The work area leaves the panels out: a window taller than it (716 px on a 1280 x 720
    // screen with a panel) keeps its title bar on the screen, and its page scrolls inside.
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const Rect placed = fit_in_work_area(logical_size(), Rect{area.x, area.y, area.width, area.height});
    apply_size(Size{placed.width, placed.height});
    gtk_window_move(m_window, placed.x, placed.y);
}

void HostWindow::focus()
{
    if (m_unmanaged) {
        // No window manager hands an unmanaged window the focus: it takes the input itself.
        gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(m_window)));
        take_input();
        return;
    }
    gtk_window_present_with_time(m_window, focus_time(m_window));
}

void HostWindow::take_input()
{
    GtkWidget* widget = GTK_WIDGET(m_window);
    if (m_grabbed || m_label != window_label::tray_menu || gtk_widget_get_mapped(widget) == FALSE) {
        return;
    }
    // Keyboard and pointer, the pointer's events reported to the popup's own windows as usual:
    // keys reach the page, and a press anywhere else comes here, outside the window's bounds.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    const GdkGrabStatus status = gdk_seat_grab(seat, gtk_widget_get_window(widget), GDK_SEAT_CAPABILITY_ALL, TRUE,
                                               nullptr, nullptr, nullptr, nullptr);
    if (status != GDK_GRAB_SUCCESS) {
        return;
    }
    m_grabbed = true;
    if (m_page) {
        gtk_widget_grab_focus(m_page->widget());
    }
}

void HostWindow::release_input()
{
    if (!m_grabbed) {
        return;
    }
    m_grabbed = false;
    GtkWidget* widget = GTK_WIDGET(m_window);
    gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}

void HostWindow::report_focus_lost()
{
    if (m_events) {
        m_events(WindowEvent{m_label, WindowEventKind::FocusLost});
    }
}

bool HostWindow::visible() const
{
    return gtk_widget_get_visible(GTK_WIDGET(m_window)) != FALSE;
}

void HostWindow::set_focusable(bool focusable)
{
    gtk_window_set_accept_focus(m_window, focusable ? TRUE : FALSE);
    gtk_window_set_focus_on_map(m_window, focusable ? TRUE : FALSE);
}

void HostWindow::show_without_activating()
{
    gtk_window_set_keep_above(m_window, TRUE);
    if (visible()) {
        gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(m_window)));
        return;
    }
    gtk_widget_show(GTK_WIDGET(m_window));
}

bool HostWindow::margins_opaque() const
{
    // A window that started without an RGBA visual keeps opaque margins under a compositor too.
    return !m_transparent || gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(m_window))) == FALSE;
}

void HostWindow::update_shape()
{
    GtkWidget* widget = GTK_WIDGET(m_window);
    if (!margins_opaque() || gdk_display_supports_shapes(gtk_widget_get_display(widget)) == FALSE) {
        apply_shape(std::nullopt);
        return;
    }
    if (!m_page) {
        return;
    }
    // The outline comes from the page's own layout, so it follows whatever the stylesheet says.
    // The page's viewport in CSS pixels: the window's logical size over the text factor.
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window, &width, &height);
    const Size viewport{static_cast<std::int32_t>(std::floor(width / m_text_factor)),
                        static_cast<std::int32_t>(std::floor(height / m_text_factor))};
    m_page->read_panel_outline(viewport, [this](std::optional<PanelOutline> outline) {
        if (!margins_opaque()) {
            return;
        }
        // The page lays out in CSS pixels, which the web view zooms by the text factor.
        if (outline) {
            outline->x *= m_text_factor;
            outline->y *= m_text_factor;
            outline->width *= m_text_factor;
            outline->height *= m_text_factor;
            outline->radius *= m_text_factor;
        }
        apply_shape(outline);
    });
}

void HostWindow::apply_shape(const std::optional<PanelOutline>& outline)
{
    GtkWidget* widget = GTK_WIDGET(m_window);
    const auto rows = outline ? rounded_outline_rows(*outline) : std::vector<Rect>{};
    if (rows.empty()) {
        // Without an outline the whole window stays, opaque in the page's base colour.
        if (m_shaped) {
            gtk_widget_shape_combine_region(widget, nullptr);
            gtk_widget_input_shape_combine_region(widget, nullptr);
            m_shaped = false;
        }
        return;
    }
    cairo_region_t* region = cairo_region_create();
    for (const auto& row : rows) {
        const cairo_rectangle_int_t rectangle{row.x, row.y, row.width, row.height};
        cairo_region_union_rectangle(region, &rectangle);
    }
    // Logical pixels, as the page lays out; GDK scales them for the window. The toolkit keeps the
    // shapes and sets them again should the window be realized anew.
    gtk_widget_shape_combine_region(widget, region);
    gtk_widget_input_shape_combine_region(widget, region);
    cairo_region_destroy(region);
    m_shaped = true;
    // GDK hands a toplevel's shape to the X server only when it next paints the window, and a
    // shape that only shrinks the window invalidates nothing: without a paint asked for here,
    // a still page (the setup window once a compositor has gone) would keep its dark margins.
    gtk_widget_queue_draw(widget);
}

void HostWindow::on_composited_changed(GdkScreen* /*screen*/, gpointer self_pointer)
{
    static_cast<HostWindow*>(self_pointer)->update_shape();
}

void HostWindow::on_resolution_changed(GdkScreen* /*screen*/, GParamSpec* /*property*/, gpointer self_pointer)
{
    static_cast<HostWindow*>(self_pointer)->follow_text_size();
}

gboolean HostWindow::on_configure(GtkWidget* /*widget*/, GdkEventConfigure* event, gpointer self_pointer)
{
    // The panel fills the page less its margin: a new size gives a new outline.
    auto& self = *static_cast<HostWindow*>(self_pointer);
    const Size size{event->width, event->height};
    if (size != self.m_shaped_for) {
        self.m_shaped_for = size;
        self.update_shape();
    }
    return FALSE;
}

gboolean HostWindow::on_draw_without_page(GtkWidget* /*widget*/, cairo_t* cairo, gpointer self_pointer)
{
    // A window shown before the engine is there (the setup window of a first start) shows the
    // page's own background, not the toolkit's theme, until its page comes.
    const auto& self = *static_cast<HostWindow*>(self_pointer);
    if (self.m_page) {
        return FALSE;
    }
    const GdkRGBA& colour = self.m_transparent ? page_clear_background : page_opaque_background;
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    gdk_cairo_set_source_rgba(cairo, &colour);
    cairo_paint(cairo);
    return TRUE;
}

gboolean HostWindow::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self_pointer)
{
    auto& self = *static_cast<HostWindow*>(self_pointer);
    if (self.m_events) {
        self.m_events(WindowEvent{self.m_label, WindowEventKind::CloseRequested});
    }
    return TRUE; // never destroyed while the hub runs
}

gboolean HostWindow::on_focus_in(GtkWidget* /*widget*/, GdkEventFocus* /*event*/, gpointer self_pointer)
{
    static_cast<HostWindow*>(self_pointer)->m_focused_since_shown = true;
    return FALSE;
}

gboolean HostWindow::on_focus_out(GtkWidget* /*widget*/, GdkEventFocus* /*event*/, gpointer self_pointer)
{
    auto& self = *static_cast<HostWindow*>(self_pointer);
    // An unmanaged window is never handed the focus by a window manager: every loss counts.
    if (!self.m_unmanaged && !self.m_focused_since_shown) {
        return FALSE;
    }
    self.m_focused_since_shown = false;
    self.report_focus_lost();
    return FALSE;
}

gboolean HostWindow::on_map(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self_pointer)
{
    static_cast<HostWindow*>(self_pointer)->take_input();
    return FALSE;
}

gboolean HostWindow::on_press_outside(GtkWidget* widget, GdkEventButton* event, gpointer self_pointer)
{
    // Presses inside the popup reach the page's own window first; one reported to the popup's
    // window beyond its bounds came from elsewhere on the screen, through the grab.
    if (event->window != gtk_widget_get_window(widget)) {
        return FALSE;
    }
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    if (event->x >= 0 && event->y >= 0 && event->x < width && event->y < height) {
        return FALSE;
    }
    auto& self = *static_cast<HostWindow*>(self_pointer);
    self.release_input();
    self.report_focus_lost();
    return TRUE;
}

gboolean HostWindow::on_grab_broken(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self_pointer)
{
    // Another program took the keyboard or the pointer (its own menu): the popup has lost them.
    auto& self = *static_cast<HostWindow*>(self_pointer);
    if (self.m_grabbed) {
        self.m_grabbed = false;
        self.report_focus_lost();
    }
    return FALSE;
}

} // namespace brenvik_hub::linux_shell
