/*
 * Shows at most one native message at a time and acts on the button pressed. request() records the
 * kind and posts show() to the UI thread's loop; show() then blocks until the message is closed.
 * Two members guard against a second message: m_queued is set from the request until the message
 * closes, and m_open holds the dialog's window, filled in by the dialog's callback, so that a
 * repeated request can raise it.
 */
#include "shell/windows/runtime_notice.hpp"

#include "core/texts/texts.hpp"
#include "os/win32/text.hpp"

#include <commctrl.h>
#include <shellapi.h>

#include <string>

namespace brenvik_hub::windows_shell {

namespace {

// Kept clear of the small system ids such as IDCANCEL, which the task dialog returns when it is
// closed without a choice.
constexpr int download_button_id = 100;
constexpr int quit_button_id = 101;
constexpr int try_again_button_id = 102;

HRESULT CALLBACK on_dialog_event(HWND window, UINT notification, WPARAM /*wparam*/, LPARAM /*lparam*/, LONG_PTR data)
{
    if (notification == TDN_CREATED) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the dialog hands back its owner as an integer
        *reinterpret_cast<HWND*>(data) = window;
        SetForegroundWindow(window);
    }
    // For a button click S_OK lets the dialog close; other values would keep it open.
    return S_OK;
}

std::wstring said(std::string_view key)
{
    return os::win32::to_wide(texts::text(key));
}

void open_download_page()
{
    const std::wstring page(RuntimeNotice::download_page);
    ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace

void RuntimeNotice::request(Kind kind)
{
    // Stored before the early returns, so a message still queued shows the kind asked for last,
    // while one already open keeps its text.
    m_kind = kind;
    if (m_open != nullptr) {
        SetForegroundWindow(m_open);
        return;
    }
    // Also true while the fallback message box is up, since that one never sets m_open.
    if (m_queued) {
        return;
    }
    // Shown from the loop, not inside the caller: a tray click or a second launch goes on at once
    // and the message's own loop keeps the hub's work turning.
    m_queued = true;
    m_ui.post([this] { show(); });
}

void RuntimeNotice::show()
{
    const bool failed = m_kind == Kind::WindowsFailed;
    const std::wstring title_text(title);
    const std::wstring heading_text = said(failed ? "notice.runtime.failed_heading" : "notice.runtime.heading");
    const std::wstring body = said(failed ? "notice.runtime.failed_text" : "notice.runtime.text");
    const int action_id = failed ? try_again_button_id : download_button_id;
    const std::wstring button_text = said(failed ? "notice.runtime.try_again" : "notice.runtime.download");
    const std::wstring quit_text = said("notice.runtime.quit");
    // These hold bare pointers into the strings above, which must live until the dialog returns.
    const TASKDIALOG_BUTTON buttons[] = {{action_id, button_text.c_str()}, {quit_button_id, quit_text.c_str()}};

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_CLOSE_BUTTON;
    config.pszWindowTitle = title_text.c_str();
    config.pszMainIcon = TD_INFORMATION_ICON;
    config.pszMainInstruction = heading_text.c_str();
    config.pszContent = body.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = action_id;
    config.pfCallback = &on_dialog_event;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&m_open);

    int pressed = 0;
    HRESULT shown = TaskDialogIndirect(&config, &pressed, nullptr, nullptr);
    if (FAILED(shown)) {
        // Without version 6 of the common controls there is no task dialog; a message box says
        // the same.
        const std::wstring question =
            said(failed ? "notice.runtime.try_again_question" : "notice.runtime.download_question");
        const std::wstring plain = heading_text + L"\n\n" + body + L"\n\n" + question;
        const int answer = MessageBoxW(nullptr, plain.c_str(), title_text.c_str(),
                                       MB_YESNOCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND);
        // Yes stands for the action, No for quitting; Cancel gives 0, which matches no button
        // below.
        pressed = answer == IDYES ? action_id : answer == IDNO ? quit_button_id : 0;
    }
    // Reset before the callbacks run, so that a try that leads to another request() can queue a
    // new message.
    m_open = nullptr;
    m_queued = false;
    if (pressed == download_button_id) {
        open_download_page();
    } else if (pressed == try_again_button_id && m_try_again) {
        m_try_again();
    } else if (pressed == quit_button_id && m_quit) {
        m_quit();
    }
}

} // namespace brenvik_hub::windows_shell
