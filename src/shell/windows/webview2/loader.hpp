#pragma once

#include "core/result.hpp"
#include "shell/windows/webview2/com.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace brenvik_hub::windows_shell::webview2 {

// WebView2Loader.dll, shipped beside brenvik-hub.exe and loaded by its full path (never by a
// bare name, which would search the current folder). The static loader library cannot be
// linked by MinGW, so its two entry points are resolved by name.
class Loader {
public:
    inline static constexpr const wchar_t* file_name = L"WebView2Loader.dll";

    // The loader in `folder`; an error when it is missing or lacks an entry point.
    [[nodiscard]] static Result<std::unique_ptr<Loader>> load(const std::filesystem::path& folder);
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;
    Loader(Loader&&) = delete;
    Loader& operator=(Loader&&) = delete;
    ~Loader();

    // The installed runtime's version; an error when no runtime is installed.
    [[nodiscard]] Result<std::wstring> runtime_version() const;
    // Starts creating an environment with its user data in `user_data`; the handler is called
    // later, through the calling thread's message loop.
    [[nodiscard]] HRESULT create_environment(const std::filesystem::path& user_data,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

private:
    Loader() = default;

    HMODULE m_module = nullptr;
    decltype(&::CreateCoreWebView2EnvironmentWithOptions) m_create = nullptr;
    decltype(&::GetAvailableCoreWebView2BrowserVersionString) m_version = nullptr;
};

// "<system message> (os error N)" for a failed HRESULT.
[[nodiscard]] std::string hresult_text(HRESULT result);

} // namespace brenvik_hub::windows_shell::webview2
