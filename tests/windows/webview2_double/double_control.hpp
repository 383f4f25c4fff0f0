#pragma once

// The test double of the WebView2 runtime is a DLL named WebView2Loader.dll. Besides the loader's
// two entry points it exports the functions below, through which a test acts as the pages and
// the runtime, and reads back what the host asked of its web views.
//
// Every function that raises an event runs it on the thread that created the environment (the
// host's UI thread), as the real runtime does, and returns once the host's handler has returned.
// Called from that thread itself it runs at once. Texts out are UTF-8 JSON written to `buffer`
// (NUL-terminated when it fits); each returns the length of the whole text, or -1 for a view
// that does not exist or is closed. Views are numbered in the order they were made, across the
// process.
//
// Environment variables read by the double:
//   BRENVIK_WEBVIEW2_DOUBLE_NO_RUNTIME=1   the version query and environment creation fail as
//                                          with no runtime installed
//   BRENVIK_WEBVIEW2_DOUBLE_LOG=<path>     one line per event appended to this file (for tests
//                                          that drive brenvik-hub.exe in another process)
//   BRENVIK_WEBVIEW2_DOUBLE_TEXT_SCALE=<n> the user's text size at start (1.25 is 125 %)
//   BRENVIK_WEBVIEW2_DOUBLE_FORGET_POSTED=1 messages posted to pages are counted, neither kept
//                                          nor logged (for long runs)
//
// From another process, WM_COPYDATA to the double's message window (class
// BrenvikWebView2DoubleWork, a message-only window of the host's UI thread) calls the functions
// below: dwData one of the outside_ kinds, lpData UTF-16 fields separated by tabs, no NUL
// needed. The answer is the function's return value.

#include <windows.h>

inline constexpr const wchar_t* brenvik_double_work_window = L"BrenvikWebView2DoubleWork";
inline constexpr ULONG_PTR outside_post = 1;           // view, as_string, source, message
inline constexpr ULONG_PTR outside_process_failed = 2; // view, kind
inline constexpr ULONG_PTR outside_posted_count = 3;   // view: the messages posted to it so far

extern "C" {

// {"environments":[{...}, ...],"views":[{...}, ...]}; see the double's README for the members.
using BrenvikDoubleState = int(__cdecl*)(char* buffer, int size);
// The page asks for `uri`: raises WebResourceRequested when a filter matches. The request's
// context follows the path's extension (script, stylesheet, image, font), otherwise a fetch.
// {"filtered":false} or {"filtered":true,"answered":bool,"status":N,"reason":"…","headers":"…","body":"…"}
using BrenvikDoubleRequest = int(__cdecl*)(int view, const wchar_t* uri, char* buffer, int size);
// The page posts a message: a string (as_string 1, TryGetWebMessageAsString succeeds) or a JSON
// value (as_string 0) from a document of `source`. Returns 0, or -1 for no such view.
using BrenvikDoublePost = int(__cdecl*)(int view, const wchar_t* source, const wchar_t* message, int as_string);
// A navigation to `uri` starts: 1 when the host cancelled it, 0 when it went ahead, -1 no view.
using BrenvikDoubleNavigate = int(__cdecl*)(int view, const wchar_t* uri);
// The page asks for a new window: 1 when the host handled it (nothing opened), 0 otherwise.
using BrenvikDoubleNewWindow = int(__cdecl*)(int view, const wchar_t* uri);
// A web process fails with a COREWEBVIEW2_PROCESS_FAILED_KIND. A browser process exit closes
// every controller of the environment first, as the runtime does.
using BrenvikDoubleProcessFailed = int(__cdecl*)(int view, int kind);
// A key reaches the view: COREWEBVIEW2_KEY_EVENT_KIND and a virtual key. 1 when handled.
using BrenvikDoubleAccelerator = int(__cdecl*)(int view, int kind, unsigned virtual_key);

// The next `times` creations of an environment (what 0) or a controller (what 1) fail with
// `result`, through their handlers, as a locked user-data folder or a policy makes them fail.
using BrenvikDoubleRefuse = int(__cdecl*)(int what, long result, int times);
// An updated runtime has been installed: NewBrowserVersionAvailable on every live environment.
// Returns how many were told.
using BrenvikDoubleNewBrowserVersion = int(__cdecl*)();

// When environments' browser processes say they have ended (BrowserProcessExited): 0 soon after
// an environment's last view closed, as the runtime does (the default); 1 only when
// brenvik_double_browser_exited is called; 2 never, with no ICoreWebView2Environment2 to 5
// answered, as an older runtime. Returns 0, or -1 for another mode.
using BrenvikDoubleBrowserExit = int(__cdecl*)(int mode);
// The browser processes of the live environments without an open view end now: raises
// BrowserProcessExited on each. Returns how many were told.
using BrenvikDoubleBrowserExited = int(__cdecl*)();
// The browser processes of the next `times` environments fail as soon as a view of theirs is
// made (ProcessFailed, BROWSER_PROCESS_EXITED), as a browser that dies at every start.
using BrenvikDoubleFailBrowsers = int(__cdecl*)(int times);
// The user changed the text size (1 is 100 %): every view that follows the monitor's scale
// takes its parent's scale times `text_scale` as its rasterization scale and raises
// RasterizationScaleChanged where that changed. Views made later start at it too. Returns how
// many views were told.
using BrenvikDoubleTextScale = int(__cdecl*)(double text_scale);

inline constexpr const char* brenvik_double_state = "brenvik_double_state";
inline constexpr const char* brenvik_double_request = "brenvik_double_request";
inline constexpr const char* brenvik_double_post = "brenvik_double_post";
inline constexpr const char* brenvik_double_navigate = "brenvik_double_navigate";
inline constexpr const char* brenvik_double_new_window = "brenvik_double_new_window";
inline constexpr const char* brenvik_double_process_failed = "brenvik_double_process_failed";
inline constexpr const char* brenvik_double_accelerator = "brenvik_double_accelerator";
inline constexpr const char* brenvik_double_refuse = "brenvik_double_refuse";
inline constexpr const char* brenvik_double_new_browser_version = "brenvik_double_new_browser_version";
inline constexpr const char* brenvik_double_browser_exit = "brenvik_double_browser_exit";
inline constexpr const char* brenvik_double_browser_exited = "brenvik_double_browser_exited";
inline constexpr const char* brenvik_double_fail_browsers = "brenvik_double_fail_browsers";
inline constexpr const char* brenvik_double_text_scale = "brenvik_double_text_scale";
}
