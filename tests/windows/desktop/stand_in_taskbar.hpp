#pragma once

// A window of the taskbar's class in the test's own process. The test can activate it, as a press
// on the icon activates the taskbar, and under Wine the notification area's functions talk to it
// (to the first window of that class they find), so a test can hear and answer what the icon
// asks of the taskbar.

#include <windows.h>

#include <functional>

namespace brenvik_hub::testing {

class StandInTaskbar {
public:
    // Answers the taskbar's messages while set; the class has one procedure for every test.
    using Answer = std::function<LRESULT(UINT message, WPARAM wparam, LPARAM lparam)>;

    explicit StandInTaskbar(Answer answer = {})
    {
        static const bool registered = [] {
            WNDCLASSEXW type{};
            type.cbSize = sizeof type;
            type.lpfnWndProc = &StandInTaskbar::procedure;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = L"Shell_TrayWnd";
            return RegisterClassExW(&type) != 0;
        }();
        (void)registered;
        answer_of() = std::move(answer);
        m_window = CreateWindowExW(WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    StandInTaskbar(const StandInTaskbar&) = delete;
    StandInTaskbar& operator=(const StandInTaskbar&) = delete;
    ~StandInTaskbar()
    {
        DestroyWindow(m_window);
        answer_of() = nullptr;
    }
    [[nodiscard]] HWND get() const { return m_window; }
    // Whether the notification area's functions reach this window rather than a real taskbar.
    [[nodiscard]] bool hears_the_icons() const
    {
        return FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr) == m_window;
    }

private:
    static Answer& answer_of()
    {
        static Answer answer;
        return answer;
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (const Answer& answer = answer_of(); answer && message == WM_COPYDATA) {
            return answer(message, wparam, lparam);
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    HWND m_window = nullptr;
};

} // namespace brenvik_hub::testing
