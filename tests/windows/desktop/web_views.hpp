#pragma once

// The Win32 shell built against the test double of the WebView2 runtime (a WebView2Loader.dll of
// our own, whose completions arrive through this thread's message loop as the real runtime's
// do), with the double's exports through which the tests play the pages and the runtime.

#include "core/json.hpp"
#include "core/log/hub_log.hpp"
#include "os/win32/text.hpp"
#include "shell/windows/runtime_notice.hpp"
#include "shell/windows/win_shell.hpp"
#include "shell/windows/win_shell_builder.hpp"
#include "support/temp_dir.hpp"
#include "windows/desktop/real_runtime.hpp"
#include "windows/support.hpp"
#include "windows/webview2_double/double_control.hpp"

#include <windows.h>

#include <WebView2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brenvik_hub::windows_shell {

using namespace std::chrono_literals;

inline constexpr const wchar_t* own_source = L"https://corvane.localhost/setup.html";

using testing::pump_until;

// The double's exports, once the shell has loaded it.
class Runtime {
public:
    Json state() const
    {
        return read(
            [&](char* buffer, int size) { return get<BrenvikDoubleState>(brenvik_double_state)(buffer, size); });
    }
    Json request(int view, const std::wstring& uri) const
    {
        return read([&](char* buffer, int size) {
            return get<BrenvikDoubleRequest>(brenvik_double_request)(view, uri.c_str(), buffer, size);
        });
    }
    void post(int view, const std::wstring& source, const std::wstring& message, bool as_string = true) const
    {
        EXPECT_EQ(get<BrenvikDoublePost>(brenvik_double_post)(view, source.c_str(), message.c_str(), as_string ? 1 : 0),
                  0);
    }
    int navigate(int view, const std::wstring& uri) const
    {
        return get<BrenvikDoubleNavigate>(brenvik_double_navigate)(view, uri.c_str());
    }
    int new_window(int view, const std::wstring& uri) const
    {
        return get<BrenvikDoubleNewWindow>(brenvik_double_new_window)(view, uri.c_str());
    }
    int process_failed(int view, COREWEBVIEW2_PROCESS_FAILED_KIND kind) const
    {
        return get<BrenvikDoubleProcessFailed>(brenvik_double_process_failed)(view, static_cast<int>(kind));
    }
    int key(int view, COREWEBVIEW2_KEY_EVENT_KIND kind, unsigned virtual_key) const
    {
        return get<BrenvikDoubleAccelerator>(brenvik_double_accelerator)(view, static_cast<int>(kind), virtual_key);
    }
    // what: 0 the environment, 1 a view.
    void refuse(int what, HRESULT result, int times) const
    {
        EXPECT_EQ(get<BrenvikDoubleRefuse>(brenvik_double_refuse)(what, static_cast<long>(result), times), 0);
    }
    int new_browser_version() const
    {
        return get<BrenvikDoubleNewBrowserVersion>(brenvik_double_new_browser_version)();
    }
    // The user's text size, for the views there are and those to come.
    int text_scale(double scale) const { return get<BrenvikDoubleTextScale>(brenvik_double_text_scale)(scale); }
    // 0 soon after the last view closed, 1 held until browser_exited, 2 never (no interface).
    void browser_exit(int mode) const
    {
        EXPECT_EQ(get<BrenvikDoubleBrowserExit>(brenvik_double_browser_exit)(mode), 0);
    }
    int browser_exited() const { return get<BrenvikDoubleBrowserExited>(brenvik_double_browser_exited)(); }
    void fail_browsers(int times) const
    {
        EXPECT_EQ(get<BrenvikDoubleFailBrowsers>(brenvik_double_fail_browsers)(times), 0);
    }

private:
    template <class Function> static Function get(const char* name)
    {
        const HMODULE module = GetModuleHandleW(L"WebView2Loader.dll");
        EXPECT_NE(module, nullptr) << "the shell has not loaded the runtime's double";
        const auto function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        if (function == nullptr) {
            throw std::runtime_error(std::string("the double does not export ") + name);
        }
        return function;
    }
    template <class Read> static Json read(Read reader)
    {
        std::string text(1 << 16, '\0');
        int length = reader(text.data(), static_cast<int>(text.size()));
        if (length >= static_cast<int>(text.size())) {
            text.resize(static_cast<std::size_t>(length) + 1);
            length = reader(text.data(), static_cast<int>(text.size()));
        }
        text.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
        return Json::parse(text, nullptr, false);
    }
};

