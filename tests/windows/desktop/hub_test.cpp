// brenvik-hub.exe itself on a Win32 desktop (Wine on an X server), beside the test double of the
// WebView2 runtime: from an empty data folder the three pages load from the built-in content and
// the setup window comes up centred and focused; a download line in companion.log reaches the
// pages and shows the toast at the bottom-right without taking the focus and hides it 5 s later;
// a tray click opens the popup beside the click point and tells its page, a second one hides it;
// a key selection, the context-menu key and a right click each toggle the popup once, and a click
// on the icon while the popup is open (the taskbar activated by the press) leaves it closed, a
// double click leaves open the popup its first click opened, and Shift+F10 places it at the
// icon's place;
// a second launch ends with 0 and raises the setup window; a close request hides it and records
// the marker; closing the hub's hidden window (as taskkill does without /F) ends the hub with 0,
// also in the middle of a burst of toasts; a close request or the session's end while the
// start-up probe is held by a companion port that drips its answer ends the hub at once.
//
// Without the runtime (no loader beside the program) the hub still starts and supervises the
// companion, a tray click shows one message about the runtime instead of the popup, and it
// quits cleanly, also from that message.
//
// Twenty launches released at the same instant with no hub running leave one hub and one companion.

#include "core/companion/probe.hpp"
#include "core/identity.hpp"
#include "core/json.hpp"
#include "core/texts/texts.hpp"
#include "os/win32/text.hpp"
#include "shell/windows/folders.hpp"
#include "shell/windows/quit_window.hpp"
#include "shell/windows/runtime_notice.hpp"
#include "shell/windows/tray_icon.hpp"
#include "windows/desktop/real_runtime.hpp"
#include "windows/desktop/stand_in_taskbar.hpp"
#include "windows/dripping_port.hpp"
#include "windows/support.hpp"

