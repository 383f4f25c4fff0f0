#include "shell/linux/gtk_shell.hpp"

#include "os/termination.hpp"
#include "shell/common/bridge_codec.hpp"
#include "shell/linux/monitors.hpp"
#include "shell/linux/paths.hpp"
#include "shell/linux/ui_process_egl.hpp"

#include <glib-unix.h>

#include <csignal>
#include <iostream>

namespace brenvik_hub::linux_shell {

GtkAppShell::GtkAppShell(ShellParts parts)
    : m_ui(parts.ui), m_web_pages(std::move(parts.web_pages)), m_setup(std::move(parts.setup)),
      m_window_events(std::move(parts.window_events)), m_icons(std::move(parts.icons)),
      m_transparent(parts.transparent), m_web_pages_module(std::move(parts.web_pages_module)),
      m_loop(g_main_loop_new(nullptr, FALSE))
{
    m_web_pages.page_of = [this](std::string_view label) { return page_of(label); };
}

GtkAppShell::~GtkAppShell()
{
    // No thread may wait for the loop any more, and no page call may still be running when
    // the windows go.
    m_ui.close();
    m_loader.reset();
    if (m_pages) {
        m_pages->shut_down();
    }
    m_tray.reset();
    m_windows.clear();
    m_pages.reset();
    g_main_loop_unref(m_loop);
}

void GtkAppShell::add_window(const WindowConfig& config)
{
    auto window = std::make_unique<HostWindow>(config, m_transparent, [this](const WindowEvent& event) {
        if (m_window_events) {
            m_window_events(event);
        }
    });
    m_window_order.push_back(window.get());
    m_windows.emplace(std::string(config.label), std::move(window));
}

void GtkAppShell::load_pages()
{
    if (m_loader) {
        return;
    }
    m_loader = std::make_unique<WebPagesLoader>(m_web_pages_module, m_ui,
                                                [this](Result<OpenWebPages> entry) { open_pages(std::move(entry)); });
}

void GtkAppShell::open_pages(Result<OpenWebPages> entry)
{
    WebPagesResult pages = fail("The hub's web pages could not be opened.");
    if (entry) {
        (*entry)(&m_web_pages, &pages);
    } else {
        pages = std::unexpected(entry.error());
    }
    // The context has made its one EGL attempt, or failed before it; web processes started from
    // here on need EGL.
    restore_egl_for_children();
    if (!pages) {
        // Without its pages the hub has nothing to show: it ends as when it cannot be built.
        std::cerr << "error while building Corvane: " << pages.error().message << '\n';
        exit(1);
        return;
    }
    m_pages = std::move(*pages);
    for (HostWindow* window : m_window_order) {
        window->attach(m_pages->create_page(m_transparent));
    }
}

Page* GtkAppShell::page_of(std::string_view label) const
{
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second->page();
}

template <class F> bool GtkAppShell::with_window(std::string_view label, F&& f)
{
    return m_ui.call(
        [&]() -> bool {
            const auto found = m_windows.find(label);
            if (found == m_windows.end()) {
                return false;
            }
            f(*found->second);
            return true;
        },
        false);
}

bool GtkAppShell::window_exists(std::string_view label)
{
    return with_window(label, [](HostWindow&) {});
}

std::optional<Size> GtkAppShell::outer_size(std::string_view label)
{
    std::optional<Size> size;
    with_window(label, [&](HostWindow& window) { size = window.outer_size(); });
    return size;
}

bool GtkAppShell::move_window(std::string_view label, Point top_left)
{
    return with_window(label, [&](HostWindow& window) { window.move(top_left); });
}

bool GtkAppShell::show_window(std::string_view label)
{
    return with_window(label, [](HostWindow& window) { window.show(); });
}

bool GtkAppShell::hide_window(std::string_view label)
{
    return with_window(label, [](HostWindow& window) { window.hide(); });
}

bool GtkAppShell::center_window(std::string_view label)
{
    return with_window(label, [](HostWindow& window) { window.center(); });
}

bool GtkAppShell::focus_window(std::string_view label)
{
    return with_window(label, [](HostWindow& window) { window.focus(); });
}

std::optional<bool> GtkAppShell::is_visible(std::string_view label)
{
    std::optional<bool> visible;
    with_window(label, [&](HostWindow& window) { visible = window.visible(); });
    return visible;
}

bool GtkAppShell::set_focusable(std::string_view label, bool focusable)
{
    return with_window(label, [&](HostWindow& window) { window.set_focusable(focusable); });
}

bool GtkAppShell::show_topmost_without_activating(std::string_view label)
{
    // X11 has no handle that may be used off the UI thread; the window's own show, kept above
    // and without focus, does the same there.
    return with_window(label, [](HostWindow& window) { window.show_without_activating(); });
}

bool GtkAppShell::native_hide(std::string_view label)
{
    return with_window(label, [](HostWindow& window) { window.hide(); });
}

bool GtkAppShell::clear_border_colour(std::string_view /*label*/)
{
    return false; // a Windows 11 frame attribute; undecorated X11 windows have no border to clear
}

std::optional<Monitor> GtkAppShell::monitor_at(Point point)
{
    return m_ui.call([point] { return monitor_containing(point); }, std::optional<Monitor>{});
}

std::optional<Monitor> GtkAppShell::primary_monitor()
{
    return m_ui.call([] { return linux_shell::primary_monitor(); }, std::optional<Monitor>{});
}

std::optional<Rect> GtkAppShell::trayless_work_area()
{
    return m_ui.call(
        [this]() -> std::optional<Rect> {
            if (m_tray && m_tray->shown()) {
                return std::nullopt;
            }
            return primary_work_area();
        },
        std::optional<Rect>{});
}

bool GtkAppShell::toast_card_held_back()
{
    const bool quiet = m_ui.call(
        [this] {
            if (!m_quiet) {
                m_quiet = std::make_unique<DesktopQuiet>();
            }
            return m_quiet->desktop_asks_for_quiet();
        },
        false);
    // Asked for each toast, off the UI thread: the service answers over the bus.
    const bool inhibited = DesktopQuiet::notifications_inhibited();
    return quiet || inhibited;
}

void GtkAppShell::emit(std::string_view event, const Json& payload)
{
    // Queued behind earlier window operations, so the order of a caller's requests holds.
    m_ui.post([this, text = shell_common::encode_event(event, payload)] {
        for (auto& [label, window] : m_windows) {
            window->deliver(text);
        }
    });
}

void GtkAppShell::exit(int code)
{
    m_exit_code.store(code);
    if (m_ui.is_current()) {
        quit_loop();
    } else {
        m_ui.post([this] { quit_loop(); });
    }
}

void GtkAppShell::quit_loop()
{
    m_exit_requested = true;
    // Probes in flight on the page-call threads give up now: the exit hook and the threads'
    // end wait for nothing the companion does.
    os::request_termination();
    g_main_loop_quit(m_loop);
}

Result<std::filesystem::path> GtkAppShell::resource_dir()
{
    return executable_dir();
}

void GtkAppShell::describe_tray(std::string_view description)
{
    // Queued, not waited for: states reach the icon in the order they were told.
    m_ui.post([this, text = std::string(description)] {
        if (m_tray) {
            m_tray->describe(text);
        }
    });
}

bool GtkAppShell::copy_to_clipboard(std::string_view text)
{
    return m_ui.call(
        [text] {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (clipboard == nullptr) {
                return false;
            }
            gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
            // Kept by the desktop's clipboard manager, where one runs, after the hub ends.
            gtk_clipboard_store(clipboard);
            return true;
        },
        false);
}

std::string GtkAppShell::web_engine_version()
{
#ifdef BRENVIK_WEBKIT_VERSION
    return std::string("WebKitGTK ") + BRENVIK_WEBKIT_VERSION;
#else
    return {};
#endif
}

Result<std::filesystem::path> GtkAppShell::app_data_dir()
{
    return user_data_dir();
}

Result<void> GtkAppShell::create_tray_icon(TrayHandler handler)
{
    // Never fails on Linux: without any notification area the hub stays reachable through a
    // second launch, and says so.
    (void)m_ui.call(
        [&] {
            // The notice and the first run's setup window both open in the middle of the screen:
            // the notice waits until the setup window has gone, so that each can be read.
            auto after_setup = [this](std::function<void()> show) {
                const auto setup = m_windows.find(window_label::setup);
                if (setup == m_windows.end()) {
                    show();
                    return;
                }
                setup->second->when_hidden(std::move(show));
            };
            m_tray = std::make_unique<TrayIcon>(
                std::move(m_icons), std::move(handler), TrayMenuParts{.ui = m_ui, .commands = m_web_pages.page_calls},
                user_data_dir().value_or(std::filesystem::path()), std::move(after_setup), m_web_pages.log);
            load_pages();
            return true;
        },
        false);
    return {};
}

gboolean GtkAppShell::on_signal(gpointer self)
{
    static_cast<GtkAppShell*>(self)->exit(0);
    return G_SOURCE_CONTINUE;
}

int GtkAppShell::run(ExitHook on_exit)
{
    // The start-up hook blocks the loop while it probes and launches the companion: a
    // termination signal in that time is noted, cuts the probe short and skips the loop.
    os::note_termination_requests();
    bool started = true;
    if (m_setup) {
        started = m_setup().has_value();
    }
    if (started) {
        load_pages(); // when the hook made no tray icon
    }
    // SIGTERM and SIGINT take the same way out as quit, so the companion is stopped. Watched
    // by the loop from here on; one that came before is in the note, read just below.
    const guint term = g_unix_signal_add(SIGTERM, &GtkAppShell::on_signal, this);
    const guint interrupt = g_unix_signal_add(SIGINT, &GtkAppShell::on_signal, this);
    const guint hangup = g_unix_signal_add(SIGHUP, &GtkAppShell::on_signal, this);
    if (started && !m_exit_requested && !os::termination_requested()) {
        g_main_loop_run(m_loop);
    }
    os::request_termination();
    if (on_exit) {
        on_exit();
    }
    m_ui.close();
    g_source_remove(term);
    g_source_remove(interrupt);
    g_source_remove(hangup);
    return started ? m_exit_code.load() : 1;
}

} // namespace brenvik_hub::linux_shell
