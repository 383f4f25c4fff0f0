#include "shell/windows/single_instance.hpp"

#include "core/json.hpp"
#include "os/win32/text.hpp"

#include <filesystem>

namespace brenvik_hub::windows_shell {

namespace {

constexpr const wchar_t* class_name = L"CorvaneStableInstance";
// Marks our hand-over among WM_COPYDATA messages ("CSL1").
constexpr ULONG_PTR hand_over_tag = 0x43534C31;
constexpr UINT hand_over_timeout_ms = 5000;

} // namespace

SingleInstance::SingleInstance(const std::string& identifier)
    : m_window_name(os::win32::to_wide(identifier + ".instance"))
{
    // Local\ keeps the name to this session: another user's hub is another hub.
    const std::wstring mutex_name = L"Local\\" + os::win32::to_wide(identifier);
    m_mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    const DWORD error = GetLastError();
    // Refused access means the mutex exists but belongs to a hub with more rights (run
    // elevated): that hub is running all the same.
    m_another =
        (m_mutex != nullptr && error == ERROR_ALREADY_EXISTS) || (m_mutex == nullptr && error == ERROR_ACCESS_DENIED);
}

SingleInstance::~SingleInstance()
{
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
    if (m_mutex != nullptr) {
        CloseHandle(m_mutex);
    }
}

bool SingleInstance::hand_over(const std::vector<std::string>& arguments, const std::string& folder) const
{
    // The first copy may still be starting: its window comes a moment after its mutex.
    HWND running = nullptr;
    for (int attempt = 0; attempt < 50 && running == nullptr; ++attempt) {
        running = FindWindowExW(HWND_MESSAGE, nullptr, class_name, m_window_name.c_str());
        if (running == nullptr) {
            Sleep(100);
        }
    }
    if (running == nullptr) {
        return false;
    }
    // This copy was just started by the user and may bring a window forward; the running hub
    // may only raise its setup window if it is given that right.
    DWORD owner = 0;
    GetWindowThreadProcessId(running, &owner);
    if (owner != 0) {
        AllowSetForegroundWindow(owner);
    }
    const std::string message = Json{{"arguments", arguments}, {"folder", folder}}.dump();
    COPYDATASTRUCT data{};
    data.dwData = hand_over_tag;
    data.cbData = static_cast<DWORD>(message.size());
    data.lpData = const_cast<char*>(message.data());
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                               hand_over_timeout_ms, &answer) != 0 &&
           answer == TRUE;
}

void SingleInstance::listen(SecondLaunchHandler handler)
{
    m_handler = std::move(handler);
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &SingleInstance::procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = class_name;
        return RegisterClassExW(&window_class) != 0;
    }();
    if (!registered || m_window != nullptr) {
        return;
    }
    m_window = CreateWindowExW(0, class_name, m_window_name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (m_window != nullptr) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // An elevated hub still takes the hand-over of a normal second launch.
        ChangeWindowMessageFilterEx(m_window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    }
}

LRESULT CALLBACK SingleInstance::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_COPYDATA) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps its owner as an integer
    auto* instance = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_COPYDATA carries its record as an integer
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (instance == nullptr || data == nullptr || data->dwData != hand_over_tag || data->lpData == nullptr) {
        return FALSE;
    }
    const std::string_view text(static_cast<const char*>(data->lpData), data->cbData);
    const Json launch = Json::parse(text, nullptr, false);
    if (!launch.is_object() || !launch.contains("arguments") || !launch["arguments"].is_array() ||
        !launch.contains("folder") || !launch["folder"].is_string()) {
        return FALSE;
    }
    std::vector<std::string> arguments;
    for (const auto& argument : launch["arguments"]) {
        if (!argument.is_string()) {
            return FALSE;
        }
        arguments.push_back(argument.get<std::string>());
    }
    if (instance->m_handler) {
        instance->m_handler(arguments, std::filesystem::path(os::win32::to_wide(launch["folder"].get<std::string>())));
    }
    return TRUE;
}

} // namespace brenvik_hub::windows_shell