#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brenvik_hub::windows_shell {
namespace {

using testing::eventually;
using testing::StandInTaskbar;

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

// The hub beside a web view runtime: the real one where it is installed, else the test double.
const char* hub_with_runtime()
{
    return testing::real_runtime_installed() ? BRENVIK_HUB_PROGRAM : BRENVIK_HUB_WITH_RUNTIME;
}

// Starts the hub with the arguments; the process handle is closed by the caller.
PROCESS_INFORMATION start_hub(const std::wstring& arguments = L"", const char* program = hub_with_runtime())
{
    return testing::start_built(program, arguments);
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

// A fresh data folder, as on a first run.
std::filesystem::path fresh_data_folder()
{
    auto data = app_data_dir();
    EXPECT_TRUE(data.has_value());
    std::filesystem::create_directories(*data);
    for (const char* name : {"setup-complete", "autostart-disabled", "companion.log"}) {
        std::filesystem::remove(*data / name);
    }
    return *data;
}

// What the runtime's double saw, one JSON record a line.
class RuntimeLog {
public:
    RuntimeLog() : m_path(std::filesystem::temp_directory_path() / "brenvik-webview2-double.log")
    {
        std::filesystem::remove(m_path);
        SetEnvironmentVariableW(L"BRENVIK_WEBVIEW2_DOUBLE_LOG", m_path.c_str());
    }
    RuntimeLog(const RuntimeLog&) = delete;
    RuntimeLog& operator=(const RuntimeLog&) = delete;
    ~RuntimeLog() { SetEnvironmentVariableW(L"BRENVIK_WEBVIEW2_DOUBLE_LOG", nullptr); }

    [[nodiscard]] std::vector<Json> records(std::string_view event) const
    {
        std::vector<Json> found;
        for (const auto& line : testing::lines_of(testing::read_file(m_path))) {
            if (Json record = Json::parse(line, nullptr, false); record.is_object() && record["event"] == event) {
                found.push_back(std::move(record));
            }
        }
        return found;
    }
    // Events posted to the pages, by name.
    [[nodiscard]] std::multiset<std::string> page_events() const
    {
        std::multiset<std::string> events;
        for (const auto& posted : records("posted")) {
            if (const Json message = Json::parse(posted["json"].get<std::string>(), nullptr, false);
                message.contains("event")) {
                events.insert(message["event"].get<std::string>());
            }
        }
        return events;
    }

private:
    std::filesystem::path m_path;
};

// The companion bundle beside the copy of the hub without a runtime: its node.exe is the test
// child, which records its process id there when it starts.
std::filesystem::path companion_record()
{
    return testing::built_file(BRENVIK_HUB_WITHOUT_RUNTIME).parent_path() / "companion" / "companion.pid";
}

void clear_companion_record()
{
    std::filesystem::remove(companion_record());
}

// The companion that hub started, to wait on; null when none started within 20 s.
HANDLE started_companion()
{
    DWORD companion = 0;
    eventually(
        [&] {
            const auto text = testing::read_file(companion_record());
            companion = text.empty() ? 0 : static_cast<DWORD>(std::stoul(text));
            return companion != 0;
        },
        20s);
    return companion == 0 ? nullptr : OpenProcess(SYNCHRONIZE, FALSE, companion);
}

// A hub started at log-on after setup was done; its tray window, null when none came in 20 s.
HWND start_hidden_hub(const std::filesystem::path& data, PROCESS_INFORMATION& hub)
{
    {
        std::ofstream(data / "setup-complete");
    }
    hub = start_hub(L"--hidden");
    HWND tray = nullptr;
    eventually([&] { return (tray = FindWindowW(TrayIcon::window_class, L"")) != nullptr; }, 20s);
    return tray;
}

TEST(HubOnWindows, ShowsSetupToastAndPopupAndQuitsCleanly)
{
    if (testing::real_runtime_installed()) {
        GTEST_SKIP() << testing::needs_the_double;
    }
    const auto data = fresh_data_folder();
    const RuntimeLog runtime;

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
    // Each window has its page, served from the table inside the executable.
    ASSERT_TRUE(eventually([&] { return runtime.records("document").size() >= 3; }, 20s));
    std::set<std::string> pages;
    for (const auto& document : runtime.records("document")) {
        EXPECT_EQ(document["status"], 200) << document.dump();
        EXPECT_EQ(document["content_type"], "text/html; charset=utf-8");
        pages.insert(document["uri"].get<std::string>());
    }
    EXPECT_EQ(pages,
              (std::set<std::string>{"https://corvane.localhost/setup.html", "https://corvane.localhost/toast.html",
                                     "https://corvane.localhost/tray-menu.html"}));

    HWND toast = window_titled("Download started");
    HWND popup = window_titled("Corvane");
    ASSERT_NE(toast, nullptr);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(IsWindowVisible(toast), FALSE);
    EXPECT_EQ(IsWindowVisible(popup), FALSE);

    // A download start: the toast at the bottom-right of the primary monitor, topmost, the
    // focus left on the setup window, hidden about 5 s later.
    {
        std::ofstream log(data / "companion.log", std::ios::binary | std::ios::app);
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
    EXPECT_EQ(runtime.page_events().count("toast"), 3U) << "the toast event reaches every page";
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
    EXPECT_TRUE(eventually([&] { return runtime.page_events().count("tray-menu-opened") == 3; }, 5s));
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
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(data / "setup-complete"); }, 5s));
    EXPECT_EQ(wait_for_exit(hub.hProcess, 0), static_cast<DWORD>(STILL_ACTIVE)) << "closing hid, not quit";

    // Closing the hub's hidden window ends the hub through its exit path.
    PostMessageW(tray, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_for_exit(hub.hProcess, 20000), 0U);
    CloseHandle(hub.hProcess);
}

