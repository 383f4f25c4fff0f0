// The Windows installer as a user runs it, in the Wine prefix of the tests: a silent install into
// a folder with blanks and non-ASCII letters lays out the files, the shortcut and the Apps &
// features entry; the installed hub starts Node's Windows build on the bundled server.js, which
// answers the health probe; an upgrade while that hub runs asks it to quit and leaves, once the
// hub is started again, one hub and one companion; a silent uninstall removes the files, the
// shortcut, the Run entry with its approval record and the entry, and keeps the data folder. A
// hub that does not quit when asked makes the installer stop before it touches a file; a first
// start without a data folder makes one. A German user's setup program shows de.txt's caption
// and welcome text.

#include "core/companion/probe.hpp"
#include "os/win32/text.hpp"
#include "shell/windows/folders.hpp"
#include "shell/windows/tray_icon.hpp"
#include "windows/support.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace brenvik_hub::windows_shell {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

constexpr const wchar_t* uninstall_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.corvane.stable";
constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* product = L"Corvane Stable";
// Generous for a loaded two-core machine: the setup program unpacks Node (some 90 MB) under Wine.
constexpr auto install_limit = 300s;

std::filesystem::path known_folder(const KNOWNFOLDERID& id)
{
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) {
        folder = path;
    }
    CoTaskMemFree(path);
    return folder;
}

// Runs a command line and waits for it; the exit code, or nothing when it did not end in time.
std::optional<DWORD> run(std::wstring command, std::chrono::milliseconds limit = install_limit)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) ==
        FALSE) {
        ADD_FAILURE() << "cannot start " << os::win32::to_utf8(command);
        return std::nullopt;
    }
    CloseHandle(process.hThread);
    std::optional<DWORD> code;
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0) {
        DWORD exit_code = 0;
        GetExitCodeProcess(process.hProcess, &exit_code);
        code = exit_code;
    }
    CloseHandle(process.hProcess);
    return code;
}

std::optional<DWORD> install(const std::filesystem::path& folder = {})
{
    std::wstring command = L"\"" + testing::built_file(BRENVIK_INSTALLER).wstring() + L"\" /S";
    if (!folder.empty()) {
        // The setup program takes /D= last and unquoted, blanks and all.
        command += L" /D=" + folder.wstring();
    }
    return run(command);
}

std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name)
{
    DWORD size = 0;
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(std::wcslen(text.c_str()));
    return text;
}

