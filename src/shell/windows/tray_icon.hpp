#pragma once

#include "core/result.hpp"
#include "core/shell.hpp"

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvik_hub::windows_shell {

// How often, and how many times, the icon is offered to a taskbar that refuses it: while the
// taskbar is still starting after sign-in, or after Explorer restarted, it refuses new icons.
struct AddRetry {
    UINT milliseconds = 1000;
    int attempts = 60;
};

// The hub's icon in the notification area: the application icon (resource `icon_resource`, loaded for the scale of
// the moment each time it is added), no tooltip and no menu. Mouse presses and releases on it become tray events at
// the point the shell reports, in physical pixels; a key selection (Space or Enter on the selected icon, or its
// context-menu key) becomes one released left click at the icon's place. Added again when Explorer restarts. Lives
// on the UI thread.
class TrayIcon {
public:
    // The message the shell sends to the icon's window for every mouse event on the icon.
    static constexpr UINT callback_message = WM_APP + 2;
    static constexpr const wchar_t* window_class = L"CorvaneStableTray";
    static constexpr WORD icon_resource = 1;
    static constexpr UINT icon_id = 1;

    // ended: the hub's hidden window was asked to close (taskkill without /F) or the session
    // ends; the hub then quits as from its tray page. gave_up: the icon could not be added at
    // start-up in all the tries, with the reason. A re-add after Explorer restarted that runs out
    // of tries leaves the hub running without an icon until the next restart of Explorer.
    [[nodiscard]] static Result<std::unique_ptr<TrayIcon>> create(TrayHandler clicks, std::function<void()> ended,
                                                                  std::function<void(const std::string&)> gave_up,
                                                                  AddRetry retry = {});
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    TrayIcon(TrayIcon&&) = delete;
    TrayIcon& operator=(TrayIcon&&) = delete;
    ~TrayIcon();

    // The hidden window that receives the shell's messages for the icon.
    [[nodiscard]] HWND window() const noexcept { return m_window; }
    // Whether the icon is in the notification area now.
    [[nodiscard]] bool added() const noexcept { return m_added; }
    // Whether a balloon waits out the quiet time after a new account's first sign-in.
    enum class QuietTime { Respect, Ignore };
    // The notification area's own balloon beside the icon; used where no page can show a toast.
    // `clicked` runs when the user selects that balloon.
    bool show_balloon(std::wstring_view title, std::wstring_view body, std::function<void()> clicked = {},
                      QuietTime quiet = QuietTime::Respect);
    // The icon's place on the screen as the notification area reports it; none while it cannot
    // say (the icon hidden in the overflow, or no answer).
    [[nodiscard]] std::optional<RECT> place() const;
    // The last click handed on came from the keyboard: the notification area takes the keyboard
    // focus back, as an icon that has finished its UI does.
    void give_focus_back();
    // Runs `call` once on this thread after `milliseconds`; a later request replaces it.
    void call_later(UINT milliseconds, std::function<void()> call);
    // Where the icon's refusals, the tries they took and its re-adds are reported (the hub's log);
    // what came before is handed over at once.
    void report_to(LogSink log)
    {
        m_log = std::move(log);
        for (auto& event : std::exchange(m_unreported, {})) {
            m_log(event);
        }
    }
    // What the icon is added with: its window, image, message and the product name as its tip,
    // which screen readers announce and which no tooltip shows.
    [[nodiscard]] static NOTIFYICONDATAW registration(HWND window, HICON icon);

private:
    TrayIcon(TrayHandler clicks, std::function<void()> ended, std::function<void(const std::string&)> gave_up,
             AddRetry retry);
    [[nodiscard]] bool add();
    void report(std::string event)
    {
        if (m_log) {
            m_log(event);
        } else {
            m_unreported.push_back(std::move(event));
        }
    }
    // Adds the icon, or keeps trying on the timer until the attempts are spent.
    void add_or_retry();
    void on_icon_event(UINT event, WPARAM anchor);
    // Where a keyboard-made opening is anchored: the icon's place, else the last point the icon
    // reported, else the pointer.
    [[nodiscard]] POINT keyboard_anchor(std::optional<POINT> given) const;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

    HICON m_icon = nullptr;
    TrayHandler m_clicks;
    std::function<void()> m_ended;
    std::function<void(const std::string&)> m_gave_up;
    AddRetry m_retry;
    HWND m_window = nullptr;
    UINT m_taskbar_created = 0;
    int m_attempts_left = 0;
    bool m_added = false;
    // Start-up's tries end the hub when they run out; those after Explorer restarted do not.
    bool m_restarted = false;
    // The tries have met a refusal, reported once; the success after it is reported too.
    bool m_refused = false;
    LogSink m_log;
    std::vector<std::string> m_unreported;
    // A right release just came: the context-menu message that follows it is the same click.
    bool m_right_release_seen = false;
    // When the last key selection came (message time): Enter sends it twice on some versions.
    std::optional<LONG> m_last_key_selection;
    std::optional<POINT> m_last_anchor;
    bool m_last_click_by_key = false;
    std::function<void()> m_balloon_clicked;
    std::function<void()> m_later;
};

} // namespace brenvik_hub::windows_shell