inline std::filesystem::path double_folder()
{
    return testing::built_file(BRENVIK_WEBVIEW2_DOUBLE).parent_path();
}

struct Call {
    std::string name;
    DWORD thread = 0;
};

class WebViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (testing::real_runtime_installed()) {
            GTEST_SKIP() << testing::needs_the_double;
        }
        build(double_folder());
    }

    void build(const std::filesystem::path& loader_folder, EngineTimes times = {})
    {
        m_builder = std::make_unique<WinShellBuilder>(
            std::vector<std::string>{}, ShellPlaces{loader_folder, m_data.path() / "WebView2", std::move(times)});
        m_builder->on_page_call([this](std::string_view name, const Json&) -> std::optional<Reply> {
            {
                std::scoped_lock lock(m_mutex);
                m_calls.push_back({std::string(name), GetCurrentThreadId()});
            }
            if (name == "toast_payload") {
                return Reply(Json{{"title", ""}, {"body", ""}});
            }
            return std::nullopt;
        });
        m_builder->on_window_event([this](const WindowEvent& event) { m_events.push_back(event); });
        // Each build starts a log of its own, as the hub's would be.
        std::filesystem::remove(m_data.path() / hub_log_name);
        m_log.open(m_data.path());
        m_builder->on_log([this](std::string_view event) { m_log.write(event); });
        auto built = m_builder->build(windows);
        ASSERT_TRUE(built.has_value()) << built.error().message;
        m_shell = std::unique_ptr<WinAppShell>(dynamic_cast<WinAppShell*>(built->release()));
        ASSERT_NE(m_shell, nullptr);
    }

    void TearDown() override
    {
        m_shell.reset();
        m_builder.reset();
    }

    // Waits until every window's page has loaded; answers the views by window label.
    std::map<std::string, int> loaded_views()
    {
        std::map<std::string, int> views;
        EXPECT_TRUE(pump_until([&] {
            views.clear();
            const Json state = m_runtime.state();
            for (const auto& config : windows) {
                const HWND host = FindWindowW(L"CorvaneStableWindow", os::win32::to_wide(config.title).c_str());
                for (std::size_t index = 0; index < state["views"].size(); ++index) {
                    const Json& view = state["views"][index];
                    if (!view["closed"].get<bool>() && view["parent"] == reinterpret_cast<std::uintptr_t>(host) &&
                        view["document"].is_string()) {
                        views[std::string(config.label)] = static_cast<int>(index);
                    }
                }
            }
            return views.size() == windows.size();
        })) << m_runtime.state().dump(2);
        return views;
    }

    [[nodiscard]] Json view_state(int view) const { return m_runtime.state()["views"][static_cast<std::size_t>(view)]; }

    // What the shell reported to the hub's log since the last build.
    [[nodiscard]] std::string hub_log() const { return testing::read_file(m_data.path() / hub_log_name); }

    std::vector<Call> calls()
    {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }

    testing::TempDir m_data;
    HubLog m_log;
    Runtime m_runtime;
    std::unique_ptr<WinShellBuilder> m_builder;
    std::unique_ptr<WinAppShell> m_shell;
    std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<WindowEvent> m_events;
};

inline HWND host_of(std::string_view label)
{
    for (const auto& config : windows) {
        if (config.label == label) {
            return FindWindowW(L"CorvaneStableWindow", os::win32::to_wide(config.title).c_str());
        }
    }
    return nullptr;
}

// The visible windows titled like the runtime message.
inline int messages_shown()
{
    return testing::visible_windows(RuntimeNotice::title);
}

// The runtime message runs its own loop on this thread; another thread waits for it, runs
// `while_shown` there, closes it and waits for it to go. Answers how many messages were up.
template <class WhileShown> int close_runtime_message(WhileShown while_shown)
{
    std::atomic<int> seen{0};
    std::atomic<bool> done{false};
    std::thread user([&] {
        HWND message = nullptr;
        testing::eventually([&] { return (message = FindWindowW(nullptr, L"Corvane Stable")) != nullptr; }, 10s);
        testing::eventually([&] { return messages_shown() > 0; }, 10s);
        std::this_thread::sleep_for(300ms); // a second message, were one coming, would be up by now
        seen = messages_shown();
        while_shown();
        PostMessageW(message, WM_CLOSE, 0, 0);
        testing::eventually([&] { return messages_shown() == 0; }, 10s);
        done = true;
    });
    EXPECT_TRUE(pump_until([&] { return done.load(); }, 30s));
    user.join();
    return seen;
}

} // namespace brenvik_hub::windows_shell