std::optional<DWORD> registry_number(HKEY root, const wchar_t* key, const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(root, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool registry_value_exists(HKEY root, const wchar_t* key, const wchar_t* name)
{
    return RegGetValueW(root, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::wstring lower(std::wstring text)
{
    std::ranges::transform(text, text.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// The ids of the running processes whose program is this file.
std::vector<DWORD> processes_of(const std::filesystem::path& program)
{
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    const std::wstring wanted = lower(program.wstring());
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more != FALSE; more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr) {
            continue;
        }
        wchar_t image[MAX_PATH * 2]{};
        DWORD size = MAX_PATH * 2;
        if (QueryFullProcessImageNameW(process, 0, image, &size) != FALSE && lower(image) == wanted) {
            found.push_back(entry.th32ProcessID);
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

// Starts the installed hub as the Run entry does; its handle, closed by the caller.
HANDLE start_hub(const std::filesystem::path& folder)
{
    std::wstring command = L"\"" + (folder / "brenvik-hub.exe").wstring() + L"\" --hidden";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    EXPECT_NE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                             &process),
              FALSE);
    CloseHandle(process.hThread);
    return process.hProcess;
}

// The installed hub is up, has started the bundled companion, and the companion answers.
void expect_one_hub_and_companion(const std::filesystem::path& folder)
{
    ASSERT_TRUE(eventually([&] { return FindWindowW(TrayIcon::window_class, L"") != nullptr; }, 60s));
    std::optional<Json> health;
    EXPECT_TRUE(eventually([&] { return (health = probe_health(companion_port)).has_value(); }, 90s))
        << "the installed companion does not answer; its output: "
        << testing::read_file(*app_data_dir() / "companion.log");
    if (health) {
        // The development companion carries the hub's version, which the setup page compares.
        EXPECT_EQ((*health)["version"], BRENVIK_PROJECT_VERSION) << health->dump();
    }
    EXPECT_EQ(processes_of(folder / "brenvik-hub.exe").size(), 1U);
    EXPECT_EQ(processes_of(folder / "companion" / "node.exe").size(), 1U);
}

void quit_hub(HANDLE hub)
{
    PostMessageW(FindWindowW(TrayIcon::window_class, L""), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(hub, 30000), WAIT_OBJECT_0);
    CloseHandle(hub);
}

void uninstall_quietly(const std::filesystem::path& folder)
{
    const auto quiet = registry_text(HKEY_CURRENT_USER, uninstall_key, L"QuietUninstallString");
    ASSERT_TRUE(quiet.has_value());
    EXPECT_EQ(run(*quiet), 0U);
    // The uninstaller goes on from a copy of itself in the temporary folder, so that it can
    // delete its own file; its last step removes the entry.
    EXPECT_TRUE(eventually(
        [&] {
            return !std::filesystem::exists(folder) &&
                   !registry_value_exists(HKEY_CURRENT_USER, uninstall_key, L"DisplayName");
        },
        install_limit));
}

// A data folder as a user's: setup done, a log with earlier output.
std::filesystem::path prepared_data_folder()
{
    const auto data = app_data_dir();
    EXPECT_TRUE(data.has_value());
    std::filesystem::create_directories(*data);
    std::filesystem::remove(*data / "autostart-disabled");
    std::ofstream(*data / "setup-complete");
    return *data;
}

// Every file of an install where the hub looks for it, and nothing of an unfinished one beside it.
void expect_complete_install(const std::filesystem::path& folder)
{
    for (const char* file :
         {"brenvik-hub.exe", "WebView2Loader.dll", "WebView2Loader.LICENSE.txt", "THIRD-PARTY-NOTICES.txt",
          "uninstall.exe", "companion/node.exe", "companion/node.LICENSE.txt", "companion/server/server.js",
          "companion/DEVELOPMENT-BUILD.txt", "extension/manifest.json", "extension/background.js"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / file)) << file;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / ".new")) << "new files left beside the install";
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(probe_health(companion_port).has_value())
            << "something already answers on the companion port; the installed companion could not listen";
        ASSERT_EQ(FindWindowW(TrayIcon::window_class, L""), nullptr) << "a hub already runs";
        m_data = prepared_data_folder();
        // Task Manager's approval key, which the hub fills only where it exists, in both roots:
        // the hub must pick the user's although it may write the machine's (as under Wine).
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            HKEY key = nullptr;
            if (RegCreateKeyExW(root, approved_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
                ERROR_SUCCESS) {
                RegCloseKey(key);
            }
        }
    }

    std::filesystem::path m_data;
};

TEST_F(Installer, InstallsRunsUpgradesAndUninstalls)
{
    const auto folder = known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Corvane Ståble Tëst \u00e9\u4e2d";
    ASSERT_EQ(install(folder), 0U);

    // The files where the hub looks for them, the shortcut, the Apps & features entry.
    expect_complete_install(folder);
    const auto shortcut = known_folder(FOLDERID_Programs) / L"Corvane Stable.lnk";
    EXPECT_TRUE(std::filesystem::is_regular_file(shortcut));
    const auto text = [](const wchar_t* name) {
        return registry_text(HKEY_CURRENT_USER, uninstall_key, name).value_or(L"(missing)");
    };
    const std::wstring uninstaller = L"\"" + (folder / "uninstall.exe").wstring() + L"\"";
    EXPECT_EQ(text(L"DisplayName"), product);
    EXPECT_EQ(text(L"DisplayVersion"), L"4.1.1");
    EXPECT_EQ(text(L"Publisher"), L"Corvane");
    EXPECT_EQ(text(L"DisplayIcon"), (folder / "brenvik-hub.exe").wstring() + L",0");
    EXPECT_EQ(text(L"InstallLocation"), folder.wstring());
    EXPECT_EQ(text(L"UninstallString"), uninstaller);
    EXPECT_EQ(text(L"QuietUninstallString"), uninstaller + L" /S");
    EXPECT_EQ(registry_number(HKEY_CURRENT_USER, uninstall_key, L"NoModify"), 1U);
    EXPECT_EQ(registry_number(HKEY_CURRENT_USER, uninstall_key, L"NoRepair"), 1U);
    // In KiB; Node alone is some 85 MiB.
    EXPECT_GT(registry_number(HKEY_CURRENT_USER, uninstall_key, L"EstimatedSize").value_or(0), 80U * 1024U);
    EXPECT_EQ(processes_of(folder / "brenvik-hub.exe").size(), 0U) << "a silent install started the hub";

    // The installed hub launches the bundled Node on the bundled server.
    HANDLE hub = start_hub(folder);
    ASSERT_NO_FATAL_FAILURE(expect_one_hub_and_companion(folder));
    // It registered itself to start at log-on, approved, for this user alone: it lives in the
    // user's profile, though Wine would let it write the machine's key.
    EXPECT_TRUE(registry_value_exists(HKEY_CURRENT_USER, run_key, product));
    EXPECT_FALSE(registry_value_exists(HKEY_LOCAL_MACHINE, run_key, product));
    EXPECT_TRUE(registry_value_exists(HKEY_CURRENT_USER, approved_key, product));

    // An upgrade over the running hub: asked to quit, it stops its companion and goes; the
    // setup program finds the installed folder by itself.
    ASSERT_EQ(install(), 0U);
    EXPECT_EQ(WaitForSingleObject(hub, 0), WAIT_OBJECT_0) << "the running hub was not asked to quit";
    CloseHandle(hub);
    EXPECT_TRUE(processes_of(folder / "companion" / "node.exe").empty()) << "the old companion runs on";
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "companion" / "server" / "server.js"));
    hub = start_hub(folder);
    ASSERT_NO_FATAL_FAILURE(expect_one_hub_and_companion(folder));

    // A silent uninstall while the hub and its companion run.
    uninstall_quietly(folder);
    EXPECT_EQ(WaitForSingleObject(hub, 0), WAIT_OBJECT_0);
    CloseHandle(hub);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(std::filesystem::exists(shortcut));
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        EXPECT_FALSE(registry_value_exists(root, run_key, product));
        EXPECT_FALSE(registry_value_exists(root, approved_key, product));
    }
    EXPECT_FALSE(probe_health(companion_port).has_value());
    // The user's data stays: the log of both runs, the marker.
    EXPECT_TRUE(std::filesystem::is_regular_file(m_data / "setup-complete"));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_data / "companion.log"));
}

