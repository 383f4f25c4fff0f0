/*
 * Asks Windows for its per-user folders, or for the running executable's path, and derives the
 * hub's folders from the answer without creating them. A failure comes back as the system's error
 * text in the Result, so test it before taking the path.
 */
#include "shell/windows/folders.hpp"

#include "core/identity.hpp"
#include "os/process.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <memory>

namespace brenvik_hub::windows_shell {

namespace {

struct TaskMemFree {
    void operator()(wchar_t* text) const noexcept { ::CoTaskMemFree(text); }
};

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id)
{
    wchar_t* raw = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    // Owned before the result is tested, because the buffer has to go back through CoTaskMemFree
    // even when the call fails.
    const std::unique_ptr<wchar_t, TaskMemFree> folder(raw);
    if (FAILED(result) || folder == nullptr) {
        return fail(os::OsError{result}.text());
    }
    // The path copies the text, which is freed on return.
    return std::filesystem::path(folder.get());
}

} // namespace

Result<std::filesystem::path> app_data_dir()
{
    auto folder = known_folder(FOLDERID_RoamingAppData);
    if (!folder) {
        return folder;
    }
    return *folder / identity::identifier;
}

Result<std::filesystem::path> web_view_data_dir()
{
    auto folder = known_folder(FOLDERID_LocalAppData);
    if (!folder) {
        return folder;
    }
    return *folder / identity::identifier / "WebView2";
}

Result<std::filesystem::path> resource_dir()
{
    auto executable = os::current_executable();
    if (!executable) {
        return fail(executable.error().text());
    }
    return executable->parent_path();
}

} // namespace brenvik_hub::windows_shell
