#pragma once

// What the host asked of the double, kept for the test to read back from any thread, and the
// optional event log for tests that watch brenvik-hub.exe from another process.

#include "com_object.hpp"
#include "settings_values.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brenvik_double {

class Controller;
class Environment;

// What a test may have the double refuse to create.
enum class Creation { Environment = 0, Controller = 1 };

// When an environment's browser process says it has ended (BrowserProcessExited).
enum class BrowserExit {
    // Soon after the last view of the environment has closed, as the runtime does.
    Soon = 0,
    // Only when the test says so (brenvik_double_browser_exited): a browser slow to end.
    Held = 1,
    // Never: the environment does not answer ICoreWebView2Environment5, as an older runtime.
    NotAnnounced = 2,
};

struct EnvironmentRecord {
    std::optional<std::wstring> browser_folder;
    std::optional<std::wstring> user_data_folder;
    bool options = false;
    std::optional<std::wstring> browser_arguments;
};

// How the host answered a request for a document.
struct DocumentAnswer {
    int status = 0;
    std::wstring reason;
    std::wstring headers;
};

struct ViewRecord {
    std::size_t environment = 0;
    HWND parent = nullptr;
    RECT bounds{};
    int bounds_sets = 0;
    bool visible = true;
    std::optional<COREWEBVIEW2_COLOR> background;
    double zoom = 1.0;
    // The monitor's scale times the user's text size, as the runtime reports it.
    double rasterization_scale = 1.0;
    bool detects_monitor_scale = true;
    COREWEBVIEW2_BOUNDS_MODE bounds_mode = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
    SettingsValues settings;
    std::vector<std::wstring> scripts;
    std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
    std::vector<std::wstring> navigations;
    std::optional<std::wstring> document;
    std::optional<DocumentAnswer> document_answer;
    std::vector<std::wstring> posted;
    std::vector<std::wstring> posted_strings;
    // Every message posted to the page, kept or not (BRENVIK_WEBVIEW2_DOUBLE_FORGET_POSTED).
    long long posted_count = 0;
    int focus_moves = 0;
    int parent_moves = 0;
    int reloads = 0;
    bool closed = false;
};

// One lock guards it all, and it is never held while a host's handler runs.
class DoubleState {
public:
    // `window` is the message window of the creating thread, where the environment lives.
    std::size_t add_environment(EnvironmentRecord record, HWND window, Environment* environment);
    // Drops an environment that is going away; its record stays.
    void forget_environment(std::size_t environment);
    // The live environments with the message window of their thread.
    [[nodiscard]] std::vector<std::pair<std::size_t, HWND>> environments() const;
    // Call on the environment's thread: null once it is gone.
    [[nodiscard]] ComPtr<Environment> environment(std::size_t environment) const;

    // The next `times` creations of `kind` fail with `result`, through their handlers.
    void refuse(Creation kind, HRESULT result, int times);
    // S_OK, or the result of a refusal still to be given (which is then used up).
    [[nodiscard]] HRESULT take_refusal(Creation kind);
    void set_browser_exit(BrowserExit exit);
    [[nodiscard]] BrowserExit browser_exit() const;
    // The browsers of the next `times` environments fail as soon as a view of theirs is made.
    void fail_browsers(int times);
    // Whether the environment being made is one of those (which is then used up).
    [[nodiscard]] bool take_browser_failure();
    // Whether an open view of the environment is left.
    [[nodiscard]] bool has_open_view(std::size_t environment) const;

    // Views are numbered in the order they are made, across the process.
    int add_view(ViewRecord record, HWND window, Controller* controller);
    // Drops a controller that is going away; its record stays, closed.
    void forget(int view);

    // Runs `visit` on the record of a view the double made (so the number is always valid).
    template <class Visit> auto with_view(int view, Visit visit)
    {
        const std::lock_guard lock(m_mutex);
        return visit(m_views[static_cast<std::size_t>(view)].record);
    }

    // The message window of the view's thread; null for no such view.
    [[nodiscard]] HWND window_of(int view) const;
    // Call on the view's thread, where the host releases its objects: null once it is gone.
    [[nodiscard]] ComPtr<Controller> controller(int view) const;
    [[nodiscard]] std::vector<ComPtr<Controller>> controllers_of_environment(std::size_t environment) const;
    // The views not closed, with the message window of their thread.
    [[nodiscard]] std::vector<std::pair<int, HWND>> live_views() const;

    // The user's text size (1 is 100 %): from BRENVIK_WEBVIEW2_DOUBLE_TEXT_SCALE at first, then
    // as a test sets it.
    [[nodiscard]] double text_scale() const;
    void set_text_scale(double scale);

    [[nodiscard]] std::string json() const;

private:
    struct ViewEntry {
        ViewRecord record;
        HWND window = nullptr;
        Controller* controller = nullptr;
    };

    struct EnvironmentEntry {
        EnvironmentRecord record;
        HWND window = nullptr;
        Environment* environment = nullptr;
    };
    struct Refusal {
        HRESULT result = S_OK;
        int times = 0;
    };

    mutable std::mutex m_mutex;
    std::vector<EnvironmentEntry> m_environments;
    std::array<Refusal, 2> m_refusals{};
    BrowserExit m_browser_exit = BrowserExit::Soon;
    int m_browsers_to_fail = 0;
    std::vector<ViewEntry> m_views;
    std::optional<double> m_text_scale;
};

DoubleState& state();

// Appends `event` as one line to the file BRENVIK_WEBVIEW2_DOUBLE_LOG names, if it names one.
void log_event(const nlohmann::json& event);

} // namespace brenvik_double
