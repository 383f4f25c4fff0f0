/*
 * Makes and destroys windows that exist to receive messages rather than to be seen. Creation first
 * makes sure that the class is registered, then creates the window, then stores the owner in it.
 * The table of registered classes is shared by all threads behind a mutex, while a window belongs
 * to the thread that made it.
 */
#include "shell/windows/hidden_window.hpp"

#include "os/os_error.hpp"

#include <map>
#include <mutex>
#include <string>

namespace brenvik_hub::windows_shell {

namespace {

// The classes registered so far, with the error of a registration that failed (0 when it worked).
// The quit window registers its class on a thread of its own.
DWORD register_once(const wchar_t* class_name, WNDPROC procedure)
{
    static std::mutex mutex;
    static std::map<std::wstring, DWORD, std::less<>> registered;
    const std::scoped_lock lock(mutex);
    // A failure is remembered like a success, so later calls get the same error without another
    // attempt; for a name already in the table, procedure is ignored.
    if (const auto found = registered.find(std::wstring_view(class_name)); found != registered.end()) {
        return found->second;
    }
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name;
    const DWORD error = RegisterClassExW(&window_class) != 0 ? 0 : GetLastError();
    registered.emplace(class_name, error);
    return error;
}

} // namespace

Result<HWND> make_hidden_window(const wchar_t* class_name, WNDPROC procedure, void* owner, HiddenWindowKind kind,
                                std::string_view what)
{
    if (const DWORD error = register_once(class_name, procedure); error != 0) {
        return fail("cannot register the class of " + std::string(what) + ": " +
                    os::OsError{static_cast<long>(error)}.text());
    }
    HWND window = kind == HiddenWindowKind::TopLevel
                      ? CreateWindowExW(WS_EX_TOOLWINDOW, class_name, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr)
                      : CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        return fail("cannot create " + std::string(what) + ": " + os::last_os_error().text());
    }
    // Set after creation, so messages sent while CreateWindowExW runs, such as WM_NCCREATE, find a
    // null owner.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    return window;
}

void destroy_hidden_window(HWND window) noexcept
{
    if (window != nullptr) {
        // DestroyWindow sends WM_DESTROY and WM_NCDESTROY before it returns, so the owner has to
        // be cleared first.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
}

} // namespace brenvik_hub::windows_shell
