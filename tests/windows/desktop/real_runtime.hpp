#pragma once

// Whether this machine has the real WebView2 runtime, asked of the SDK's loader as the hub asks.
// Tests that play the runtime with the test double are skipped where the real one is installed
// (the real-Windows bundle on Windows 10/11); the end-to-end tests use it there instead.

#include "windows/support.hpp"

#include <windows.h>

#include <objbase.h>

namespace brenvik_hub::testing {

inline constexpr const char* needs_the_double =
    "plays the WebView2 runtime with the test double; this machine has the real runtime, which the "
    "end-to-end tests and windows_check use";

inline bool real_runtime_installed()
{
    static const bool installed = [] {
        const auto loader = built_file(BRENVIK_WEBVIEW2_REAL_LOADER);
        HMODULE module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module == nullptr) {
            return false;
        }
        using Available = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): an exported function by name
        const auto available = reinterpret_cast<Available>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
        LPWSTR version = nullptr;
        const bool found = available != nullptr && SUCCEEDED(available(nullptr, &version)) && version != nullptr;
        CoTaskMemFree(version);
        FreeLibrary(module);
        return found;
    }();
    return installed;
}

} // namespace brenvik_hub::testing
