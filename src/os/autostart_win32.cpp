#include "os/autostart.hpp"

#include "os/win32/command_line.hpp"
#include "os/win32/registry.hpp"
#include "os/win32/run_key.hpp"
#include "os/win32/text.hpp"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace brenvik_hub::os {

namespace win32 {

namespace {

std::unexpected<std::string> failure(const OsError& error)
{
    return std::unexpected(error.text());
}

bool is_missing(const OsError& error)
{
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

// Task Manager's record: 0x02 and zeros when approved; a switched-off entry keeps a non-zero
// time stamp in its last 8 bytes.
constexpr std::array<std::byte, 12> approved_record{std::byte{0x02}};

bool reads_approved(const std::vector<std::byte>& data)
{
    if (data.size() < 8) {
        return true;
    }
    return std::all_of(data.end() - 8, data.end(), [](std::byte value) { return value == std::byte{0}; });
}

// Names of Run values are read up to this length; longer ones are passed over.
constexpr DWORD longest_value_name = 2048;
constexpr std::size_t first_data_buffer = 2048;
// The value types defined by the system end below this number.
constexpr DWORD first_unknown_type = 12;

// Whether `path` lies inside `folder`, compared as the file system does: without regard to case.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    if (folder.empty() || path.empty()) {
        return false;
    }
    std::wstring base = to_lower(folder.lexically_normal().native());
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) {
        base.pop_back();
    }
    const std::wstring full = to_lower(path.lexically_normal().native());
    return !base.empty() && full.size() > base.size() + 1 && full.starts_with(base) &&
           (full[base.size()] == L'\\' || full[base.size()] == L'/');
}

class RunKeyAutostart final : public AutostartFacility {
public:
    RunKeyAutostart(AutostartSettings settings, RegistryRoots roots)
        : m_name(to_wide(settings.name)), m_executable(std::move(settings.executable)), m_roots(std::move(roots)),
          m_for_this_user_only(is_inside(m_executable, m_roots.user_profile))
    {
        m_entry = L"\"" + m_executable.wstring() + L"\"";
        for (const auto& argument : settings.arguments) {
            m_entry.push_back(L' ');
            append_quoted_argument(m_entry, to_wide(argument));
        }
    }

    std::expected<void, std::string> enable() override
    {
        // An elevated hub installed for everyone registers for every user; a standard user's hub
        // is refused there. A hub inside one user's profile is that user's alone, even elevated:
        // a machine entry would start it for every account, and the user's own hub could
        // neither remove nor switch it off. An entry of its own there from an earlier elevated
        // run goes, where it may.
        if (m_for_this_user_only) {
            (void)remove_entry(m_roots.machine);
        }
        HKEY root = m_for_this_user_only ? m_roots.user : m_roots.machine;
        auto written = write_entry(root);
        if (!written && written.error().code == ERROR_ACCESS_DENIED && root != m_roots.user) {
            root = m_roots.user;
            written = write_entry(root);
        }
        if (!written) {
            return failure(written.error());
        }
        // Task Manager's record is refreshed only where Task Manager has created its key.
        auto approval = open_key(root, approval_key_path, KEY_SET_VALUE);
        if (!approval) {
            if (is_missing(approval.error())) {
                return {};
            }
            return failure(approval.error());
        }
        if (auto stored =
                write_value(approval->get(), m_name, REG_BINARY, approved_record.data(), approved_record.size());
            !stored) {
            return failure(stored.error());
        }
        return {};
    }

    std::expected<void, std::string> disable() override
    {
        if (auto removed = remove_entry(m_roots.machine); !removed && removed.error().code != ERROR_ACCESS_DENIED) {
            return failure(removed.error());
        }
        if (auto removed = remove_entry(m_roots.user); !removed) {
            return failure(removed.error());
        }
        return {};
    }

    std::expected<bool, std::string> is_enabled() override
    {
        // A hub of one user's profile reads only what that user can change.
        const std::vector<HKEY> roots =
            m_for_this_user_only ? std::vector<HKEY>{m_roots.user} : std::vector<HKEY>{m_roots.machine, m_roots.user};
        bool present = false;
        for (const HKEY root : roots) {
            auto found = entry_present(root);
            if (!found) {
                return std::unexpected(found.error());
            }
            present = present || *found;
        }
        if (!present) {
            return false;
        }
        for (const HKEY root : roots) {
            auto approved = approval(root);
            if (!approved) {
                return failure(approved.error());
            }
            if (!*approved) {
                return false;
            }
        }
        return true;
    }

