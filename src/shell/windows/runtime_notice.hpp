#pragma once

#include "shell/windows/ui_thread.hpp"

#include <windows.h>

#include <functional>
#include <string_view>

namespace brenvik_hub::windows_shell {

// Where no web view can be shown (no WebView2 runtime, or its loader missing), a window the user
// asks for is replaced by one native message saying what is needed, with a button that opens the
// runtime's download page and one that quits the hub (the popup that holds Quit cannot open).
// Lives on the UI thread.
class RuntimeNotice {
public:
    inline static constexpr std::wstring_view title = L"Corvane Stable";
    inline static constexpr std::wstring_view heading = L"Microsoft Edge WebView2 Runtime needed";
    inline static constexpr std::wstring_view text =
        L"Corvane Stable shows its windows with the Microsoft Edge WebView2 Runtime, which is not installed on "
        L"this PC. Install it from its download page, then start Corvane Stable again. Until then the companion "
        L"keeps running and downloads are announced in the notification area.";
    inline static constexpr std::wstring_view download_button = L"Open the download page";
    inline static constexpr std::wstring_view quit_button = L"Quit";
    inline static constexpr std::wstring_view download_page =
        L"https://developer.microsoft.com/microsoft-edge/webview2/";

    // `quit` ends the hub, as Quit in its popup does.
    RuntimeNotice(UiThread& ui, std::function<void()> quit) : m_ui(ui), m_quit(std::move(quit)) {}

    // Shows the message soon, once however often it is asked for; brings it forward when it is
    // already open.
    void request();

private:
    void show();

    UiThread& m_ui;
    std::function<void()> m_quit;
    bool m_queued = false;
    HWND m_open = nullptr;
};

} // namespace brenvik_hub::windows_shell