TEST_F(Installer, AnUpgradeOverAFileThatAnotherProgramHoldsLeavesOneWholeInstall)
{
    const auto folder = known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Corvane Stable held";
    ASSERT_EQ(install(folder), 0U);
    // A file only the old bundle has: gone when the bundle was replaced whole.
    const auto sentinel = folder / "companion" / "server" / "left-from-before.txt";
    std::ofstream(sentinel) << "old\n";
    // A security scanner with the companion's script open, sharing nothing, all through the
    // upgrade (Wine keeps share modes as Windows does).
    HANDLE held = CreateFileW((folder / "companion" / "server" / "server.js").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto code = install();
    CloseHandle(held);

    // Either the new install in place or the old one untouched, never parts of each.
    ASSERT_TRUE(code == 0U || code == 2U) << (code ? std::to_string(*code) : "did not end");
    expect_complete_install(folder);
    if (code == 0U) {
        EXPECT_FALSE(std::filesystem::exists(sentinel)) << "the old bundle was not replaced whole";
    } else {
        EXPECT_TRUE(std::filesystem::exists(sentinel)) << "the old bundle was not kept whole";
    }
    EXPECT_EQ(registry_text(HKEY_CURRENT_USER, uninstall_key, L"DisplayVersion"), L"4.1.1");
    std::cout << "upgrade over a held file: exit code " << *code << "\n";

    // The next upgrade clears what the held file kept, and the uninstall leaves nothing.
    ASSERT_EQ(install(), 0U);
    expect_complete_install(folder);
    EXPECT_FALSE(std::filesystem::exists(folder / ".old"));
    uninstall_quietly(folder);
}

// Suspends or resumes every thread of a process: a hub that cannot answer.
void set_suspended(DWORD process_id, bool suspended)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more != FALSE; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process_id) {
            continue;
        }
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID); thread != nullptr) {
            if (suspended) {
                SuspendThread(thread);
            } else {
                ResumeThread(thread);
            }
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
}