// The popup from the keyboard: a key selection (twice for one Enter on some versions) and the
// context-menu key each act as one released left click at the icon's place; the context-menu
// message after a right release is the same click. A click on the icon while the popup is open
// activates the taskbar first: the popup hides on the focus loss, and the release only confirms
// it rather than opening it again. A double click leaves open the popup its first click opened,
// though its second press activates the taskbar.
TEST(HubOnWindows, TheTrayIconAnswersKeySelectionsAndClicksWhileOpen)
{
    const auto data = fresh_data_folder();
    PROCESS_INFORMATION hub{};
    HWND tray = start_hidden_hub(data, hub);
    ASSERT_NE(tray, nullptr);
    HWND popup = window_titled("Corvane");
    ASSERT_NE(popup, nullptr);
    const int screen_height = GetSystemMetrics(SM_CYSCREEN);
    const auto send = [&](UINT event, int x = 1200, int y = 790) {
        SendMessageW(tray, TrayIcon::callback_message, MAKEWPARAM(x, y), MAKELPARAM(event, 1));
    };
    const auto shown = [&] { return IsWindowVisible(popup) != FALSE; };
    const auto settles_at = [&](bool visible) {
        // A second toggle would come with the same message; give the hub its turn first.
        Sleep(300);
        return eventually([&] { return shown() == visible; }, 5s) && shown() == visible;
    };

    // Space on the selected icon: the popup opens beside the anchor.
    send(NIN_KEYSELECT, 1000, 790);
    ASSERT_TRUE(settles_at(true));
    EXPECT_EQ(rect_of(popup).left, 1000 - 292 + 20);
    EXPECT_EQ(rect_of(popup).top, screen_height - 260 - 64);
    // Enter, sent twice at once: one toggle, the popup hides.
    send(NIN_KEYSELECT);
    send(NIN_KEYSELECT);
    EXPECT_TRUE(settles_at(false));
    // Shift+F10 on the icon opens it.
    send(WM_CONTEXTMENU);
    EXPECT_TRUE(settles_at(true));
    // A right click: press, release, then the context-menu message; one toggle.
    send(WM_RBUTTONDOWN);
    send(WM_RBUTTONUP);
    send(WM_CONTEXTMENU);
    EXPECT_TRUE(settles_at(false));

    // Open, then a press on the icon activates the taskbar and the popup hides; the release
    // confirms the hide.
    send(WM_LBUTTONUP);
    ASSERT_TRUE(settles_at(true));
    ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == popup; }, 5s));
    {
        // Gone before the hub's next word to the notification area, which Wine sends to the
        // first window of this class it finds.
        const StandInTaskbar taskbar;
        send(WM_LBUTTONDOWN);
        SetForegroundWindow(taskbar.get());
        ASSERT_TRUE(eventually([&] { return !shown(); }, 5s)) << "the focus loss did not hide the popup";
        send(WM_LBUTTONUP);
        EXPECT_TRUE(settles_at(false)) << "the release opened the popup again";
    }
    // A later click opens it as usual.
    Sleep(GetDoubleClickTime() + 100);
    send(WM_LBUTTONUP);
    EXPECT_TRUE(settles_at(true));
    Sleep(GetDoubleClickTime() + 100);
    send(WM_LBUTTONUP);
    ASSERT_TRUE(settles_at(false));

    // A double click from closed, as Windows sends it: press, release (the popup opens and takes
    // the focus), the second press activates the taskbar and arrives as WM_LBUTTONDBLCLK, then
    // the last release. The popup stays open and gets the focus back. Only a sequence within the
    // double-click time is one; a slower run is played again.
    const auto double_click_time = std::chrono::milliseconds(GetDoubleClickTime());
    bool played = false;
    for (int attempt = 0; attempt < 5 && !played; ++attempt) {
        Sleep(GetDoubleClickTime() + 100);
        if (shown()) {
            send(WM_LBUTTONUP);
            ASSERT_TRUE(settles_at(false));
            Sleep(GetDoubleClickTime() + 100);
        }
        const StandInTaskbar taskbar;
        const auto started = Clock::now();
        send(WM_LBUTTONDOWN);
        send(WM_LBUTTONUP);
        const bool focused = GetForegroundWindow() == popup;
        SetForegroundWindow(taskbar.get());
        send(WM_LBUTTONDBLCLK);
        send(WM_LBUTTONUP);
        played = focused && Clock::now() - started < double_click_time;
        if (played) {
            EXPECT_TRUE(settles_at(true)) << "the double click closed the popup";
            EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == popup; }, 5s)) << "the taskbar kept the focus";
            Sleep(GetDoubleClickTime() + 100);
            EXPECT_TRUE(shown()) << "the second press's focus loss hid the popup later";
        }
    }
    EXPECT_TRUE(played) << "no double click within " << double_click_time.count() << " ms in five tries";

    // Shift+F10 on the icon: WM_CONTEXTMENU's point means nothing; the popup is placed at the
    // icon's place as the notification area reports it, or, where it cannot (Wine), at the last
    // point the icon reported.
    Sleep(GetDoubleClickTime() + 100);
    send(WM_LBUTTONUP, 1100, 790);
    ASSERT_TRUE(settles_at(false));
    send(WM_CONTEXTMENU, 3, 3);
    ASSERT_TRUE(settles_at(true));
    NOTIFYICONIDENTIFIER icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = tray;
    icon.uID = TrayIcon::icon_id;
    RECT place{};
    const int anchor_x = Shell_NotifyIconGetRect(&icon, &place) == S_OK && place.right > place.left
                             ? place.left + (place.right - place.left) / 2
                             : 1100;
    EXPECT_EQ(rect_of(popup).left,
              std::max(12L, std::min<LONG>(anchor_x - 292 + 20, GetSystemMetrics(SM_CXSCREEN) - 292 - 12)));

    PostMessageW(tray, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_for_exit(hub.hProcess, 20000), 0U);
    CloseHandle(hub.hProcess);
}

