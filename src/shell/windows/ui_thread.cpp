/*
 * Hands work from other threads to the thread that built the object. That thread owns a
 * message-only window; when the queue asks for a run, its callback posts a private message there,
 * and the window procedure lets the queue run what is pending. Queued work therefore moves on only
 * while that thread dispatches messages.
 */
#include "shell/windows/ui_thread.hpp"

namespace brenvik_hub::windows_shell {

namespace {

constexpr const wchar_t* class_name = L"CorvaneStableUiQueue";
constexpr UINT run_queued_message = WM_APP + 1;

HWND create_queue_window(WNDPROC procedure)
{
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name;
    RegisterClassExW(&window_class); // a second UiThread finds the class already there
    return CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

} // namespace

// The queue's callback copies m_window, so the class must declare m_window before m_queue.
UiThread::UiThread()
    : m_thread(std::this_thread::get_id()), m_window(create_queue_window(&UiThread::procedure)),
      m_queue(
          [window = m_window](const shell_common::UiQueue::Runner&) { PostMessageW(window, run_queued_message, 0, 0); })
{
    if (m_window != nullptr) {
        // The static procedure finds its object through this slot.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
}

UiThread::~UiThread()
{
    close();
    if (m_window != nullptr) {
        // Emptied before the window goes, so a late run message finds no owner and is dropped.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

void UiThread::post(std::function<void()> work)
{
    m_queue.submit(std::move(work), [] {});
}

LRESULT CALLBACK UiThread::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == run_queued_message) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps its owner as an integer
        if (auto* owner = reinterpret_cast<UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            owner->m_queue.run_pending();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace brenvik_hub::windows_shell
