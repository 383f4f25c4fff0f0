#pragma once

#include "shell/windows/ui_thread.hpp"

#include <windows.h>

#include <functional>
#include <string_view>

namespace brenvik_hub::windows_shell {

// Where no web view can be shown, a window the user asks for is replaced by one native message
// saying why, with a button that quits the hub (the popup that holds Quit cannot open). Without
// a WebView2 runtime (or its loader) it offers the runtime's download page; with a runtime that
// did not make the windows it offers to try again. Lives on the UI thread.
class RuntimeNotice {
public:
    enum class Kind {
        NoRuntime,
        WindowsFailed,
    };

    inline static constexpr std::wstring_view title = L"Corvane Stable";
    inline static constexpr std::wstring_view download_page =
        L"https://developer.microsoft.com/microsoft-edge/webview2/";

    // `quit` ends the hub, as Quit in its popup does; `try_again` asks the web engine for one more
    // try.
    RuntimeNotice(UiThread& ui, std::function<void()> quit, std::function<void()> try_again)
        : m_ui(ui), m_quit(std::move(quit)), m_try_again(std::move(try_again))
    {
    }

    // Shows the message of `kind` soon, once however often it is asked for; brings it forward
    // when it is already open.
    void request(Kind kind);

private:
    void show();

    UiThread& m_ui;
    std::function<void()> m_quit;
    std::function<void()> m_try_again;
    Kind m_kind = Kind::NoRuntime;
    bool m_queued = false;
    HWND m_open = nullptr;
};

} // namespace brenvik_hub::windows_shell