TEST(HubOnWindows, QuitsInTheMiddleOfABurstOfToasts)
{
    const auto data = fresh_data_folder();
    PROCESS_INFORMATION hub{};
    HWND tray = start_hidden_hub(data, hub);
    ASSERT_NE(tray, nullptr);
    HWND toast = window_titled("Download started");
    ASSERT_NE(toast, nullptr);
    // The watcher shows and the toast timer hides while the hub is asked to quit.
    for (int round = 0; round < 20; ++round) {
        {
            std::ofstream log(data / "companion.log", std::ios::binary | std::ios::app);
            log << "[job " << round << "] preparing https://media.example/clip\n";
        }
        if (round == 10) {
            ASSERT_TRUE(eventually([&] { return IsWindowVisible(toast) != FALSE; }, 5s));
            PostMessageW(tray, WM_CLOSE, 0, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(wait_for_exit(hub.hProcess, 20000), 0U) << "the hub hung on its way out";
    CloseHandle(hub.hProcess);
}

TEST(HubOnWindows, WithoutTheRuntimeSupervisesTheCompanionAndSaysWhatIsNeeded)
{
    const auto data = fresh_data_folder();
    clear_companion_record();
    PROCESS_INFORMATION hub = start_hub(L"", BRENVIK_HUB_WITHOUT_RUNTIME);
    // The companion is started from the bundle beside the program.
    HANDLE companion_process = started_companion();
    ASSERT_NE(companion_process, nullptr);

    // A first run asks for the setup window: the message about the runtime comes instead, once,
    // and a tray click brings it forward rather than a second one.
    HWND message = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
            message = FindWindowW(nullptr, L"Corvane Stable");
            return message != nullptr && IsWindowVisible(message) != FALSE;
        },
        20s));
    HWND tray = FindWindowW(TrayIcon::window_class, L"");
    ASSERT_NE(tray, nullptr);
    PostMessageW(tray, TrayIcon::callback_message, MAKEWPARAM(1200, 790), MAKELPARAM(WM_LBUTTONUP, 1));
    HWND popup = window_titled("Corvane");
    ASSERT_NE(popup, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(IsWindowVisible(popup), FALSE);
    EXPECT_EQ(IsWindowVisible(window_titled("Corvane \u2014 Browser setup")), FALSE);
    EXPECT_EQ(testing::visible_windows(L"Corvane Stable"), 1);
    PostMessageW(message, WM_CLOSE, 0, 0);
    EXPECT_TRUE(eventually([&] { return IsWindow(message) == FALSE; }, 5s));

    // A download start is announced by the notification area's balloon (a balloon tooltip of
    // the system's), not by a window of the hub's.
    const auto balloons = [] { return testing::visible_windows({}, L"tooltips_class32"); };
    EXPECT_EQ(balloons(), 0);
    {
        std::ofstream log(data / "companion.log", std::ios::binary | std::ios::app);
        log << "[job 3] preparing https://media.example/clip\n";
    }
    EXPECT_TRUE(eventually([&] { return balloons() > 0; }, 10s));
    EXPECT_EQ(IsWindowVisible(window_titled("Download started")), FALSE);
    EXPECT_EQ(wait_for_exit(hub.hProcess, 0), static_cast<DWORD>(STILL_ACTIVE));

    // Quitting stops the companion the hub started.
    PostMessageW(tray, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_for_exit(hub.hProcess, 20000), 0U);
    EXPECT_EQ(WaitForSingleObject(companion_process, 10000), WAIT_OBJECT_0) << "the companion outlived the hub";
    CloseHandle(companion_process);
    CloseHandle(hub.hProcess);
}

// Without the runtime the popup that holds Quit cannot open: the message about the runtime
// quits the hub, which stops its companion.
TEST(HubOnWindows, TheRuntimeMessageGivesAWayOut)
{
    fresh_data_folder();
    clear_companion_record();
    PROCESS_INFORMATION hub = start_hub(L"", BRENVIK_HUB_WITHOUT_RUNTIME);
    HANDLE companion_process = started_companion();
    ASSERT_NE(companion_process, nullptr);
    HWND quit = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
            HWND message = FindWindowW(nullptr, L"Corvane Stable");
            quit = message != nullptr
                       ? testing::descendant_titled(message, os::win32::to_wide(texts::text("notice.runtime.quit")))
                       : nullptr;
            return quit != nullptr && IsWindowVisible(quit) != FALSE;
        },
        20s))
        << "no Quit button on the runtime message";
    PostMessageW(quit, BM_CLICK, 0, 0);
    EXPECT_EQ(wait_for_exit(hub.hProcess, 20000), 0U);
    EXPECT_EQ(WaitForSingleObject(companion_process, 10000), WAIT_OBJECT_0) << "the companion outlived the hub";
    CloseHandle(companion_process);
    CloseHandle(hub.hProcess);
}

