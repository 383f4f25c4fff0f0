#pragma once

// Work run on a thread's message loop, as the runtime runs its callbacks: a message-only window
// on each thread that made an environment, to which the double posts or sends its work.

#include <windows.h>

#include <functional>

namespace brenvik_double {

using Work = std::function<void()>;

// The calling thread's window, made on first use; null if it cannot be made.
HWND thread_window();

// Runs `work` when the window's thread next dispatches its messages; false if the window is gone.
bool post_work(HWND window, Work work);

// Runs `work` on the window's thread and returns once it has run: at once on that thread itself,
// otherwise through SendMessage while the caller waits. False if the window is gone.
bool run_work(HWND window, const Work& work);

// A call from a program outside the host (WM_COPYDATA to the window, found by its class), for a
// benchmark that drives brenvik-hub.exe from another process. Defined with the control exports.
LRESULT outside_call(ULONG_PTR kind, const void* data, DWORD size);

} // namespace brenvik_double
