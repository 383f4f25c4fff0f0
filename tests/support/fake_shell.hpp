#pragma once

// A recording desktop for the core's tests: windows are plain records, every call is logged.

#include "core/identity.hpp"
#include "core/shell_builder.hpp"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brenvik_hub::testing {

struct FakeWindow {
    Point position;
    Size size;
    bool visible = false;
    bool focusable = true;
    bool focused = false;
    bool native = true; // has a native handle
};

struct EmittedEvent {
    std::string name;
    Json payload;
};

class FakeShell : public AppShell {
public:
    // Creates the three windows at their logical sizes (scale 1), hidden.
    FakeShell()
    {
        for (const auto& window : windows) {
            m_windows[std::string(window.label)] = FakeWindow{{0, 0}, {window.width, window.height}};
        }
        m_monitors.push_back({{0, 0, 1920, 1080}, 1.0});
    }

    // --- what tests arrange ---
    std::optional<std::filesystem::path> resources;
    std::optional<std::filesystem::path> data;
    bool tray_fails = false;
    bool clipboard_refuses = false;
    // What copy_to_clipboard was last given (read after the call has returned).
    std::string clipboard;
    // Every description the core gave the tray icon, in order.
    std::vector<std::string> tray_descriptions;
    // The work area the shell reports while no tray shows the icon; none: a tray shows it.
    std::optional<Rect> trayless_area;
    // Whether the desktop asks for quiet, so that toast cards stay away.
    std::atomic<bool> quiet{false};

    // --- what tests read ---
    // Every poll of the download watcher starts with one.
    std::atomic<int> data_dir_lookups{0};

    void remove_window(std::string_view label)
    {
        std::scoped_lock lock(m_mutex);
        m_windows.erase(std::string(label));
    }
    void set_monitors(std::vector<Monitor> monitors, bool has_primary = true)
    {
        std::scoped_lock lock(m_mutex);
        m_monitors = std::move(monitors);
        m_has_primary = has_primary;
    }
    void set_window(std::string_view label, FakeWindow window)
    {
        std::scoped_lock lock(m_mutex);
        m_windows[std::string(label)] = window;
    }

