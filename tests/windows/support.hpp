#pragma once

// What the Windows tests share: the child program, waiting with a deadline, files, hex texts and
// a registry key of their own.

#include "os/process.hpp"
#include "os/win32/registry.hpp"
#include "os/win32/text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brenvik_hub::testing {

// The test child sits beside the test program.
inline std::filesystem::path child_program()
{
    auto self = os::current_executable();
    return self ? self->parent_path() / BRENVIK_TEST_CHILD : std::filesystem::path(BRENVIK_TEST_CHILD);
}

// A file the build names by its place in the build tree. Run from the real-Windows bundle
// (run-checks.cmd sets BRENVIK_TESTS_FROM_BUNDLE, also under Wine, where the build tree is
// still there), the tests find it beside themselves instead, in a folder named as its folder in
// the build tree (webview2_double\WebView2Loader.dll, hub-with-runtime\brenvik-hub.exe).
inline std::filesystem::path built_file(const char* build_path)
{
    const std::filesystem::path built(build_path);
    const auto self = os::current_executable();
    if (GetEnvironmentVariableW(L"BRENVIK_TESTS_FROM_BUNDLE", nullptr, 0) == 0 || !self) {
        return built;
    }
    return self->parent_path() / built.parent_path().filename() / built.filename();
}

// Starts a built program with the arguments (none when empty); its thread handle is closed, its
// process handle is the caller's.
inline PROCESS_INFORMATION start_built(const char* build_path, const std::wstring& arguments = L"")
{
    std::wstring command = L"\"" + built_file(build_path).wstring() + L"\"";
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

// Polls condition until it holds or the deadline passes; answers whether it held.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Turns this thread's message loop until the condition holds or the time is up.
template <class Condition>
bool pump_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// How many visible top-level windows have this title (empty: any) and this class (empty: any).
inline int visible_windows(std::wstring_view title, std::wstring_view class_name = {})
{
    struct Wanted {
        std::wstring_view title;
        std::wstring_view class_name;
        int count = 0;
    } wanted{title, class_name};
    ::EnumWindows(
        [](HWND window, LPARAM data) {
            auto& want = *reinterpret_cast<Wanted*>(data);
            wchar_t text[256]{};
            wchar_t name[256]{};
            ::GetWindowTextW(window, text, 256);
            ::GetClassNameW(window, name, 256);
            if (::IsWindowVisible(window) != FALSE && (want.title.empty() || want.title == text) &&
                (want.class_name.empty() || want.class_name == name)) {
                ++want.count;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&wanted));
    return wanted.count;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

inline std::string unhex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// A key of its own under HKEY_CURRENT_USER\Software\CorvaneTest, deleted with everything below it.
// The registry work of the tests happens here and nowhere else.
class TestKey {
public:
    TestKey()
    {
        std::random_device random;
        m_path = L"Software\\CorvaneTest\\" + std::to_wstring(random()) + L"-" + std::to_wstring(random());
        auto key = os::win32::create_key(HKEY_CURRENT_USER, m_path, KEY_ALL_ACCESS);
        EXPECT_TRUE(key.has_value());
        if (key) {
            m_key = std::move(*key);
        }
    }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
    ~TestKey()
    {
        m_key = os::win32::RegistryKey();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, m_path.c_str());
        // The common parent goes with the last test that used it.
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\CorvaneTest");
    }

    [[nodiscard]] HKEY get() const { return m_key.get(); }
    [[nodiscard]] const std::wstring& path() const { return m_path; }

    // A subkey, created with its parents.
    [[nodiscard]] os::win32::RegistryKey create(std::wstring_view subkey, REGSAM access = KEY_ALL_ACCESS) const
    {
        auto key = os::win32::create_key(m_key.get(), subkey, access);
        EXPECT_TRUE(key.has_value()) << os::win32::to_utf8(subkey);
        return key ? std::move(*key) : os::win32::RegistryKey();
    }

private:
    std::wstring m_path;
    os::win32::RegistryKey m_key;
};

// Writes raw data of any type and length, as other programs may have left it.
inline void put_raw(HKEY key, std::wstring_view name, DWORD type, const void* data, std::size_t size)
{
    ASSERT_EQ(::RegSetValueExW(key, std::wstring(name).c_str(), 0, type, static_cast<const BYTE*>(data),
                               static_cast<DWORD>(size)),
              ERROR_SUCCESS);
}

// A string value exactly as given: text plus one terminating NUL, of the given type.
inline void put_text(HKEY key, std::wstring_view name, std::wstring_view text, DWORD type = REG_SZ)
{
    const std::wstring data(text);
    put_raw(key, name, type, data.c_str(), (data.size() + 1) * sizeof(wchar_t));
}

// The first window inside `parent`, at any depth, with exactly this text; null when none.
inline HWND descendant_titled(HWND parent, const std::wstring& title)
{
    struct Wanted {
        const std::wstring& title;
        HWND found = nullptr;
    } wanted{title};
    ::EnumChildWindows(
        parent,
        [](HWND window, LPARAM data) {
            auto& want = *reinterpret_cast<Wanted*>(data);
            wchar_t text[256]{};
            ::GetWindowTextW(window, text, 256);
            if (want.title == text) {
                want.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&wanted));
    return wanted.found;
}

} // namespace brenvik_hub::testing