// The hub in the user's language, from its own ctest entry (windows_hub_in_german), whose Unix
// environment gives Wine a German user language. The runtime message and its buttons, the window
// titles and the texts every page's bridge script carries are the German catalogue's.
TEST(HubInTheUserLanguage, TheRuntimeMessageTheWindowsAndThePagesSpeakIt)
{
    const char* wanted = std::getenv("BRENVIK_TEST_USER_LANGUAGE");
    if (wanted == nullptr) {
        GTEST_SKIP() << "runs from the windows_hub_in_german test, which gives Wine a German user language";
    }
    const texts::Texts german = texts::embedded_texts(wanted);
    const auto said = [&](std::string_view key) { return os::win32::to_wide(german.text(key)); };
    ASSERT_NE(german.text("notice.runtime.quit"), texts::text("notice.runtime.quit"));

    // Without the runtime: the message and its buttons.
    fresh_data_folder();
    clear_companion_record();
    PROCESS_INFORMATION hub = start_hub(L"", BRENVIK_HUB_WITHOUT_RUNTIME);
    HANDLE companion_process = started_companion();
    ASSERT_NE(companion_process, nullptr);
    HWND message = nullptr;
    HWND quit = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
            message = FindWindowW(nullptr, L"Corvane Stable");
            quit = message != nullptr ? testing::descendant_titled(message, said("notice.runtime.quit")) : nullptr;
            return quit != nullptr && IsWindowVisible(quit) != FALSE;
        },
        20s))
        << "no German Quit button on the runtime message";
    EXPECT_NE(testing::descendant_titled(message, said("notice.runtime.download")), nullptr);
    PostMessageW(quit, BM_CLICK, 0, 0);
    EXPECT_EQ(wait_for_exit(hub.hProcess, 20000), 0U);
    EXPECT_EQ(WaitForSingleObject(companion_process, 10000), WAIT_OBJECT_0) << "the companion outlived the hub";
    CloseHandle(companion_process);
    CloseHandle(hub.hProcess);

    if (testing::real_runtime_installed()) {
        GTEST_SKIP() << testing::needs_the_double;
    }
    // Beside the runtime's double: the windows' titles and each page's texts.
    fresh_data_folder();
    const RuntimeLog runtime;
    hub = start_hub();
    ASSERT_NE(hub.hProcess, nullptr);
    HWND setup = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
            setup = window_titled(german.text("window.title.setup"));
            return setup != nullptr && IsWindowVisible(setup) != FALSE;
        },
        20s))
        << "no setup window titled " << german.text("window.title.setup");
    EXPECT_NE(window_titled(german.text("window.title.toast")), nullptr);
    ASSERT_TRUE(eventually([&] { return runtime.records("script").size() >= 3; }, 20s));
    const std::string quit_text = "\"traymenu.quit\":\"" + std::string(german.text("traymenu.quit")) + "\"";
    for (const auto& added : runtime.records("script")) {
        const std::string script = added["script"].get<std::string>();
        // The bridge's call ends with the texts record: ({transport}, {"lang":...});
        const auto texts_at = script.rfind(",\n{\"lang\":");
        ASSERT_NE(texts_at, std::string::npos) << "view " << added["view"];
        const Json carried = Json::parse(script.substr(texts_at + 2, script.size() - texts_at - 2 - 3), nullptr, false);
        EXPECT_EQ(carried.value("lang", ""), wanted) << "view " << added["view"];
        EXPECT_EQ(carried.value("dir", ""), "ltr");
        EXPECT_NE(script.find(quit_text), std::string::npos) << "view " << added["view"];
    }
    PostMessageW(FindWindowW(TrayIcon::window_class, L""), WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_for_exit(hub.hProcess, 20000), 0U);
    CloseHandle(hub.hProcess);
}

