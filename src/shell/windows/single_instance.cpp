#include "shell/windows/single_instance.hpp"

#include "core/json.hpp"
#include "os/process_wait.hpp"
#include "os/win32/text.hpp"
#include "shell/common/launch_answer_codec.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace brenvik_hub::windows_shell {

namespace {

constexpr const wchar_t* class_name = L"CorvaneStableInstance";
constexpr const wchar_t* answer_class_name = L"CorvaneStableAnswer";
// Marks our hand-over among WM_COPYDATA messages ("CSL1"), and the answer to it ("CSA1").
constexpr ULONG_PTR hand_over_tag = 0x43534C31;
constexpr ULONG_PTR answer_tag = 0x43534131;
constexpr UINT hand_over_timeout_ms = 5000;
// A request's answer may wait for the companion's stop (its tree ended, then a wait); a hub
// ending after --quit is given as long again.
constexpr ULONGLONG answer_patience_ms = 30000;

bool register_class(const wchar_t* name, WNDPROC procedure)
{
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = name;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool send_copy_data(HWND target, ULONG_PTR tag, const std::string& text, UINT timeout_ms, DWORD_PTR& answer)
{
    COPYDATASTRUCT data{};
    data.dwData = tag;
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = const_cast<char*>(text.data());
    return SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, timeout_ms,
                               &answer) != 0;
}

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

bool SingleInstance::hand_over(const std::vector<std::string>& arguments, const std::string& folder)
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
    // The answer comes to this window, during the hand-over or after it.
    HWND answer_window = nullptr;
    if (register_class(answer_class_name, &SingleInstance::answer_procedure)) {
        answer_window = CreateWindowExW(0, answer_class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    }
    if (answer_window == nullptr) {
        return false;
    }
    SetWindowLongPtrW(answer_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const std::string message =
        Json{{"arguments", arguments}, {"folder", folder}, {"reply", reinterpret_cast<std::uintptr_t>(answer_window)}}
            .dump();
    DWORD_PTR accepted = 0;
    bool answered = send_copy_data(running, hand_over_tag, message, hand_over_timeout_ms, accepted) && accepted == TRUE;
    const ULONGLONG deadline = GetTickCount64() + answer_patience_ms;
    while (answered && !m_answered) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        MSG queued{};
        while (PeekMessageW(&queued, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&queued);
        }
    }
    DestroyWindow(answer_window);
    answered = answered && m_answered;
    if (answered && m_answer.hub_ends && m_running_pid != 0 &&
        !os::wait_for_process_end(m_running_pid, std::chrono::milliseconds(answer_patience_ms))) {
        m_answer.code = 1;
        m_answer.err += "brenvik-hub: the hub has not ended yet.\n";
    }
    return answered;
}

LRESULT CALLBACK SingleInstance::answer_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_COPYDATA) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps its owner as an integer
    auto* instance = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_COPYDATA carries its record as an integer
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (instance == nullptr || data == nullptr || data->dwData != answer_tag || data->lpData == nullptr) {
        return FALSE;
    }
    const auto received =
        shell_common::decode_launch_answer(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
    if (!received) {
        return FALSE;
    }
    instance->m_answer = received->answer;
    instance->m_running_pid = received->pid;
    instance->m_answered = true;
    return TRUE;
}

void SingleInstance::listen(SecondLaunchHandler handler)
{
    m_handler = std::move(handler);
    static const bool registered = register_class(class_name, &SingleInstance::procedure);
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
    // A copy without an answer window (an older one) is answered by the TRUE alone.
    const auto reply_window = launch.value("reply", std::uintptr_t{0});
    LaunchReply reply = [reply_window](const LaunchAnswer& answer) {
        if (reply_window == 0) {
            return;
        }
        DWORD_PTR ignored = 0;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the hand-over names the window as an integer
        (void)send_copy_data(reinterpret_cast<HWND>(reply_window), answer_tag,
                             shell_common::encode_launch_answer(answer, GetCurrentProcessId()), hand_over_timeout_ms,
                             ignored);
    };
    if (instance->m_handler) {
        instance->m_handler(arguments, std::filesystem::path(os::win32::to_wide(launch["folder"].get<std::string>())),
                            reply);
    } else {
        reply({});
    }
    return TRUE;
}

} // namespace brenvik_hub::windows_shell