    // --- what tests read ---
    [[nodiscard]] std::optional<FakeWindow> window(std::string_view label)
    {
        std::scoped_lock lock(m_mutex);
        const auto found = m_windows.find(std::string(label));
        if (found == m_windows.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    [[nodiscard]] std::vector<std::string> calls()
    {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }
    void clear_calls()
    {
        std::scoped_lock lock(m_mutex);
        m_calls.clear();
    }
    [[nodiscard]] std::vector<EmittedEvent> events()
    {
        std::scoped_lock lock(m_mutex);
        return m_events;
    }
    [[nodiscard]] std::optional<int> exit_code()
    {
        std::scoped_lock lock(m_mutex);
        return m_exit_code;
    }
    TrayHandler tray_handler;

    // --- Shell ---
    bool window_exists(std::string_view label) override
    {
        return with(label, "exists", [](FakeWindow&) {});
    }
    std::optional<Size> outer_size(std::string_view label) override
    {
        std::optional<Size> size;
        with(label, "outer_size", [&](FakeWindow& w) { size = w.size; });
        return size;
    }
    bool move_window(std::string_view label, Point top_left) override
    {
        return with(label, "move", [&](FakeWindow& w) { w.position = top_left; });
    }
    bool show_window(std::string_view label) override
    {
        return with(label, "show", [](FakeWindow& w) { w.visible = true; });
    }
    bool hide_window(std::string_view label) override
    {
        return with(label, "hide", [](FakeWindow& w) {
            w.visible = false;
            w.focused = false;
        });
    }
    bool center_window(std::string_view label) override
    {
        return with(label, "center", [&](FakeWindow& w) {
            const Rect& m = m_monitors.empty() ? Rect{} : m_monitors.front().rect;
            w.position = {m.x + (m.width - w.size.width) / 2, m.y + (m.height - w.size.height) / 2};
        });
    }
    bool focus_window(std::string_view label) override
    {
        return with(label, "focus", [](FakeWindow& w) { w.focused = w.focusable; });
    }
    std::optional<bool> is_visible(std::string_view label) override
    {
        std::optional<bool> visible;
        with(label, "is_visible", [&](FakeWindow& w) { visible = w.visible; });
        return visible;
    }
    bool set_focusable(std::string_view label, bool focusable) override
    {
        return with(label, focusable ? "focusable" : "not_focusable", [&](FakeWindow& w) { w.focusable = focusable; });
    }
    bool show_topmost_without_activating(std::string_view label) override
    {
        bool native = false;
        with(label, "show_topmost", [&](FakeWindow& w) {
            native = w.native;
            if (native) {
                w.visible = true;
            }
        });
        return native;
    }
    bool native_hide(std::string_view label) override
    {
        bool native = false;
        with(label, "native_hide", [&](FakeWindow& w) {
            native = w.native;
            if (native) {
                w.visible = false;
            }
        });
        return native;
    }
    bool clear_border_colour(std::string_view label) override
    {
        return with(label, "clear_border", [](FakeWindow&) {});
    }
    std::optional<Monitor> monitor_at(Point point) override
    {
        std::scoped_lock lock(m_mutex);
        for (const auto& monitor : m_monitors) {
            const Rect& r = monitor.rect;
            if (point.x >= r.x && point.x < r.x + r.width && point.y >= r.y && point.y < r.y + r.height) {
                return monitor;
            }
        }
        return std::nullopt;
    }
    std::optional<Monitor> primary_monitor() override
    {
        std::scoped_lock lock(m_mutex);
        if (!m_has_primary || m_monitors.empty()) {
            return std::nullopt;
        }
        return m_monitors.front();
    }
    std::optional<Rect> trayless_work_area() override
    {
        std::scoped_lock lock(m_mutex);
        return trayless_area;
    }
    bool toast_card_held_back() override
    {
        std::scoped_lock lock(m_mutex);
        m_calls.emplace_back("toast_card_held_back");
        return quiet.load();
    }
    void give_focus_back_to_tray() override
    {
        std::scoped_lock lock(m_mutex);
        m_calls.emplace_back("give_focus_back_to_tray");
    }
    void first_run_ended() override
    {
        std::scoped_lock lock(m_mutex);
        m_calls.emplace_back("first_run_ended");
    }
    void emit(std::string_view event, const Json& payload) override
    {
        std::scoped_lock lock(m_mutex);
        m_calls.push_back("emit " + std::string(event));
        m_events.push_back({std::string(event), payload});
    }
    void exit(int code) override
    {
        std::scoped_lock lock(m_mutex);
        m_calls.push_back("exit " + std::to_string(code));
        m_exit_code = code;
    }
    bool copy_to_clipboard(std::string_view text) override
    {
        std::scoped_lock lock(m_mutex);
        m_calls.emplace_back("copy_to_clipboard");
        if (clipboard_refuses) {
            return false;
        }
        clipboard = std::string(text);
        return true;
    }
    std::string web_engine_version() override { return "Test engine 1.0"; }
    void describe_tray(std::string_view description) override
    {
        std::scoped_lock lock(m_mutex);
        tray_descriptions.emplace_back(description);
    }
    Result<std::filesystem::path> resource_dir() override
    {
        if (!resources) {
            return fail("no resource folder in this test");
        }
        return *resources;
    }
    Result<std::filesystem::path> app_data_dir() override
    {
        data_dir_lookups.fetch_add(1);
        if (!data) {
            return fail("no data folder in this test");
        }
        return *data;
    }

    // --- AppShell ---
    Result<void> create_tray_icon(TrayHandler handler) override
    {
        std::scoped_lock lock(m_mutex);
        m_calls.emplace_back("create_tray_icon");
        if (tray_fails) {
            return fail("no notification area");
        }
        tray_handler = std::move(handler);
        return {};
    }
    int run(ExitHook on_exit) override
    {
        if (on_exit) {
            on_exit();
        }
        return m_exit_code.value_or(0);
    }

private:
    template <class F> bool with(std::string_view label, std::string_view what, F&& f)
    {
        std::scoped_lock lock(m_mutex);
        m_calls.push_back(std::string(what) + " " + std::string(label));
        const auto found = m_windows.find(std::string(label));
        if (found == m_windows.end()) {
            return false;
        }
        std::forward<F>(f)(found->second);
        return true;
    }

    std::mutex m_mutex;
    std::map<std::string, FakeWindow, std::less<>> m_windows;
    std::vector<Monitor> m_monitors;
    bool m_has_primary = true;
    std::vector<std::string> m_calls;
    std::vector<EmittedEvent> m_events;
    std::optional<int> m_exit_code;
};

// An autostart facility that keeps its entry in memory.
class FakeAutostart : public os::AutostartFacility {
public:
    bool enabled = false;
    int enables = 0;
    int stale_cleanups = 0;
    std::optional<std::string> failure;

    std::expected<void, std::string> enable() override
    {
        ++enables;
        if (failure) {
            return std::unexpected(*failure);
        }
        enabled = true;
        return {};
    }
    std::expected<void, std::string> disable() override
    {
        if (failure) {
            return std::unexpected(*failure);
        }
        enabled = false;
        return {};
    }
    std::expected<bool, std::string> is_enabled() override
    {
        if (failure) {
            return std::unexpected(*failure);
        }
        return enabled;
    }
    void remove_stale_entries() override { ++stale_cleanups; }
};

} // namespace brenvik_hub::testing
