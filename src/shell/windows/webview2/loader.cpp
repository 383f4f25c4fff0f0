/*
 * Loads the WebView2 loader DLL, resolves two of its exports and calls through them. Only load
 * hands out a Loader, and only with both pointers set, which is why the other methods call them
 * without a test. The DLL stays loaded as long as the Loader lives, so the pointers must not be
 * used after it.
 */
#include "shell/windows/webview2/loader.hpp"

#include "os/os_error.hpp"

namespace brenvik_hub::windows_shell::webview2 {

namespace {

template <class Function> Function entry_point(HMODULE module, const char* name)
{
    // The loader exports plain C functions; their types come from the SDK's declarations.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

std::string hresult_text(HRESULT result)
{
    // A Win32 error wrapped in an HRESULT reads best as the error itself.
    const auto code = static_cast<unsigned long>(result);
    // 0x80070002 has the upper half 0x8007, so its lower half, 2, is reported as the Win32 error
    // for a file not found.
    if ((code & 0xFFFF0000UL) == 0x80070000UL) {
        return os::OsError{static_cast<long>(code & 0xFFFFUL)}.text();
    }
    return os::OsError{static_cast<long>(result)}.text();
}

Result<std::unique_ptr<Loader>> Loader::load(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / file_name;
    // Owned from the start, so each failing return below also frees a DLL that was already loaded.
    std::unique_ptr<Loader> loader(new Loader());
    // The DLL's own dependencies are searched beside it and in the system folder only.
    loader->m_module =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (loader->m_module == nullptr) {
        return fail("cannot load " + path.string() + ": " + os::last_os_error().text());
    }
    loader->m_create = entry_point<decltype(m_create)>(loader->m_module, "CreateCoreWebView2EnvironmentWithOptions");
    loader->m_version =
        entry_point<decltype(m_version)>(loader->m_module, "GetAvailableCoreWebView2BrowserVersionString");
    if (loader->m_create == nullptr || loader->m_version == nullptr) {
        return fail(path.string() + " is not the WebView2 loader");
    }
    return loader;
}

Loader::~Loader()
{
    if (m_module != nullptr) {
        FreeLibrary(m_module);
    }
}

Result<std::wstring> Loader::runtime_version() const
{
    CoTaskString version;
    const HRESULT result = m_version(nullptr, OutString(version));
    if (FAILED(result)) {
        return fail("no WebView2 runtime: " + hresult_text(result));
    }
    // Tested apart from the result, because a successful call may still leave no string.
    if (!version) {
        return fail("no WebView2 runtime is installed");
    }
    return text_of(version);
}

HRESULT Loader::create_environment(const std::filesystem::path& user_data,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const
{
    // The result tells only whether the creation started; the environment or its failure reaches
    // the handler.
    return m_create(nullptr, user_data.c_str(), nullptr, done);
}

} // namespace brenvik_hub::windows_shell::webview2
