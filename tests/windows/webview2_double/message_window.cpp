#include "message_window.hpp"

#include "double_control.hpp"

#include <memory>

namespace brenvik_double {

namespace {

constexpr UINT posted_work = WM_APP + 1;
constexpr UINT sent_work = WM_APP + 2;
constexpr const wchar_t* class_name = brenvik_double_work_window;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == posted_work) {
        const std::unique_ptr<Work> work(reinterpret_cast<Work*>(lparam));
        (*work)();
        return 0;
    }
    if (message == sent_work) {
        (*reinterpret_cast<const Work*>(lparam))();
        return 1;
    }
    if (message == WM_COPYDATA) {
        const auto* copied = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        return outside_call(copied->dwData, copied->lpData, copied->cbData);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HMODULE this_module()
{
    // Pinned: the windows call into this DLL for as long as their threads live, even after the
    // host frees its last handle to the loader.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&window_procedure), &module);
    return module;
}

bool register_class()
{
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = this_module();
    window_class.lpszClassName = class_name;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

HWND thread_window()
{
    static const bool registered = register_class();
    thread_local HWND window = nullptr;
    if (registered && (window == nullptr || IsWindow(window) == FALSE)) {
        window = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(), nullptr);
    }
    return window;
}

bool post_work(HWND window, Work work)
{
    auto boxed = std::make_unique<Work>(std::move(work));
    if (PostMessageW(window, posted_work, 0, reinterpret_cast<LPARAM>(boxed.get())) == FALSE) {
        return false;
    }
    boxed.release(); // the window procedure owns it now
    return true;
}

bool run_work(HWND window, const Work& work)
{
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        work();
        return true;
    }
    return SendMessageW(window, sent_work, 0, reinterpret_cast<LPARAM>(&work)) == 1;
}

} // namespace brenvik_double
