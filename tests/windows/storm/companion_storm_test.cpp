// Starts and stops the companion through the commands, over and over, while it prints download
// lines and the watcher follows them: afterwards the hub holds the handles and threads it held
// before, and no companion is left running.

#include "core/companion/stop.hpp"
#include "core/companion/watcher.hpp"
#include "core/dispatcher.hpp"
#include "core/hub.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "windows/support.hpp"

#include <windows.h>

#include <tlhelp32.h>
#include <winsock2.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>

namespace brenvik_hub {
namespace {

using testing::eventually;

// A loopback port nobody listens on: the companion the hub probes for is never an outside one.
std::uint16_t unused_port()
{
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(probe);
    ::WSACleanup();
    return ::ntohs(address.sin_port);
}

// The open handles of this process by kind ("Process", "Thread", "File", "Event", ...), each
// handle value tried in turn: Wine's GetProcessHandleCount reports 0, and a count by kind shows
// which kind leaks.
using HandleKinds = std::map<std::wstring, std::size_t>;

struct Resources {
    DWORD handles = 0; // what the system reports
    HandleKinds kinds;
    std::size_t threads = 0;
    std::size_t companions = 0; // running processes this one started as node.exe
};

std::size_t total(const HandleKinds& kinds)
{
    std::size_t sum = 0;
    for (const auto& [kind, count] : kinds) {
        sum += count;
    }
    return sum;
}

// The kinds a process start or stop makes: all of them must be back to their count. Events and
// semaphores are left out: the threading runtime gives a mutex its event the first time two
// threads meet on it and keeps it, so a storm may add one or two, once.
bool same_start_and_stop_handles(const HandleKinds& before, const HandleKinds& after)
{
    for (const wchar_t* kind : {L"Process", L"Thread", L"Job", L"File", L"Key"}) {
        const auto count = [kind](const HandleKinds& kinds) {
            const auto found = kinds.find(kind);
            return found == kinds.end() ? std::size_t{0} : found->second;
        };
        if (count(before) != count(after)) {
            return false;
        }
    }
    return true;
}

std::string describe(const HandleKinds& kinds)
{
    std::string text;
    for (const auto& [kind, count] : kinds) {
        text += (text.empty() ? "" : ", ") + std::string(kind.begin(), kind.end()) + " " + std::to_string(count);
    }
    return text;
}

HandleKinds handle_kinds()
{
    HandleKinds kinds;
    for (std::uintptr_t value = 4; value < (1U << 18U); value += 4) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): every handle value in turn
        const auto handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (::GetHandleInformation(handle, &flags) == FALSE) {
            continue;
        }
        alignas(PUBLIC_OBJECT_TYPE_INFORMATION) std::array<unsigned char, 512> buffer{};
        ULONG length = 0;
        std::wstring kind = L"?";
        if (NT_SUCCESS(::NtQueryObject(handle, ObjectTypeInformation, buffer.data(), buffer.size(), &length))) {
            const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer.data());
            kind.assign(type->TypeName.Buffer, type->TypeName.Length / sizeof(wchar_t));
        }
        ++kinds[kind];
    }
    return kinds;
}

Resources measure()
{
    Resources found;
    ::GetProcessHandleCount(::GetCurrentProcess(), &found.handles);
    found.kinds = handle_kinds();
    const DWORD self = ::GetCurrentProcessId();
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD | TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no snapshot of the processes";
        return found;
    }
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    for (BOOL more = ::Thread32First(snapshot, &thread); more != FALSE; more = ::Thread32Next(snapshot, &thread)) {
        found.threads += thread.th32OwnerProcessID == self ? 1U : 0U;
    }
    PROCESSENTRY32W process{};
    process.dwSize = sizeof process;
    for (BOOL more = ::Process32FirstW(snapshot, &process); more != FALSE;
         more = ::Process32NextW(snapshot, &process)) {
        found.companions +=
            process.th32ParentProcessID == self && std::wstring_view(process.szExeFile) == L"node.exe" ? 1U : 0U;
    }
    ::CloseHandle(snapshot);
    return found;
}