// Task Manager's End task, or a crash: the hub has no way out of its own, yet the companion it
// started (and what that started) must not run on without it.
TEST(HubOnWindows, TheCompanionEndsWithAHubThatIsTerminated)
{
    const auto data = fresh_data_folder();
    {
        std::ofstream(data / "setup-complete");
    }
    clear_companion_record();
    PROCESS_INFORMATION hub = start_hub(L"--hidden", BRENVIK_HUB_WITHOUT_RUNTIME);
    HANDLE companion_process = started_companion();
    ASSERT_NE(companion_process, nullptr);
    EXPECT_EQ(WaitForSingleObject(companion_process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    TerminateProcess(hub.hProcess, 1);
    EXPECT_EQ(WaitForSingleObject(companion_process, 10000), WAIT_OBJECT_0) << "the companion outlived its hub";
    CloseHandle(companion_process);
    CloseHandle(hub.hProcess);
}

// The start-up hook probes the companion on the UI thread. With a stranger on the port that
// drips its answer, a close request (as the installer sends it) or the session's end, sent to the
// hub's quit window while that probe is held, ends the probe at once: no second probe, no
// companion launched, the hub ends with 0. Waiting the probe out instead would hold its
// connection for its 1.5 s limit and then probe again and launch.
TEST(HubOnWindows, ACloseDuringADrippingStartUpProbeEndsTheHubAtOnce)
{
    struct Request {
        const char* name;
        UINT message;
        WPARAM wparam;
    };
    for (const auto& request : {Request{"WM_CLOSE", WM_CLOSE, 0}, Request{"WM_ENDSESSION", WM_ENDSESSION, TRUE}}) {
        SCOPED_TRACE(request.name);
        const auto data = fresh_data_folder();
        {
            std::ofstream(data / "setup-complete");
        }
        clear_companion_record();
        const testing::DrippingPort port(companion_port);
        if (!port.listening()) {
            // CI runs these tests in a network namespace of their own; on a developer's machine a
            // running companion may hold the port.
            GTEST_SKIP() << "the companion's port is taken: run the tests in a network namespace of their own "
                            "(tests/e2e/isolated.sh --own-network)";
        }
        PROCESS_INFORMATION hub = start_hub(L"--hidden", BRENVIK_HUB_WITHOUT_RUNTIME);
        ASSERT_TRUE(eventually([&] { return port.connections() >= 1; }, 20s)) << "no start-up probe came";
        const HWND quit = FindWindowW(QuitWindow::window_class, L"");
        ASSERT_NE(quit, nullptr);
        DWORD_PTR answer = 0;
        // The session's end is answered only once the hub has stopped what it started.
        EXPECT_NE(SendMessageTimeoutW(quit, request.message, request.wparam, 0, SMTO_ABORTIFHUNG, 10000, &answer), 0);
        EXPECT_EQ(wait_for_exit(hub.hProcess, 20000), 0U);
        CloseHandle(hub.hProcess);
        const auto held = port.first_held_for();
        ASSERT_TRUE(held.has_value()) << "the probe's connection stayed open after the hub ended";
        EXPECT_LT(*held, 1000ms) << "the probe was waited out";
        EXPECT_EQ(port.connections(), 1) << "the hub probed again after the request";
        EXPECT_FALSE(std::filesystem::exists(companion_record())) << "a companion was launched after the request";
    }
}

// The processes named node.exe that one of these processes started and that still run.
int companions_of(const std::set<DWORD>& parents)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no snapshot of the processes";
        return -1;
    }
    int count = 0;
    PROCESSENTRY32W process{};
    process.dwSize = sizeof process;
    for (BOOL more = Process32FirstW(snapshot, &process); more != FALSE; more = Process32NextW(snapshot, &process)) {
        count += parents.contains(process.th32ParentProcessID) && std::wstring_view(process.szExeFile) == L"node.exe"
                     ? 1
                     : 0;
    }
    CloseHandle(snapshot);
    return count;
}

