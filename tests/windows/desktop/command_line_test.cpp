// brenvik-hub.exe's command line under Wine: without a hub, against a running one, and --quit,
// which returns once the hub and its companion have ended.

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
#include <thread>

namespace brenvik_hub::windows_shell {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// The exit code starts as STILL_ACTIVE and keeps that value when the pipes or the process could
// not be created or the wait ran out, so a comparison with 0, 2 or 3 then fails.
struct Printed {
    DWORD code = STILL_ACTIVE;
    std::string out;
    std::string err;
};

// Reads a pipe to its end on a thread of its own, so that neither pipe can fill and block.
std::thread drain(HANDLE pipe, std::string& into)
{
    // The string is captured by reference: it must outlive the thread, and nobody may read it
    // before the join. The thread takes over the pipe handle and closes it.
    return std::thread([pipe, &into] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0) {
            into.append(buffer, got);
        }
        CloseHandle(pipe);
    });
}

// Runs the program with the arguments, its standard output and error caught in pipes.
Printed run(const char* program, const std::wstring& arguments)
{
    // Handles made with these attributes are inheritable, which the child needs for its ends of
    // the pipes.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE err_read = nullptr;
    HANDLE err_write = nullptr;
    Printed printed;
    if (CreatePipe(&out_read, &out_write, &inherit, 0) == FALSE ||
        CreatePipe(&err_read, &err_write, &inherit, 0) == FALSE) {
        ADD_FAILURE() << "no pipes";
        return printed;
    }
    // The read ends stay with this process; only the write ends are meant for the child.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    // The quotes keep a path with blanks together as the first token, from which CreateProcessW
    // takes the program, as no application name is passed. It may also modify the buffer, hence
    // the writable string.
    std::wstring command = L"\"" + testing::built_file(program).wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // ReadFile reports the end of a pipe only when the last write handle is closed. If these
    // copies stayed open, the drain threads would never finish and the joins below would hang.
    // When the start failed, closing them ends both threads at once.
    CloseHandle(out_write);
    CloseHandle(err_write);
    std::thread out = drain(out_read, printed.out);
    std::thread err = drain(err_read, printed.err);
    if (started != FALSE) {
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &printed.code);
        } else {
            // After 60 s the child is ended, so that its write ends close and the joins can
            // return; the code stays STILL_ACTIVE.
            TerminateProcess(process.hProcess, 1);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Both joins come before the strings are touched, and run even when nothing was started,
    // because destroying a joinable thread ends the test program.
    out.join();
    err.join();
    EXPECT_NE(started, FALSE);
    // Standard output is in text mode: each line feed arrives as CR LF.
    for (std::string* text : {&printed.out, &printed.err}) {
        std::erase(*text, '\r');
    }
    return printed;
}

// Leaves the folder as after a finished setup, with an empty marker file. The old hub.log is
// removed so that later checks of the log see only this run's lines.
std::filesystem::path data_folder_with_setup_done()
{
    auto data = app_data_dir();
    EXPECT_TRUE(data.has_value());
    std::filesystem::create_directories(*data);
    std::ofstream(*data / "setup-complete");
    std::filesystem::remove(*data / "hub.log");
    return *data;
}

// Finds the tray window of whichever hub runs on this desktop, or null; the tests take null to
// mean that no hub is running.
HWND tray_window()
{
    return FindWindowW(TrayIcon::window_class, L"");
}

// The first check matters for the rest: a hub left over would answer --status and --quit itself,
// and neither "stopped" nor the nothing-to-quit text would come.
TEST(CommandLineOnWindows, WithoutAHubAnswersAloneAndAnUnknownOptionStartsNothing)
{
    ASSERT_EQ(tray_window(), nullptr) << "a hub of another test still runs";
    const auto unknown = run(BRENVIK_HUB_WITHOUT_RUNTIME, L"--no-such-option");
    EXPECT_EQ(unknown.code, 2U);
    // rfind with position 0 matches only at the start, so this is a prefix check; more text, such
    // as the options, may follow.
    EXPECT_EQ(unknown.err.rfind("brenvik-hub: unknown option: --no-such-option", 0), 0U) << unknown.err;
    EXPECT_NE(unknown.err.find("--status"), std::string::npos);
    EXPECT_EQ(tray_window(), nullptr);

    const auto status = run(BRENVIK_HUB_WITHOUT_RUNTIME, L"--status");
    EXPECT_EQ(status.code, 3U);
    EXPECT_EQ(status.out, "stopped\n");
    const auto quit = run(BRENVIK_HUB_WITHOUT_RUNTIME, L"--quit");
    EXPECT_EQ(quit.code, 0U);
    EXPECT_EQ(quit.out, "No hub is running; there is nothing to quit.\n");
    const auto version = run(BRENVIK_HUB_WITHOUT_RUNTIME, L"--version");
    EXPECT_EQ(version.code, 0U);
    EXPECT_EQ(version.out, "Corvane Stable 4.1.1\n");
}

