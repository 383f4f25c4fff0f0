#pragma once

#include "core/result.hpp"
#include "core/shell.hpp"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace brenvik_hub::windows_shell {

// The hub's icon in the notification area: the application icon, no tooltip and no menu. Mouse presses and releases on
// it become tray events at the point the shell reports, in physical pixels. Added again when Explorer restarts. Lives
// on the UI thread.
class TrayIcon {
public:
    // The message the shell sends to the icon's window for every mouse event on the icon.
    static constexpr UINT callback_message = WM_APP + 2;
    static constexpr const wchar_t* window_class = L"CorvaneStableTray";

    // ended: the hub's hidden window was asked to close (taskkill without /F) or the session
    // ends; the hub then quits as from its tray page.
    [[nodiscard]] static Result<std::unique_ptr<TrayIcon>> create(HICON icon, TrayHandler clicks,
                                                                  std::function<void()> ended);
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    TrayIcon(TrayIcon&&) = delete;
    TrayIcon& operator=(TrayIcon&&) = delete;
    ~TrayIcon();

    // The hidden window that receives the shell's messages for the icon.
    [[nodiscard]] HWND window() const noexcept { return m_window; }
    // The notification area's own balloon beside the icon; used where no page can show a toast.
    bool show_balloon(std::wstring_view title, std::wstring_view body);

private:
    TrayIcon(HICON icon, TrayHandler clicks, std::function<void()> ended);
    [[nodiscard]] bool add();
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

    HICON m_icon;
    TrayHandler m_clicks;
    std::function<void()> m_ended;
    HWND m_window = nullptr;
    UINT m_taskbar_created = 0;
};

} // namespace brenvik_hub::windows_shell
