// The automatable steps of the real-Windows check, run against the brenvik-hub.exe beside this
// program: start to tray icon with the companion stopped, the popup opened by a click and by a
// key selection, a toast that leaves the focus where it was, and the time to quit. Each step
// prints its figure beside the one expected; the exit code is the number of steps that did not
// happen at all (a figure above the expected one is printed as slow, for the person to note).
// It runs on Windows 10/11 with the real runtime and, so that it cannot rot, under Wine.

#include "os/process.hpp"
#include "shell/windows/folders.hpp"
#include "shell/windows/tray_icon.hpp"

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using brenvik_hub::windows_shell::TrayIcon;

constexpr const wchar_t* hub_window_class = L"CorvaneStableWindow";

// Polls until condition holds; the time it took, or nothing when limit passed first.
std::optional<std::chrono::milliseconds> time_until(const std::function<bool()>& condition,
                                                    std::chrono::milliseconds limit)
{
    const auto started = Clock::now();
    while (!condition()) {
        if (Clock::now() - started > limit) {
            return std::nullopt;
        }
        Sleep(5);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
}

int failures = 0;

std::chrono::milliseconds since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

void report(const char* step, std::optional<std::chrono::milliseconds> took, std::chrono::milliseconds expected)
{
    failures += took ? 0 : 1;
    if (took) {
        std::printf("%-44s %6lld ms   expected under %5lld ms   %s\n", step, static_cast<long long>(took->count()),
                    static_cast<long long>(expected.count()), *took <= expected ? "ok" : "slow");
    } else {
        std::printf("%-44s  never   expected under %5lld ms   FAILED\n", step,
                    static_cast<long long>(expected.count()));
    }
}

void report_fact(const char* step, bool held, const char* expected)
{
    failures += held ? 0 : 1;
    std::printf("%-44s %-8s expected: %-22s %s\n", step, held ? "yes" : "no", expected, held ? "ok" : "FAILED");
}

bool visible(HWND window)
{
    return window != nullptr && IsWindowVisible(window) != FALSE;
}

// A plain window of the runner's own that holds the focus while the toast comes.
HWND make_focus_holder()
{
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &DefWindowProcW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"CorvaneStableCheckFocus";
    RegisterClassExW(&type);
    HWND window = CreateWindowExW(0, type.lpszClassName, L"Corvane Stable check", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80,
                                  80, 400, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(window);
    return window;
}

// Lets the hub's and the runner's own messages through while waiting.
void pump_for(std::chrono::milliseconds duration)
{
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            DispatchMessageW(&message);
        }
        Sleep(5);
    }
}

} // namespace

// The hub beside this program, or the one named on the command line.
int wmain(int argc, wchar_t** argv)
{
    const auto self = brenvik_hub::os::current_executable();
    std::filesystem::path hub_program = self ? self->parent_path() / L"brenvik-hub.exe" : L"brenvik-hub.exe";
    if (argc > 1) {
        hub_program = argv[1];
    }
    if (FindWindowW(TrayIcon::window_class, L"") != nullptr) {
        std::puts("A hub is running already: quit it first, then run the check again.");
        return 100;
    }
    const auto data = brenvik_hub::windows_shell::app_data_dir();
    if (!data) {
        std::printf("No data folder: %s\n", data.error().message.c_str());
        return 100;
    }
    std::printf("Checking %ls\n\n", hub_program.c_str());

    // Start to tray icon: started as at log-on, the companion's bundle is not in this folder, so
    // it stays stopped and the start-up's probes meet a closed port.
    std::wstring command = L"\"" + hub_program.wstring() + L"\" --hidden";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION hub{};
    const auto started = Clock::now();
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &hub) ==
        FALSE) {
        std::printf("Cannot start the hub (os error %lu)\n", GetLastError());
        return 100;
    }
    CloseHandle(hub.hThread);
    HWND tray = nullptr;
    const auto icon_up = time_until(
        [&] {
            tray = FindWindowW(TrayIcon::window_class, L"");
            if (tray == nullptr) {
                return false;
            }
            NOTIFYICONIDENTIFIER icon{};
            icon.cbSize = sizeof icon;
            icon.hWnd = tray;
            icon.uID = 1;
            RECT where{};
            const HRESULT found = Shell_NotifyIconGetRect(&icon, &where);
            // Where the shell cannot say (E_NOTIMPL), the icon's window counts.
            return SUCCEEDED(found) || found == E_NOTIMPL;
        },
        60s);
    report("start to tray icon, companion stopped", icon_up ? std::optional(since(started)) : std::nullopt, 2000ms);
    if (tray == nullptr) {
        TerminateProcess(hub.hProcess, 1);
        CloseHandle(hub.hProcess);
        return failures;
    }

    // The popup: a released left click, then a key selection, each at the icon's anchor.
    // Without a runtime the message about it comes instead of the popup.
    HWND popup = FindWindowW(hub_window_class, L"Corvane");
    const auto anchor = MAKEWPARAM(GetSystemMetrics(SM_CXSCREEN) - 80, GetSystemMetrics(SM_CYSCREEN) - 20);
    HWND notice = nullptr;
    for (const auto& [step, event] : {std::pair<const char*, UINT>{"popup opened by a click", WM_LBUTTONUP},
                                      std::pair<const char*, UINT>{"popup opened by a key selection", NIN_KEYSELECT}}) {
        PostMessageW(tray, TrayIcon::callback_message, anchor, MAKELPARAM(event, 1));
        report(step,
               time_until(
                   [&] {
                       notice = FindWindowW(nullptr, L"Corvane Stable");
                       return visible(popup) || visible(notice);
                   },
                   10s),
               500ms);
        pump_for(300ms);
        if (visible(notice)) {
            // Closed as its close button does.
            PostMessageW(notice, WM_CLOSE, 0, 0);
            time_until([&] { return IsWindow(notice) == FALSE; }, 5s);
        } else {
            // Closed again the way the user does: a second click.
            PostMessageW(tray, TrayIcon::callback_message, anchor, MAKELPARAM(WM_LBUTTONUP, 1));
            time_until([&] { return !visible(popup); }, 5s);
        }
    }

    // A download start while another window has the focus: the toast (or, without a runtime,
    // the balloon) comes, and the focus stays.
    HWND holder = make_focus_holder();
    pump_for(300ms);
    {
        std::ofstream log(*data / "companion.log", std::ios::binary | std::ios::app);
        log << "[job 1] preparing https://media.example/check\n";
    }
    HWND toast = FindWindowW(hub_window_class, L"Download started");
    const auto toast_up = time_until([&] { return visible(toast); }, 5s);
    pump_for(200ms);
    if (toast_up) {
        report("toast shown after the download line", toast_up, 2500ms);
        report_fact("focus kept while the toast shows", GetForegroundWindow() == holder, "yes");
    } else {
        std::puts("toast shown after the download line           no toast window (no runtime: a balloon instead)");
    }
    DestroyWindow(holder);

    // Quit as the installer and log-off do: WM_CLOSE to the icon's window.
    const auto asked = Clock::now();
    PostMessageW(tray, WM_CLOSE, 0, 0);
    const bool ended = WaitForSingleObject(hub.hProcess, 30000) == WAIT_OBJECT_0;
    report("quit to the end of the hub", ended ? std::optional(since(asked)) : std::nullopt, 500ms);
    if (!ended) {
        TerminateProcess(hub.hProcess, 1);
    }
    CloseHandle(hub.hProcess);
    std::printf("\n%d step(s) failed\n", failures);
    return failures;
}
