#pragma once

#include "core/geometry.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik_hub {

// The desktop as the core sees it. Every window operation may be called from any thread; the
// shell carries it out on its UI thread and waits. Window operations report success as a bool
// and the core ignores failures: a missing window or a refused move, show or focus is skipped.
class Shell {
public:
    Shell() = default;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    virtual ~Shell() = default;

    [[nodiscard]] virtual bool window_exists(std::string_view label) = 0;
    [[nodiscard]] virtual std::optional<Size> outer_size(std::string_view label) = 0;
    // Moves the window's outer top-left corner.
    virtual bool move_window(std::string_view label, Point top_left) = 0;
    virtual bool show_window(std::string_view label) = 0;
    virtual bool hide_window(std::string_view label) = 0;
    virtual bool center_window(std::string_view label) = 0;
    // Gives the window the keyboard focus and brings it to the foreground.
    virtual bool focus_window(std::string_view label) = 0;
    [[nodiscard]] virtual std::optional<bool> is_visible(std::string_view label) = 0;
    virtual bool set_focusable(std::string_view label, bool focusable) = 0;
    // Native operations straight on the platform window, issued from the calling thread. They
    // return false when the window has no native handle, and the core falls back to
    // show_window / hide_window.
    virtual bool show_topmost_without_activating(std::string_view label) = 0;
    virtual bool native_hide(std::string_view label) = 0;
    // Asks the window manager to draw no border colour around the window (Windows 11 only).
    virtual bool clear_border_colour(std::string_view label) = 0;

    [[nodiscard]] virtual std::optional<Monitor> monitor_at(Point point) = 0;
    [[nodiscard]] virtual std::optional<Monitor> primary_monitor() = 0;
    // The primary monitor's work area while the desktop shows no tray icon at all, where a second
    // launch then opens the popup; none while a tray shows the icon, which a Windows taskbar always
    // does.
    [[nodiscard]] virtual std::optional<Rect> trayless_work_area() { return std::nullopt; }
    // Whether the desktop asks for quiet now (its do-not-disturb setting, a full-screen program in
    // front): a toast is then counted and stored but its card stays away. Asked once per toast.
    // Never on Windows, whose shell holds the card back by the system's own rules.
    [[nodiscard]] virtual bool toast_card_held_back() { return false; }
    // The popup was dismissed from its page (Escape): a tray that opened it from the keyboard
    // takes the keyboard focus back, so the user's keys go on where they started.
    virtual void give_focus_back_to_tray() {}
    // The first run's setup has just been completed: a desktop that may keep the tray icon out of
    // sight tells the user, once, where it is.
    virtual void first_run_ended() {}

    // Delivers the event to every page's listeners; events sent before a page has loaded are
    // kept for it.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // Ends the event loop; the exit hook runs and run() returns code.
    virtual void exit(int code) = 0;

    // The tray icon's description for screen readers, told when the computed state changes;
    // returns at once. Where the icon carries only its name (the Windows tip), the shell keeps
    // nothing.
    virtual void describe_tray(std::string_view description) { (void)description; }

    // Puts the text on the desktop's clipboard; false when it was refused.
    virtual bool copy_to_clipboard(std::string_view text) = 0;

    // The web engine and its version, for the hub's log and diagnostics; empty when unknown.
    [[nodiscard]] virtual std::string web_engine_version() { return {}; }

    [[nodiscard]] virtual Result<std::filesystem::path> resource_dir() = 0;
    [[nodiscard]] virtual Result<std::filesystem::path> app_data_dir() = 0;
};

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayEvent {
    TrayEventKind kind = TrayEventKind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
    double x = 0; // physical screen pixels
    double y = 0;
};

enum class WindowEventKind { CloseRequested, FocusLost, Other };

struct WindowEvent {
    std::string label;
    WindowEventKind kind = WindowEventKind::Other;
};

// A page call's reply: the JSON result, or one message string.
using Reply = std::expected<Json, std::string>;

// What a second copy prints and exits with, as the running hub answered its request.
struct LaunchAnswer {
    int code = 0;
    std::string out;       // for the second copy's standard output
    std::string err;       // for its standard error
    bool hub_ends = false; // the running hub is ending: the second copy waits until it has
};

// Answers a second launch once; callable from any thread, during or after the handler.
using LaunchReply = std::function<void(const LaunchAnswer&)>;

using TrayHandler = std::function<void(const TrayEvent&)>;
// Hands one event's text (made by a log_event function) to the hub's log; callable from any
// thread, returns at once and never fails.
using LogSink = std::function<void(std::string_view event)>;
using SecondLaunchHandler = std::function<void(const std::vector<std::string>& arguments,
                                               const std::filesystem::path& working_folder, LaunchReply reply)>;
// Returns no value to decline a name it does not know; the shell then rejects the call itself.
using PageCallHandler = std::function<std::optional<Reply>(std::string_view name, const Json& arguments)>;
using WindowEventHandler = std::function<void(const WindowEvent&)>;

// Start-up work that runs once on the UI thread after the windows exist, hidden.
using SetupHook = std::function<Result<void>()>;
using ExitHook = std::function<void()>;

} // namespace brenvik_hub
