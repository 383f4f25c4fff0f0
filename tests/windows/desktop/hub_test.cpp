// brenvik-hub.exe itself on a Win32 desktop (Wine on an X server): from an empty data folder the
// setup window comes up centred and focused; a download line in companion.log shows the toast at
// the bottom-right without taking the focus and hides it 5 s later; a tray click opens the popup
// beside the click point and a second one hides it; a second launch ends with 0 and raises the
// setup window; a close request hides it and records the marker; closing the hub's hidden
// window (as taskkill does without /F) ends the hub with 0.

#include "core/identity.hpp"
#include "os/win32/text.hpp"
#include "shell/windows/folders.hpp"
#include "shell/windows/tray_icon.hpp"
#include "windows/support.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace brenvik_hub::windows_shell {
namespace {

using testing::eventually;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const wchar_t* window_class = L"CorvaneStableWindow";

HWND window_titled(std::string_view title)
{
    return FindWindowW(window_class, os::win32::to_wide(title).c_str());
}

RECT rect_of(HWND window)
{
    RECT area{};
    GetWindowRect(window, &area);
    return area;
}

// Starts the hub with the arguments; the process handle is closed by the caller.
PROCESS_INFORMATION start_hub(const std::wstring& arguments = L"")
{
    std::wstring command = L"\"" + std::filesystem::path(BRENVIK_HUB_PROGRAM).wstring() + L"\"";
    if (!arguments.empty()) {
        command += L" " + arguments;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    EXPECT_NE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process),
              FALSE);
    CloseHandle(process.hThread);
    return process;
}

DWORD wait_for_exit(HANDLE process, DWORD milliseconds)
{
    if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) {
        return STILL_ACTIVE;
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
}

TEST(HubOnWindows, ShowsSetupToastAndPopupAndQuitsCleanly)
{
    auto data = app_data_dir();
    ASSERT_TRUE(data.has_value());
    std::filesystem::create_directories(*data);
    for (const char* name : {"setup-complete", "autostart-disabled", "companion.log"}) {
        std::filesystem::remove(*data / name);
    }

    PROCESS_INFORMATION hub = start_hub();
    ASSERT_NE(hub.hProcess, nullptr);

    // First run: the setup window is shown centred on the work area and has the focus.
    HWND setup = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
            setup = window_titled("Corvane \u2014 Browser setup");
            return setup != nullptr && IsWindowVisible(setup) != FALSE;
        },
        20s));
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT placed = rect_of(setup);
    EXPECT_EQ(placed.left, work.left + (work.right - work.left - 500) / 2);
    EXPECT_EQ(placed.top, work.top + (work.bottom - work.top - 716) / 2);
    EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == setup; }, 5s));

    HWND toast = window_titled("Download started");
    HWND popup = window_titled("Corvane");
    ASSERT_NE(toast, nullptr);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(IsWindowVisible(toast), FALSE);
    EXPECT_EQ(IsWindowVisible(popup), FALSE);

    // A download start: the toast at the bottom-right of the primary monitor, topmost, the
    // focus left on the setup window, hidden about 5 s later.
    {
        std::ofstream log(*data / "companion.log", std::ios::binary | std::ios::app);
        log << "[job 7] preparing https://media.example/clip\n";
    }
    const auto written = Clock::now();
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(toast) != FALSE; }, 5s));
    const RECT toast_at = rect_of(toast);
    const int screen_width = GetSystemMetrics(SM_CXSCREEN);
    const int screen_height = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(toast_at.left, screen_width - 340 - 20);
    EXPECT_EQ(toast_at.top, screen_height - 84 - 64);
    EXPECT_NE(GetWindowLongPtrW(toast, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(GetForegroundWindow(), setup) << "the toast took the focus";
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(toast) == FALSE; }, 10s));
    const auto shown_for = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - written);
    EXPECT_GE(shown_for, 4500ms);

    // The tray icon: a released left click opens the popup beside the point, a second hides it.
    HWND tray = FindWindowW(TrayIcon::window_class, L"");
    ASSERT_NE(tray, nullptr);
    const auto click = [&] {
        PostMessageW(tray, TrayIcon::callback_message, MAKEWPARAM(1200, 790), MAKELPARAM(WM_LBUTTONUP, 1));
    };
    click();
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(popup) != FALSE; }, 5s));
    const RECT popup_at = rect_of(popup);
    EXPECT_EQ(popup_at.left, 1200 - 292 + 20);
    EXPECT_EQ(popup_at.top, screen_height - 260 - 64);
    click();
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(popup) == FALSE; }, 5s));

    // A second launch hands over, ends with 0 and brings the setup window forward.
    SetForegroundWindow(GetDesktopWindow());
    PROCESS_INFORMATION second = start_hub();
    EXPECT_EQ(wait_for_exit(second.hProcess, 20000), 0U);
    CloseHandle(second.hProcess);
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(setup) != FALSE && GetForegroundWindow() == setup; }, 5s));

    // A close request hides the setup window and records that setup was shown.
    PostMessageW(setup, WM_CLOSE, 0, 0);
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(setup) == FALSE; }, 5s));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(*data / "setup-complete"); }, 5s));
    EXPECT_EQ(wait_for_exit(hub.hProcess, 0), static_cast<DWORD>(STILL_ACTIVE)) << "closing hid, not quit";

    // Closing the hub's hidden window ends the hub through its exit path.
    PostMessageW(tray, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_for_exit(hub.hProcess, 20000), 0U);
    CloseHandle(hub.hProcess);
}

} // namespace
} // namespace brenvik_hub::windows_shell