// Takes one hub from launch to quit. The steps build on each other: the companion's handle is
// opened while it lives, the notice is closed before --quit, and the log is read after the hub has
// ended.
TEST(CommandLineOnWindows, ARunningHubAnswersAndQuitEndsItAndItsCompanion)
{
    const auto data = data_folder_with_setup_done();
    const auto record = testing::built_file(BRENVIK_HUB_WITHOUT_RUNTIME).parent_path() / "companion" / "companion.pid";
    // A record left by an earlier run would pass its old process id off as the new companion's.
    std::filesystem::remove(record);
    PROCESS_INFORMATION hub = testing::start_built(BRENVIK_HUB_WITHOUT_RUNTIME, L"--hidden");
    DWORD companion_id = 0;
    ASSERT_TRUE(eventually(
        [&] {
            const auto text = testing::read_file(record);
            companion_id = text.empty() ? 0 : static_cast<DWORD>(std::stoul(text));
            return companion_id != 0 && tray_window() != nullptr;
        },
        20s));
    // Opened before the quit, the handle keeps referring to this process even after it has ended,
    // when its id could no longer be opened or might belong to another. SYNCHRONIZE is enough for
    // waiting.
    HANDLE companion = OpenProcess(SYNCHRONIZE, FALSE, companion_id);
    ASSERT_NE(companion, nullptr);

    // The stand-in companion never answers its health probe: the hub's own process is starting.
    const auto status = run(BRENVIK_HUB_WITHOUT_RUNTIME, L"--status");
    EXPECT_EQ(status.code, 3U);
    EXPECT_EQ(status.out, "starting\n");
    const auto record_json = run(BRENVIK_HUB_WITHOUT_RUNTIME, L"--status --json");
    EXPECT_EQ(record_json.out.rfind("{\"state\":\"starting\",\"version\":null", 0), 0U) << record_json.out;

    // Without a runtime the setup window's place is taken by the message about the runtime.
    const auto setup = run(BRENVIK_HUB_WITHOUT_RUNTIME, L"--setup");
    EXPECT_EQ(setup.code, 0U);
    HWND notice = nullptr;
    // The --setup launch may return before the running hub shows the message, so the window is
    // polled for.
    EXPECT_TRUE(eventually(
        [&] {
            notice = FindWindowW(nullptr, L"Corvane Stable");
            return notice != nullptr && IsWindowVisible(notice) != FALSE;
        },
        10s));
    PostMessageW(notice, WM_CLOSE, 0, 0);
    EXPECT_TRUE(eventually([&] { return IsWindow(notice) == FALSE; }, 5s));

    const auto quit = run(BRENVIK_HUB_WITHOUT_RUNTIME, L"--quit");
    EXPECT_EQ(quit.code, 0U);
    EXPECT_EQ(quit.out, "Corvane Stable has quit.\n");
    // --quit waited for the hub's end; the companion went before it.
    EXPECT_EQ(WaitForSingleObject(hub.hProcess, 0), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(hub.hProcess, &code);
    EXPECT_EQ(code, 0U);
    EXPECT_EQ(WaitForSingleObject(companion, 1000), WAIT_OBJECT_0) << "the companion outlived --quit";
    CloseHandle(companion);
    CloseHandle(hub.hProcess);

    const auto log = testing::read_file(data / "hub.log");
    EXPECT_NE(log.find(" start: Corvane Stable 4.1.1, Windows "), std::string::npos) << log;
    EXPECT_NE(log.find(" companion launched: "), std::string::npos) << log;
    EXPECT_NE(log.find(" quit: the hub ends"), std::string::npos) << log;
}

} // namespace
} // namespace brenvik_hub::windows_shell