TEST_F(Installer, LeavesTheFilesOfAHubThatDoesNotQuit)
{
    const auto folder = known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Corvane Stable hung";
    ASSERT_EQ(install(folder), 0U);
    // The first start after the install finds no data folder at all; started as at log-on, it
    // makes the folder and its log.
    std::filesystem::remove_all(m_data);
    HANDLE hub = start_hub(folder);
    ASSERT_TRUE(eventually([&] { return FindWindowW(TrayIcon::window_class, L"") != nullptr; }, 60s));
    EXPECT_TRUE(eventually([&] { return std::filesystem::is_regular_file(m_data / "companion.log"); }, 60s));
    const DWORD hub_id = GetProcessId(hub);
    // A file of the installed bundle that the upgrade would replace with the whole folder.
    const auto sentinel = folder / "companion" / "server" / "left-alone.txt";
    std::ofstream(sentinel) << "kept\n";

    set_suspended(hub_id, true);
    EXPECT_EQ(install(), 2U) << "the setup program went on under a running hub";
    EXPECT_TRUE(std::filesystem::exists(sentinel)) << "files were replaced under the running hub";
    EXPECT_EQ(WaitForSingleObject(hub, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    set_suspended(hub_id, false);
    quit_hub(hub);
    uninstall_quietly(folder);
}

// A text of a catalogue as the setup program shows it: {product} and {version} put in, each \n a
// line break of Windows.
std::wstring catalogue_text(const std::filesystem::path& catalogue, const std::string& key)
{
    for (const auto& line : testing::lines_of(testing::read_file(catalogue))) {
        if (!line.starts_with(key + " = ")) {
            continue;
        }
        std::string text = line.substr(key.size() + 3);
        for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"{product}", "Corvane Stable"},
                                                 {"{version}", BRENVIK_PROJECT_VERSION},
                                                 {"\\n", "\r\n"}}) {
            for (auto at = text.find(placeholder); at != std::string::npos;
                 at = text.find(placeholder, at + value.size())) {
                text.replace(at, placeholder.size(), value);
            }
        }
        return os::win32::to_wide(text);
    }
    ADD_FAILURE() << catalogue.string() << " has no " << key;
    return {};
}

std::wstring window_text(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The texts of a process's visible top-level windows and of everything inside them.
std::vector<std::wstring> window_texts(DWORD process_id)
{
    struct Search {
        DWORD process_id;
        std::vector<std::wstring> texts;
    } search{process_id, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& found = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == found.process_id && IsWindowVisible(window) != FALSE) {
                found.texts.push_back(window_text(window));
                EnumChildWindows(
                    window,
                    [](HWND child, LPARAM inner) -> BOOL {
                        reinterpret_cast<Search*>(inner)->texts.push_back(window_text(child));
                        return TRUE;
                    },
                    data);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.texts;
}

// Run where the user's display language is German: by its own ctest entry, under Wine with a
// German Linux locale (which Wine takes the display language from), or on a German Windows.
TEST(InstallerLanguage, AGermanUserSeesTheGermanTexts)
{
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_GERMAN) {
        GTEST_SKIP() << "the display language is not German";
    }
    const std::filesystem::path german = std::filesystem::path(BRENVIK_TEST_MESSAGES) / "de.txt";
    if (!std::filesystem::is_regular_file(german)) {
        GTEST_SKIP() << "the catalogues are not on this machine";
    }
    const std::wstring caption = catalogue_text(german, "installer.caption.development");
    const std::wstring welcome = catalogue_text(german, "installer.welcome.development");

    const PROCESS_INFORMATION process = testing::start_built(BRENVIK_INSTALLER);
    ASSERT_NE(process.hProcess, nullptr);
    // Its welcome page, before anything is installed: 1.5 s alone, some 45 s beside the other
    // tests under Wine.
    std::vector<std::wstring> texts;
    const bool shown = eventually(
        [&] {
            texts = window_texts(process.dwProcessId);
            return std::ranges::find(texts, caption) != texts.end() && std::ranges::find(texts, welcome) != texts.end();
        },
        120s);
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    std::string seen;
    for (const auto& text : texts) {
        seen += "\n  " + os::win32::to_utf8(text);
    }
    EXPECT_TRUE(shown) << "the setup program does not show de.txt's caption and welcome text; it shows:" << seen;
}

} // namespace
} // namespace brenvik_hub::windows_shell