TEST(CompanionStormOnWindows, StartStopCyclesLeaveNoHandleThreadOrCompanion)
{
    const testing::TempDir temp;
    testing::FakeShell shell;
    testing::FakeAutostart autostart;
    HubConfig config;
    config.companion_port = unused_port();
    config.watcher_interval = std::chrono::milliseconds(20);
    config.toast_display_time = std::chrono::milliseconds(200);
    Hub hub(autostart, config);
    shell.data = temp.path() / "data";
    shell.resources = temp.path() / "resources";
    hub.attach(shell);

    // The companion is the test child under the runtime's name, printing download lines.
    const auto folder = *shell.resources / "companion";
    std::filesystem::create_directories(folder / "server");
    std::ofstream(folder / "server" / "server.js").close();
    std::ofstream(folder / "chatter").close();
    std::filesystem::copy_file(testing::child_program(), folder / "node.exe");

    const Dispatcher dispatcher(hub);
    std::jthread watcher([&](const std::stop_token& stop) { run_download_watcher(hub, stop); });
    // Each companion appends its id to companion.pid and then prints its lines: a cycle stops it
    // once it runs, so every stop meets a companion in the middle of its output.
    const auto started_companions = [&] {
        return testing::lines_of(testing::read_file(folder / "companion.pid")).size();
    };
    const auto cycle = [&] {
        const auto before = started_companions();
        const auto started = dispatcher.dispatch("start_companion", Json::object());
        const bool ok = started && started->has_value() && (**started)["state"] == "starting" &&
                        eventually([&] { return started_companions() > before; }, std::chrono::seconds(30));
        const auto stopped = dispatcher.dispatch("stop_companion", Json::object());
        const bool ended = stopped && stopped->has_value() && (**stopped)["state"] == "stopped";
        if (!ok || !ended) {
            const auto text = [](const auto& answer) {
                if (!answer) {
                    return std::string("no answer");
                }
                return answer->has_value() ? (**answer).dump() : "error: " + answer->error();
            };
            std::cout << "cycle failed: start " << text(started) << ", stop " << text(stopped) << "\n";
        }
        return ok && ended;
    };
    const auto toasts = [&] {
        const auto events = shell.events();
        return std::ranges::count_if(events, [](const auto& event) { return event.name == "toast"; });
    };
    // The first cycle starts what lives as long as the hub (the spawner thread, the companion's
    // job, the toast timer, the socket layer), and waits until its lines reach the watcher.
    {
        const auto started = dispatcher.dispatch("start_companion", Json::object());
        ASSERT_TRUE(started && started->has_value());
        ASSERT_TRUE(eventually([&] { return toasts() > 0; }, std::chrono::seconds(60)));
        const auto stopped = dispatcher.dispatch("stop_companion", Json::object());
        ASSERT_TRUE(stopped && stopped->has_value() && (**stopped)["state"] == "stopped");
    }
    // A few more cycles: the system's own first-use handles (taskkill's console, the loopback
    // probe's socket layer) appear in these, not in the storm.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(cycle());
    }
    const auto toasts_before = toasts();
    const Resources before = measure();

    constexpr int cycles = 200;
    int failed = 0;
    for (int round = 0; round < cycles; ++round) {
        failed += cycle() ? 0 : 1;
    }
    EXPECT_EQ(failed, 0);
    const auto toasts_after_storm = toasts();
    // The watcher opens the log while it reads: a reading caught in the middle is no leak.
    Resources after = measure();
    (void)eventually(
        [&] {
            after = measure();
            return same_start_and_stop_handles(before.kinds, after.kinds);
        },
        std::chrono::seconds(10));
    std::cout << "storm of " << cycles << " start/stop cycles: handles " << total(before.kinds) << " -> "
              << total(after.kinds) << " (" << describe(before.kinds) << " -> " << describe(after.kinds)
              << "), reported " << before.handles << " -> " << after.handles << ", threads " << before.threads << " -> "
              << after.threads << ", companions " << before.companions << " -> " << after.companions << "\n";
    EXPECT_TRUE(same_start_and_stop_handles(before.kinds, after.kinds))
        << "process, thread, job, file or key handles leak";
    // Everything else may only grow by the runtime's few lazily made events, never per cycle.
    EXPECT_LE(total(after.kinds), total(before.kinds) + 4);
    EXPECT_LE(after.handles, before.handles + 4);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.companions, 0U);
    EXPECT_GT(before.threads, 0U);
    EXPECT_GT(before.kinds.count(L"Job"), 0U) << "the companion's job was not made";
    EXPECT_GT(toasts_after_storm, toasts_before) << "the download lines of the storm were followed";
    watcher.request_stop();
    watcher.join();
    (void)stop_companion(hub);
}

} // namespace
} // namespace brenvik_hub
