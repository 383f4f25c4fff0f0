// The test's side of the double, declared in double_control.hpp. The .def file exports these
// functions under the names the header gives, which here are its constants.

#include "double_control.hpp"

#include "controller.hpp"
#include "double_state.hpp"
#include "environment.hpp"
#include "message_window.hpp"
#include "text.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace brenvik_double {

namespace {

int write_text(const std::string& text, char* buffer, int size)
{
    if (buffer != nullptr && size > 0 && text.size() < static_cast<std::size_t>(size)) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
    }
    return static_cast<int>(text.size());
}

// Runs `action` on the view's controller, on the view's thread, and waits for it. Nothing for a
// view that does not exist or is closed.
template <class Action>
auto on_view(int view, Action action) -> std::optional<std::invoke_result_t<Action, Controller&>>
{
    std::optional<std::invoke_result_t<Action, Controller&>> result;
    const HWND window = state().window_of(view);
    if (window == nullptr) {
        return result;
    }
    run_work(window, [&] {
        // Looked up on the view's thread, where the host releases it, so it cannot go meanwhile.
        const ComPtr<Controller> controller = state().controller(view);
        if (controller && !controller->closed()) {
            result = action(*controller.Get());
        }
    });
    return result;
}

// What a page's request is for, judged by the extension of its path; anything else is a fetch.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_of(std::wstring_view uri)
{
    struct Kind {
        std::wstring_view extension;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    };
    static constexpr std::array kinds{
        Kind{L".js", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
        Kind{L".mjs", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
        Kind{L".css", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
        Kind{L".png", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
        Kind{L".svg", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
        Kind{L".ico", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
        Kind{L".woff2", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
        Kind{L".ttf", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
    };
    const std::wstring_view path = uri.substr(0, uri.find_first_of(L"?#"));
    for (const auto& kind : kinds) {
        if (path.ends_with(kind.extension)) {
            return kind.context;
        }
    }
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
}

} // namespace

} // namespace brenvik_double

extern "C" {

int __cdecl control_state(char* buffer, int size)
{
    return brenvik_double::write_text(brenvik_double::state().json(), buffer, size);
}

int __cdecl control_request(int view, const wchar_t* uri, char* buffer, int size)
{
    using namespace brenvik_double;
    const std::wstring target = text_or_empty(uri);
    const auto answer =
        on_view(view, [&](Controller& controller) { return controller.view().request(target, context_of(target)); });
    if (!answer) {
        return -1;
    }
    nlohmann::json out = {{"filtered", answer->filtered}};
    if (answer->filtered) {
        out["answered"] = answer->answered;
        out["status"] = answer->status;
        out["reason"] = to_utf8(answer->reason);
        out["headers"] = to_utf8(answer->headers);
        out["body"] = answer->body;
    }
    return write_text(json_text(out), buffer, size);
}

int __cdecl control_post(int view, const wchar_t* source, const wchar_t* message, int as_string)
{
    using namespace brenvik_double;
    return on_view(view,
                   [&](Controller& controller) {
                       controller.view().receive_message(text_or_empty(source), text_or_empty(message), as_string != 0);
                       return 0;
                   })
        .value_or(-1);
}

int __cdecl control_navigate(int view, const wchar_t* uri)
{
    using namespace brenvik_double;
    return on_view(
               view,
               [&](Controller& controller) { return controller.view().navigate_from_page(text_or_empty(uri)) ? 1 : 0; })
        .value_or(-1);
}

int __cdecl control_new_window(int view, const wchar_t* uri)
{
    using namespace brenvik_double;
    return on_view(
               view,
               [&](Controller& controller) { return controller.view().request_new_window(text_or_empty(uri)) ? 1 : 0; })
        .value_or(-1);
}

int __cdecl control_process_failed(int view, int kind)
{
    using namespace brenvik_double;
    return on_view(view,
                   [&](Controller& controller) {
                       fail_process(controller, static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
                       return 0;
                   })
        .value_or(-1);
}

int __cdecl control_accelerator(int view, int kind, unsigned virtual_key)
{
    using namespace brenvik_double;
    return on_view(view,
                   [&](Controller& controller) {
                       return controller.press_key(static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(kind), virtual_key) ? 1 : 0;
                   })
        .value_or(-1);
}

int __cdecl control_refuse(int what, long result, int times)
{
    using namespace brenvik_double;
    if (what != static_cast<int>(Creation::Environment) && what != static_cast<int>(Creation::Controller)) {
        return -1;
    }
    state().refuse(static_cast<Creation>(what), static_cast<HRESULT>(result), times);
    return 0;
}

int __cdecl control_new_browser_version()
{
    using namespace brenvik_double;
    int told = 0;
    for (const auto& [index, window] : state().environments()) {
        run_work(window, [&, index = index] {
            // Looked up on the environment's thread, where the host releases it.
            if (const ComPtr<Environment> environment = state().environment(index)) {
                environment->announce_new_version();
                ++told;
            }
        });
    }
    return told;
}

int __cdecl control_browser_exit(int mode)
{
    using namespace brenvik_double;
    if (mode < static_cast<int>(BrowserExit::Soon) || mode > static_cast<int>(BrowserExit::NotAnnounced)) {
        return -1;
    }
    state().set_browser_exit(static_cast<BrowserExit>(mode));
    return 0;
}

int __cdecl control_browser_exited()
{
    using namespace brenvik_double;
    int told = 0;
    for (const auto& [index, window] : state().environments()) {
        if (state().has_open_view(index)) {
            continue;
        }
        run_work(window, [&, index = index] {
            if (const ComPtr<Environment> environment = state().environment(index)) {
                environment->announce_browser_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
                ++told;
            }
        });
    }
    return told;
}

int __cdecl control_text_scale(double text_scale)
{
    using namespace brenvik_double;
    if (text_scale <= 0) {
        return -1;
    }
    state().set_text_scale(text_scale);
    int told = 0;
    for (const auto& [view, window] : state().live_views()) {
        (void)window;
        if (on_view(view, [&](Controller& controller) {
                return controller.follow_text_scale(text_scale);
            }).value_or(false)) {
            ++told;
        }
    }
    return told;
}

int __cdecl control_fail_browsers(int times)
{
    brenvik_double::state().fail_browsers(times);
    return 0;
}

} // extern "C"

namespace brenvik_double {

namespace {

// The fields of an outside call: UTF-16 texts separated by tabs, the last one taking the rest.
std::vector<std::wstring> fields_of(const void* data, DWORD size, std::size_t count)
{
    std::wstring text(static_cast<const wchar_t*>(data), size / sizeof(wchar_t));
    std::vector<std::wstring> fields;
    while (fields.size() + 1 < count) {
        const auto tab = text.find(L'\t');
        if (tab == std::wstring::npos) {
            break;
        }
        fields.push_back(text.substr(0, tab));
        text.erase(0, tab + 1);
    }
    fields.push_back(text);
    return fields;
}

int number_of(const std::wstring& text)
{
    return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

} // namespace

LRESULT outside_call(ULONG_PTR kind, const void* data, DWORD size)
{
    if (data == nullptr) {
        return -1;
    }
    switch (kind) {
    case outside_post: { // view, as_string, source, message
        const auto fields = fields_of(data, size, 4);
        if (fields.size() != 4) {
            return -1;
        }
        return control_post(number_of(fields[0]), fields[2].c_str(), fields[3].c_str(), number_of(fields[1]));
    }
    case outside_process_failed: { // view, kind
        const auto fields = fields_of(data, size, 2);
        return fields.size() == 2 ? control_process_failed(number_of(fields[0]), number_of(fields[1])) : -1;
    }
    case outside_posted_count: { // view
        const int view = number_of(fields_of(data, size, 1)[0]);
        if (state().window_of(view) == nullptr) {
            return -1;
        }
        return static_cast<LRESULT>(state().with_view(view, [](ViewRecord& record) { return record.posted_count; }));
    }
    default:
        return -1;
    }
}

} // namespace brenvik_double

// The exports keep the types the tests call them through.
static_assert(std::is_same_v<decltype(&control_state), BrenvikDoubleState>);
static_assert(std::is_same_v<decltype(&control_request), BrenvikDoubleRequest>);
static_assert(std::is_same_v<decltype(&control_post), BrenvikDoublePost>);
static_assert(std::is_same_v<decltype(&control_navigate), BrenvikDoubleNavigate>);
static_assert(std::is_same_v<decltype(&control_new_window), BrenvikDoubleNewWindow>);
static_assert(std::is_same_v<decltype(&control_process_failed), BrenvikDoubleProcessFailed>);
static_assert(std::is_same_v<decltype(&control_accelerator), BrenvikDoubleAccelerator>);
static_assert(std::is_same_v<decltype(&control_refuse), BrenvikDoubleRefuse>);
static_assert(std::is_same_v<decltype(&control_new_browser_version), BrenvikDoubleNewBrowserVersion>);
static_assert(std::is_same_v<decltype(&control_browser_exit), BrenvikDoubleBrowserExit>);
static_assert(std::is_same_v<decltype(&control_browser_exited), BrenvikDoubleBrowserExited>);
static_assert(std::is_same_v<decltype(&control_fail_browsers), BrenvikDoubleFailBrowsers>);
static_assert(std::is_same_v<decltype(&control_text_scale), BrenvikDoubleTextScale>);
