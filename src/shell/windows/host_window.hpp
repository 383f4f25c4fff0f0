#pragma once

#include "core/geometry.hpp"
#include "core/identity.hpp"
#include "core/result.hpp"
#include "core/shell.hpp"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace brenvik_hub::windows_shell {

// What a window hosts (its web view), told when the window is resized, moved, activated,
// shown or hidden.
class WindowContent {
public:
    WindowContent() = default;
    WindowContent(const WindowContent&) = delete;
    WindowContent& operator=(const WindowContent&) = delete;
    WindowContent(WindowContent&&) = delete;
    WindowContent& operator=(WindowContent&&) = delete;
    virtual ~WindowContent() = default;
    virtual void resized() = 0;
    virtual void moved() = 0;
    virtual void activated() = 0;
    virtual void shown() = 0;
    virtual void hidden() = 0;
};

// Where a page draws nothing: the desktop shows through (a window hosting a transparent web
// view), or the pages' base colour.
enum class Backdrop { Desktop, Opaque };

// One of the hub's frameless windows, built from its configuration: hidden at creation, sized in
// logical pixels times the primary monitor's scale, topmost and kept out of the taskbar as
// configured. A close request and a loss of focus become window events; a close request never
// destroys the window. Its content (the web view) follows its size, place and activation.
// Created and used on the thread that runs the message loop; only the native operations
// (native_window.hpp) may come from elsewhere.
class HostWindow {
public:
    using Events = std::function<void(const WindowEvent&)>;

    [[nodiscard]] static Result<std::unique_ptr<HostWindow>> create(const WindowConfig& config, Events events,
                                                                    Backdrop backdrop = Backdrop::Opaque);
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HostWindow(HostWindow&&) = delete;
    HostWindow& operator=(HostWindow&&) = delete;
    ~HostWindow();

    [[nodiscard]] HWND handle() const noexcept { return m_window; }
    [[nodiscard]] const std::string& label() const noexcept { return m_label; }

    [[nodiscard]] std::optional<Size> outer_size() const;
    bool move(Point top_left);
    // Shows the window; one that is not focused when created is shown without taking the focus.
    // A window whose content has nothing to show yet is shown (and focused, when that was asked)
    // once its content is ready; until then it stays hidden and the call answers false.
    bool show();
    bool hide();
    // Centres the window on the work area of the monitor it is on.
    bool centre();
    bool focus();
    [[nodiscard]] bool visible() const;
    // A window that is not focusable is never activated, neither by showing nor by a click.
    bool set_focusable(bool focusable);
    // The window in front when this one was shown without activation: should it be activated
    // all the same, the foreground goes back there. Any thread.
    void note_foreground(HWND window) noexcept { m_foreground_at_show = window; }
    [[nodiscard]] bool focusable() const;
    // The scale the content draws at (a web view's rasterization scale: the monitor's scale
    // times the user's text size). The window takes its logical size times that scale, keeping
    // its centre when it is a centred window and its bottom-right corner otherwise (where the
    // popup and the toast are placed from), and keeps the text size's share on other monitors.
    void content_scale(double scale);
    // The content told of size, place and activation; null for none.
    void set_content(WindowContent* content) noexcept { m_content = content; }
    // The content has something to show (its page has loaded), or no longer has. A show asked
    // for meanwhile happens now. Any thread may read `content_ready`.
    void content_ready();
    void content_lost() noexcept { m_ready = false; }
    [[nodiscard]] bool content_is_ready() const noexcept { return m_content == nullptr || m_ready.load(); }
    // A show or focus asked for before the content was ready, forgotten; true when there was one.
    bool drop_waiting_show() noexcept { return std::exchange(m_waiting, Waiting::Nothing) != Waiting::Nothing; }

private:
    enum class Waiting { Nothing, Show, Focus };

    HostWindow(std::string label, bool activate_on_show, Events events);
    // The window's size at its present monitor's scale and the text size.
    [[nodiscard]] Size scaled_size() const;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    // Whether losing activation to `other` is a loss of focus: not when it goes to a window
    // inside this one (the web view's own child windows).
    [[nodiscard]] bool loses_focus_to(HWND other) const;

    std::string m_label;
    bool m_activate_on_show;
    Events m_events;
    HWND m_window = nullptr;
    WindowContent* m_content = nullptr;
    std::atomic<bool> m_ready{false};
    Waiting m_waiting = Waiting::Nothing;
    // Set while the hub itself places the window, so the scale change it causes keeps that place.
    bool m_placing = false;
    Size m_logical_size; // from the configuration; the centred window's size before any cut
    bool m_centred = false;
    // The content's scale over the monitor's: the user's text size, 1 until the content says.
    double m_text_scale = 1.0;
    std::atomic<HWND> m_foreground_at_show{nullptr};
};

} // namespace brenvik_hub::windows_shell