    void remove_stale_entries() override
    {
        if (m_executable.empty()) {
            return;
        }
        const std::wstring own_path = to_lower(m_executable.native());
        const std::wstring file_name = to_lower(m_executable.filename().native());
        auto key = open_key(m_roots.user, run_key_path, KEY_QUERY_VALUE | KEY_SET_VALUE);
        if (!key) {
            return;
        }
        // Deleting while enumerating would shift the indices, so the names are collected first.
        std::vector<std::wstring> stale;
        std::wstring name(longest_value_name + 1, L'\0');
        RegistryValue value;
        value.data.resize(first_data_buffer);
        for (DWORD index = 0;; ++index) {
            DWORD name_length = 0;
            LSTATUS status = ERROR_SUCCESS;
            for (int round = 0; round < 8; ++round) {
                name_length = static_cast<DWORD>(name.size());
                auto size = static_cast<DWORD>(value.data.size());
                // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the API takes raw bytes
                status = ::RegEnumValueW(key->get(), index, name.data(), &name_length, nullptr, &value.type,
                                         reinterpret_cast<BYTE*>(value.data.data()), &size);
                if (status == ERROR_MORE_DATA && size > value.data.size()) {
                    value.data.resize(size);
                    continue;
                }
                if (status == ERROR_SUCCESS) {
                    value.data.resize(size);
                }
                break;
            }
            if (status == ERROR_NO_MORE_ITEMS) {
                break;
            }
            // A name beyond the limit is passed over; any other failure ends the walk, since the
            // next index would fail the same way.
            if (status == ERROR_MORE_DATA) {
                continue;
            }
            if (status != ERROR_SUCCESS) {
                break;
            }
            if (value.type < first_unknown_type) {
                // Numeric data reads as digits and never names the hub; other types never match.
                if (const auto text = value_text(value)) {
                    const std::wstring lowered = to_lower(*text);
                    if (lowered.find(file_name) != std::wstring::npos && lowered.find(own_path) == std::wstring::npos) {
                        stale.emplace_back(name.data(), name_length);
                    }
                }
            }
            value.data.resize(std::max(value.data.capacity(), first_data_buffer));
        }
        for (const auto& stale_name : stale) {
            (void)delete_value(key->get(), stale_name);
        }
    }

private:
    OsResult<void> write_entry(HKEY root) const
    {
        auto key = create_key(root, run_key_path, KEY_SET_VALUE);
        if (!key) {
            return std::unexpected(key.error());
        }
        return write_string(key->get(), m_name, m_entry);
    }

    // A missing key or value is already the wanted state.
    OsResult<void> remove_entry(HKEY root) const
    {
        auto key = open_key(root, run_key_path, KEY_SET_VALUE);
        if (!key) {
            if (is_missing(key.error())) {
                return {};
            }
            return std::unexpected(key.error());
        }
        return delete_value(key->get(), m_name);
    }

    std::expected<bool, std::string> entry_present(HKEY root) const
    {
        auto key = open_key(root, run_key_path, KEY_QUERY_VALUE);
        if (!key) {
            if (is_missing(key.error())) {
                return false;
            }
            return failure(key.error());
        }
        auto value = read_value(key->get(), m_name);
        if (!value) {
            return failure(value.error());
        }
        const auto& entry = *value;
        if (!entry) {
            return false;
        }
        if (entry->type != REG_SZ && entry->type != REG_EXPAND_SZ) {
            return std::unexpected("The autostart entry is not a text value.");
        }
        return true;
    }

    OsResult<bool> approval(HKEY root) const
    {
        auto key = open_key(root, approval_key_path, KEY_QUERY_VALUE);
        if (!key) {
            if (is_missing(key.error())) {
                return true;
            }
            return std::unexpected(key.error());
        }
        auto value = read_value(key->get(), m_name);
        if (!value) {
            return std::unexpected(value.error());
        }
        const auto& record = *value;
        return !record || reads_approved(record->data);
    }

    std::wstring m_name;
    std::filesystem::path m_executable;
    std::wstring m_entry;
    RegistryRoots m_roots;
    bool m_for_this_user_only;
};

} // namespace

std::unique_ptr<AutostartFacility> make_run_key_autostart(AutostartSettings settings, RegistryRoots roots)
{
    return std::make_unique<RunKeyAutostart>(std::move(settings), std::move(roots));
}

std::filesystem::path current_user_profile()
{
    PWSTR raw = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &raw)) && raw != nullptr) {
        folder = raw;
    }
    ::CoTaskMemFree(raw);
    return folder;
}

} // namespace win32

std::unique_ptr<AutostartFacility> make_autostart(AutostartSettings settings)
{
    return win32::make_run_key_autostart(std::move(settings),
                                         win32::RegistryRoots{.user_profile = win32::current_user_profile()});
}

} // namespace brenvik_hub::os
