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

} // namespace

Result<std::filesystem::path> app_data_dir()
{
    wchar_t* raw = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &raw);
    const std::unique_ptr<wchar_t, TaskMemFree> folder(raw);
    if (FAILED(result) || folder == nullptr) {
        return fail(os::OsError{result}.text());
    }
    return std::filesystem::path(folder.get()) / identity::identifier;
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