// Twenty hubs created suspended and resumed together: one keeps running with its tray icon and
// one companion, the others hand over and end with 0.
TEST(HubOnWindows, TwentyLaunchesAtOnceLeaveOneHubAndOneCompanion)
{
    const auto data = fresh_data_folder();
    {
        std::ofstream(data / "setup-complete");
    }
    clear_companion_record();
    ASSERT_EQ(FindWindowW(TrayIcon::window_class, L""), nullptr) << "a hub is already running";

    constexpr int launches = 20;
    std::vector<PROCESS_INFORMATION> hubs;
    std::set<DWORD> hub_ids;
    for (int i = 0; i < launches; ++i) {
        std::wstring command = L"\"" + testing::built_file(BRENVIK_HUB_WITHOUT_RUNTIME).wstring() + L"\" --hidden";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        ASSERT_NE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                 &startup, &process),
                  FALSE);
        hubs.push_back(process);
        hub_ids.insert(process.dwProcessId);
    }
    const auto released = Clock::now();
    for (const auto& hub : hubs) {
        ResumeThread(hub.hThread);
        CloseHandle(hub.hThread);
    }

    const auto ended = [&] {
        return std::ranges::count_if(
            hubs, [](const auto& hub) { return WaitForSingleObject(hub.hProcess, 0) == WAIT_OBJECT_0; });
    };
    ASSERT_TRUE(eventually(
        [&] { return ended() == launches - 1 && FindWindowW(TrayIcon::window_class, L"") != nullptr; }, 100s))
        << ended() << " of " << launches << " ended";
    std::cout << "twenty launches at once to one hub with its tray icon: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - released).count() << " ms\n";
    HANDLE survivor = nullptr;
    for (const auto& hub : hubs) {
        const DWORD code = wait_for_exit(hub.hProcess, 0);
        if (code == STILL_ACTIVE) {
            survivor = hub.hProcess;
        } else {
            EXPECT_EQ(code, 0U) << "a launch that handed over";
        }
    }
    ASSERT_NE(survivor, nullptr);

    // Every companion appends its id to the record: the others have ended, so none is to come.
    HANDLE companion_process = started_companion();
    ASSERT_NE(companion_process, nullptr);
    EXPECT_EQ(testing::lines_of(testing::read_file(companion_record())).size(), 1U);
    EXPECT_EQ(companions_of(hub_ids), 1);

    // The hand-overs may have brought up the message about the runtime; it goes before the hub.
    if (HWND message = FindWindowW(nullptr, L"Corvane Stable"); message != nullptr) {
        PostMessageW(message, WM_CLOSE, 0, 0);
        EXPECT_TRUE(eventually([&] { return IsWindow(message) == FALSE; }, 5s));
    }
    PostMessageW(FindWindowW(TrayIcon::window_class, L""), WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_for_exit(survivor, 20000), 0U);
    EXPECT_EQ(WaitForSingleObject(companion_process, 10000), WAIT_OBJECT_0) << "the companion outlived the hub";
    CloseHandle(companion_process);
    for (const auto& hub : hubs) {
        CloseHandle(hub.hProcess);
    }
}

} // namespace
} // namespace brenvik_hub::windows_shell
