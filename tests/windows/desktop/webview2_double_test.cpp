// The test double of the WebView2 runtime that the host's tests run against: like the runtime,
// it completes what it is asked later, through the creating thread's message loop, and what a
// test raises from another thread reaches the host's handlers on that thread.

#include "os/win32/text.hpp"
#include "windows/desktop/real_runtime.hpp"
#include "windows/support.hpp"
#include "windows/webview2_double/com_object.hpp"
#include "windows/webview2_double/double_control.hpp"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace brenvik_hub::testing {
namespace {

using brenvik_double::ComPtr;

// A handler of one of the SDK's one-method handler interfaces, calling a lambda.
template <class Method> struct InvokeOf;
template <class Interface, class... Args> struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
    template <class Function> class Handler final : public brenvik_double::ComObject<Interface> {
    public:
        explicit Handler(Function function) : m_function(std::move(function)) {}
        HRESULT STDMETHODCALLTYPE Invoke(Args... arguments) override { return m_function(arguments...); }

    private:
        Function m_function;
    };
};

template <class Interface, class Function> ComPtr<Interface> handler(Function function)
{
    using Made = typename InvokeOf<decltype(&Interface::Invoke)>::template Handler<Function>;
    return brenvik_double::make<Made>(std::move(function));
}

template <class Function> Function entry(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Turns this thread's message loop until the condition holds.
template <class Condition> bool pump_until(Condition condition)
{
    return eventually([&] {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return condition();
    });
}

nlohmann::json state_of(BrenvikDoubleState state)
{
    const int length = state(nullptr, 0);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    state(text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return nlohmann::json::parse(text, nullptr, false);
}

// Starts making something and turns the loop until its handler has run, which must not happen
// inside the call.
template <class Handler, class Made, class Start> ComPtr<Made> created(Start start)
{
    ComPtr<Made> made;
    HRESULT result = E_PENDING;
    EXPECT_EQ(start(handler<Handler>([&](HRESULT outcome, Made* object) {
                        result = outcome;
                        made = object;
                        return S_OK;
                    }).Get()),
              S_OK);
    EXPECT_EQ(result, E_PENDING) << "completed inside the call";
    EXPECT_TRUE(pump_until([&] { return result != E_PENDING; }));
    EXPECT_EQ(result, S_OK);
    return made;
}

std::wstring taken(LPWSTR text)
{
    std::wstring copy = text == nullptr ? L"" : text;
    CoTaskMemFree(text);
    return copy;
}

TEST(WebView2Double, CompletesOnTheLoopAndDeliversPageMessagesOnTheCreatingThread)
{
    if (testing::real_runtime_installed()) {
        GTEST_SKIP() << testing::needs_the_double;
    }
    std::wstring path = testing::built_file(BRENVIK_WEBVIEW2_DOUBLE).wstring();
    std::ranges::replace(path, L'/', L'\\');
    const HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    const auto create =
        entry<decltype(&CreateCoreWebView2EnvironmentWithOptions)>(module, "CreateCoreWebView2EnvironmentWithOptions");
    const auto state = entry<BrenvikDoubleState>(module, brenvik_double_state);
    const auto post = entry<BrenvikDoublePost>(module, brenvik_double_post);
    ASSERT_TRUE(create != nullptr && state != nullptr && post != nullptr);
    const HWND window = CreateWindowExW(0, L"STATIC", L"double test", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    const auto environment =
        created<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>(
            [&](auto* done) { return create(nullptr, nullptr, nullptr, done); });
    ASSERT_NE(environment, nullptr);
    const auto controller = created<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>(
        [&](auto* done) { return environment->CreateCoreWebView2Controller(window, done); });
    ASSERT_NE(controller, nullptr);
    ComPtr<ICoreWebView2> view;
    ASSERT_EQ(controller->get_CoreWebView2(&view), S_OK);

    struct Received {
        std::wstring source;
        std::wstring json;
        HRESULT as_string_result;
        std::wstring as_string;
        DWORD thread;
    };
    std::vector<Received> received;
    EventRegistrationToken token{};
    ASSERT_EQ(
        view->add_WebMessageReceived(
            handler<ICoreWebView2WebMessageReceivedEventHandler>([&](ICoreWebView2*,
                                                                     ICoreWebView2WebMessageReceivedEventArgs* args) {
                LPWSTR source = nullptr;
                LPWSTR json = nullptr;
                LPWSTR text = nullptr;
                args->get_Source(&source);
                args->get_WebMessageAsJson(&json);
                const HRESULT result = args->TryGetWebMessageAsString(&text);
                received.push_back({taken(source), taken(json), result, taken(text), GetCurrentThreadId()});
                return S_OK;
            }).Get(),
            &token),
        S_OK);

    const auto views = state_of(state)["views"];
    const auto own = std::ranges::find_if(
        views, [&](const auto& each) { return each["parent"] == reinterpret_cast<std::uintptr_t>(window); });
    ASSERT_NE(own, views.end());
    const int index = static_cast<int>(std::distance(views.begin(), own));

    struct Case {
        const wchar_t* message;
        int as_string;
        const wchar_t* json;
        HRESULT as_string_result;
    };
    const Case cases[] = {
        {L"hello \"page\"", 1, LR"("hello \"page\"")", S_OK},
        {LR"({"id":1})", 0, LR"({"id":1})", E_INVALIDARG},
    };
    const wchar_t* const source = L"https://hub.test/page.html";
    for (const auto& each : cases) {
        SCOPED_TRACE(os::win32::to_utf8(each.message));
        received.clear();
        // Raised from another thread, it runs here while this thread turns its loop.
        std::atomic<int> posted{-2};
        std::thread page([&] { posted = post(index, source, each.message, each.as_string); });
        EXPECT_TRUE(pump_until([&] { return posted != -2; }));
        page.join();
        EXPECT_EQ(posted, 0);
        ASSERT_EQ(received.size(), 1U);
        EXPECT_EQ(received[0].source, source);
        EXPECT_EQ(received[0].json, each.json);
        EXPECT_EQ(received[0].as_string_result, each.as_string_result);
        EXPECT_EQ(received[0].as_string, each.as_string_result == S_OK ? std::wstring(each.message) : L"");
        EXPECT_EQ(received[0].thread, GetCurrentThreadId());
    }

    // Closed, the view refuses the host and the test alike.
    EXPECT_EQ(controller->Close(), S_OK);
    EXPECT_EQ(view->Navigate(L"https://hub.test/"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    EXPECT_EQ(post(index, source, L"late", 1), -1);
    DestroyWindow(window);
}

} // namespace
} // namespace brenvik_hub::testing
