#include "shell/windows/ui_thread.hpp"

#include <vector>

namespace brenvik_hub::windows_shell {

namespace {

constexpr const wchar_t* class_name = L"CorvaneStableUiQueue";
constexpr UINT run_queued_message = WM_APP + 1;

} // namespace

UiThread::UiThread() : m_thread(std::this_thread::get_id())
{
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &UiThread::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name;
    RegisterClassExW(&window_class); // a second UiThread finds the class already there
    m_window =
        CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (m_window != nullptr) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
}

UiThread::~UiThread()
{
    close();
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
}

void UiThread::post(std::function<void()> work)
{
    submit(std::move(work), [] {});
}

void UiThread::submit(std::function<void()> run, std::function<void()> abandon)
{
    {
        std::scoped_lock lock(m_mutex);
        if (!m_closed && m_window != nullptr) {
            m_jobs.push_back(Job{std::move(run), std::move(abandon)});
            if (m_jobs.size() == 1) {
                PostMessageW(m_window, run_queued_message, 0, 0);
            }
            return;
        }
    }
    abandon();
}

void UiThread::run_queued()
{
    for (;;) {
        Job job;
        {
            std::scoped_lock lock(m_mutex);
            if (m_jobs.empty()) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job.run();
    }
}

std::size_t UiThread::pending()
{
    std::scoped_lock lock(m_mutex);
    return m_jobs.size();
}

void UiThread::close()
{
    std::deque<Job> abandoned;
    {
        std::scoped_lock lock(m_mutex);
        m_closed = true;
        abandoned.swap(m_jobs);
    }
    for (auto& job : abandoned) {
        job.abandon();
    }
}

LRESULT CALLBACK UiThread::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == run_queued_message) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps its owner as an integer
        if (auto* owner = reinterpret_cast<UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            owner->run_queued();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace brenvik_hub::windows_shell
