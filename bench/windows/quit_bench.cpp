// The quit under Wine (or Windows) while the start-up hook's probe is held by a stranger on the
// companion's port that drips its answer: the time from the request to the hub's quit window to
// the probe's end (its connection closed), to the request's answer and to the hub's end, and what
// the hub started that still runs 500 ms after the request. Run by bench/quit_bench_wine.sh, in a
// network namespace of its own, since the Windows hub probes the fixed port:
//   windows_quit_bench.exe <brenvik-hub.exe> [runs]

#include "core/companion/probe.hpp"
#include "os/process_wait.hpp"
#include "shell/windows/folders.hpp"
#include "shell/windows/quit_window.hpp"
#include "windows/dripping_port.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace brenvik_hub;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The processes whose parent is this one, with their names.
std::map<DWORD, std::wstring> children_of(DWORD parent)
{
    std::map<DWORD, std::wstring> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    PROCESSENTRY32W process{};
    process.dwSize = sizeof process;
    for (BOOL more = Process32FirstW(snapshot, &process); more != FALSE; more = Process32NextW(snapshot, &process)) {
        if (process.th32ParentProcessID == parent) {
            found.emplace(process.th32ProcessID, process.szExeFile);
        }
    }
    CloseHandle(snapshot);
    return found;
}

bool still_runs(DWORD id)
{
    return !brenvik_hub::os::wait_for_process_end(id, std::chrono::milliseconds(0));
}

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Quit {
    double probe_ended = -1;
    double answered = -1;
    double hub_ended = -1;
    std::vector<std::wstring> left;
};

std::optional<Quit> one_quit(const std::wstring& hub, UINT message, WPARAM wparam)
{
    if (auto data = windows_shell::app_data_dir()) {
        std::filesystem::create_directories(*data);
        std::ofstream(*data / "setup-complete");
    }
    const testing::DrippingPort port(companion_port);
    if (!port.listening()) {
        std::fputs("the companion's port is taken: run in a network namespace of its own\n", stderr);
        return std::nullopt;
    }
    std::wstring command = L"\"" + hub + L"\" --hidden";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) ==
        FALSE) {
        std::fputs("cannot start the hub\n", stderr);
        return std::nullopt;
    }
    CloseHandle(process.hThread);
    const auto limit = Clock::now() + std::chrono::seconds(30);
    HWND quit = nullptr;
    while (Clock::now() < limit && (port.connections() < 1 || quit == nullptr)) {
        quit = FindWindowW(windows_shell::QuitWindow::window_class, L"");
        Sleep(2);
    }
    std::optional<Quit> result;
    if (quit != nullptr && port.connections() >= 1) {
        const auto started = children_of(process.dwProcessId);
        const auto asked = Clock::now();
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(quit, message, wparam, 0, SMTO_ABORTIFHUNG, 10000, &answer);
        const auto answered = Clock::now();
        const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
        const auto hub_ended = Clock::now();
        Sleep(static_cast<DWORD>(std::max<double>(0, 500 - ms_between(asked, Clock::now()))));
        Quit figures;
        figures.answered = ms_between(asked, answered);
        figures.hub_ended = ended ? ms_between(asked, hub_ended) : -1;
        if (const auto closed = port.first_closed_at()) {
            figures.probe_ended = ms_between(asked, *closed);
        }
        for (const auto& [child, name] : started) {
            if (still_runs(child)) {
                figures.left.push_back(name);
            }
        }
        result = figures;
    }
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    return result;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values.empty() ? -1 : values[values.size() / 2];
}

void print(const char* what, std::vector<double> values)
{
    std::ranges::sort(values);
    std::printf("  %-34s median %6.0f ms (min %.0f, max %.0f)\n", what, median(values), values.front(), values.back());
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fputs("usage: windows_quit_bench.exe <brenvik-hub.exe> [runs]\n", stderr);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
    struct Request {
        const char* name;
        UINT message;
        WPARAM wparam;
    };
    // Wine starts its desktop process (explorer.exe) for the first program of the session that
    // asks for the desktop: this one, so that it is not counted as the first hub's child.
    (void)GetDesktopWindow();
    int status = 0;
    for (const auto& request : {Request{"WM_CLOSE", WM_CLOSE, 0}, Request{"WM_ENDSESSION", WM_ENDSESSION, TRUE}}) {
        std::vector<double> probe, answered, ended;
        std::wstring left;
        for (int i = 0; i < runs; ++i) {
            const auto quit = one_quit(argv[1], request.message, request.wparam);
            if (!quit || quit->probe_ended < 0 || quit->hub_ended < 0) {
                std::printf("%s: run %d did not end\n", request.name, i + 1);
                status = 1;
                continue;
            }
            probe.push_back(quit->probe_ended);
            answered.push_back(quit->answered);
            ended.push_back(quit->hub_ended);
            for (const auto& name : quit->left) {
                left += (left.empty() ? L"" : L", ") + name;
            }
        }
        if (probe.empty()) {
            continue;
        }
        std::printf("%s to the quit window during a start-up probe held by a dripping port, %zu quits:\n", request.name,
                    probe.size());
        print("request to the probe's end", probe);
        print("request to its answer", answered);
        print("request to the hub's end", ended);
        std::printf("  %-34s %ls\n", "started processes left at 500 ms", left.empty() ? L"none" : left.c_str());
    }
    return status;
}
