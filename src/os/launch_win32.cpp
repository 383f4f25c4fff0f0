/*
 * Starts Windows processes with a chosen set of inherited handles and builds environment blocks
 * for them. create_process makes inheritable copies of the standard handles, names those copies in
 * an attribute list and hands it to CreateProcessW, so no other inheritable handle reaches the
 * child. environment_with merges the hub's own variables with the caller's entries into one sorted
 * block of the form CreateProcessW takes. A failed system call is reported through the thread's
 * last error, read before a later call can replace it.
 */
#include "os/win32/launch.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

namespace brenvik_hub::os::win32 {

namespace {

std::unexpected<OsError> failure()
{
    return std::unexpected(last_os_error());
}

// An attribute list naming the only handles a child may inherit.
class HandleListAttribute {
public:
    explicit HandleListAttribute(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {}
    // Not copyable: the built list points into this object's own handle array and storage.
    HandleListAttribute(const HandleListAttribute&) = delete;
    HandleListAttribute& operator=(const HandleListAttribute&) = delete;
    ~HandleListAttribute()
    {
        if (m_initialised) {
            ::DeleteProcThreadAttributeList(list());
        }
    }

    // The returned list belongs to this object, which must outlive the CreateProcessW call that
    // uses it.
    [[nodiscard]] OsResult<LPPROC_THREAD_ATTRIBUTE_LIST> build()
    {
        // This first call is expected to fail: it only reports how many bytes a list with one
        // attribute needs.
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage = std::make_unique<std::byte[]>(size);
        if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
            return failure();
        }
        // Set before the update, so that the destructor also releases the list when the update
        // fails.
        m_initialised = true;
        if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                         m_handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            return failure();
        }
        return list();
    }

private:
    LPPROC_THREAD_ATTRIBUTE_LIST list() const noexcept
    {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the list is opaque storage
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.get());
    }

    std::vector<HANDLE> m_handles;
    std::unique_ptr<std::byte[]> m_storage;
    bool m_initialised = false;
};

bool usable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

std::wstring_view entry_name(std::wstring_view entry)
{
    // Entries such as "=C:=C:\work" keep a hidden per-drive folder; their name starts with '='.
    const auto equals = entry.find(L'=', 1);
    // Searching from index 1 finds the second '=' of "=C:=C:\work" at index 3 and gives "=C:",
    // while "PATH=x" gives "PATH". Without a match the whole entry is returned.
    return entry.substr(0, equals);
}

// Variable names ignore case on Windows, so "Path" and "PATH" count as the same name.
bool same_name(std::wstring_view a, std::wstring_view b)
{
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool name_before(std::wstring_view a, std::wstring_view b)
{
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

template <class GetFolder> OsResult<std::filesystem::path> folder_from(GetFolder get)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = get(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0) {
            return failure();
        }
        // On success the length leaves out the terminator and is below the buffer's size.
        // Otherwise it is the size needed, terminator included: a result of 300 grows the buffer
        // to 300, and the next call returns 299.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(length);
    }
}

} // namespace

OsResult<StartedProcess> create_process(const ProcessLaunch& launch)
{
    // Inheritable copies of the standard handles, made for this child only and closed once it
    // has them; the hub's own handles stay non-inheritable.
    std::array<UniqueHandle, 3> copies;
    std::vector<HANDLE> inherited;
    const HANDLE process = ::GetCurrentProcess();
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const HANDLE original = launch.standard_handles.at(i);
        // A process may have no standard handles, for example without a console; such a slot is
        // skipped and its copy stays empty.
        if (!usable(original)) {
            continue;
        }
        HANDLE copy = nullptr;
        if (!::DuplicateHandle(process, original, process, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
            // When the handles are optional, a failed copy is treated like a missing one and the
            // launch goes on.
            if (launch.standard_handles_required) {
                return failure();
            }
            continue;
        }
        copies.at(i).reset(copy);
        inherited.push_back(copy);
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    DWORD flags = launch.creation_flags;
    // Declared outside the branch below, because the list has to stay alive until CreateProcessW
    // has run.
    HandleListAttribute attribute(inherited);
    if (!inherited.empty()) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = copies[0].get();
        startup.StartupInfo.hStdOutput = copies[1].get();
        startup.StartupInfo.hStdError = copies[2].get();
        auto list = attribute.build();
        if (!list) {
            return std::unexpected(list.error());
        }
        startup.lpAttributeList = *list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    std::wstring environment;
    if (launch.environment) {
        environment = *launch.environment;
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    // CreateProcessW may write into the command line.
    std::wstring command_line = launch.command_line;
    const std::wstring folder = launch.working_folder.wstring();
    PROCESS_INFORMATION information{};
    // Inheritance is switched on only when the list limits it. A null environment or folder makes
    // the child take the hub's own.
    if (!::CreateProcessW(launch.program.c_str(), command_line.data(), nullptr, nullptr,
                          inherited.empty() ? FALSE : TRUE, flags, launch.environment ? environment.data() : nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &information)) {
        return failure();
    }
    return StartedProcess{UniqueHandle(information.hProcess), UniqueHandle(information.hThread),
                          information.dwProcessId};
}

std::array<HANDLE, 3> own_standard_handles()
{
    return {::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE)};
}

OsResult<std::wstring> environment_with(const std::vector<std::pair<std::wstring, std::wstring>>& entries)
{
    std::vector<std::wstring> block;
    for (const auto& [name, value] : entries) {
        // An '=' in a name would move the point where the name ends, and an embedded null would
        // cut the entry short inside the block.
        if (name.empty() || name.find(L'=') != std::wstring::npos || name.find(L'\0') != std::wstring::npos ||
            value.find(L'\0') != std::wstring::npos) {
            return std::unexpected(OsError{ERROR_INVALID_PARAMETER});
        }
    }

    const std::unique_ptr<wchar_t, decltype(&::FreeEnvironmentStringsW)> own(::GetEnvironmentStringsW(),
                                                                             &::FreeEnvironmentStringsW);
    if (!own) {
        return failure();
    }
    for (const wchar_t* entry = own.get(); *entry != L'\0';) {
        const std::wstring_view text(entry);
        // The hub's own entry is dropped when a given one has its name, so the child doesn't see
        // both values.
        const auto replaced =
            std::ranges::any_of(entries, [&](const auto& added) { return same_name(entry_name(text), added.first); });
        if (!replaced) {
            block.emplace_back(text);
        }
        // Steps over the text and its terminator; the empty string after the last entry ends the
        // loop.
        entry += text.size() + 1;
    }
    for (const auto& [name, value] : entries) {
        std::wstring entry = name;
        entry += L'=';
        entry += value;
        block.push_back(std::move(entry));
    }
    // Only names are compared, because '=' sorts after digits: comparing whole entries would put
    // "A1=x" before "A=x", although "A" comes before "A1".
    std::ranges::stable_sort(
        block, [](const std::wstring& a, const std::wstring& b) { return name_before(entry_name(a), entry_name(b)); });

    std::wstring joined;
    for (const auto& entry : block) {
        joined += entry;
        joined.push_back(L'\0');
    }
    joined.push_back(L'\0');
    // The block ends with two nulls. Normally the last entry's terminator is the first of them,
    // but an empty block has none.
    if (block.empty()) {
        joined.push_back(L'\0');
    }
    return joined;
}

OsResult<std::filesystem::path> system_folder()
{
    return folder_from([](wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); });
}

OsResult<std::filesystem::path> windows_folder()
{
    return folder_from([](wchar_t* buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); });
}

} // namespace brenvik_hub::os::win32
