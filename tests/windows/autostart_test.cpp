// The Run entry, Task Manager's approval record and the stale-entry cleanup, on two roots of the
// test's own standing in for HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.

#include "os/win32/registry.hpp"
#include "os/win32/run_key.hpp"
#include "os/win32/text.hpp"
#include "support.hpp"

#include <sddl.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brenvik_hub::testing {
namespace {

using os::win32::approval_key_path;
using os::win32::read_value;
using os::win32::RegistryKey;
using os::win32::run_key_path;

const std::filesystem::path hub_executable = L"C:\\Program Files\\Corvane St\u00e4ble\\brenvik-hub.exe";
const std::wstring entry_name = L"Corvane Stable";

class RunKey : public ::testing::Test {
protected:
    RunKey() : m_machine(m_key.create(L"machine")), m_user(m_key.create(L"user")) {}

    [[nodiscard]] std::unique_ptr<os::AutostartFacility>
    facility(HKEY machine = nullptr, std::filesystem::path executable = hub_executable) const
    {
        return os::win32::make_run_key_autostart({"Corvane Stable", std::move(executable), {"--hidden"}},
                                                 {machine != nullptr ? machine : m_machine.get(), m_user.get(), {}});
    }

    // The entry's value under a root, if any.
    [[nodiscard]] static std::optional<os::win32::RegistryValue> value_at(HKEY root, std::wstring_view key,
                                                                          std::wstring_view name = entry_name)
    {
        auto opened = os::win32::open_key(root, key, KEY_QUERY_VALUE);
        if (!opened) {
            return std::nullopt;
        }
        auto value = read_value(opened->get(), name);
        return value ? *value : std::nullopt;
    }

    static void put_record(HKEY root, std::vector<std::uint8_t> bytes)
    {
        auto key = os::win32::create_key(root, approval_key_path, KEY_ALL_ACCESS);
        ASSERT_TRUE(key.has_value());
        put_raw(key->get(), entry_name, REG_BINARY, bytes.data(), bytes.size());
    }

    static std::wstring text_of(const os::win32::RegistryValue& value)
    {
        return os::win32::value_text(value).value_or(L"<not text>");
    }

    TestKey m_key;
    RegistryKey m_machine;
    RegistryKey m_user;
};

TEST_F(RunKey, EnableWritesTheQuotedExecutableAndHiddenUnderTheMachineRoot)
{
    auto autostart = facility();
    ASSERT_TRUE(autostart->enable().has_value());
    const auto value = value_at(m_machine.get(), run_key_path);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(text_of(*value), L"\"" + hub_executable.native() + L"\" --hidden");
    EXPECT_FALSE(value_at(m_user.get(), run_key_path).has_value());
    // Task Manager's key did not exist, so no record was made.
    EXPECT_FALSE(os::win32::open_key(m_machine.get(), approval_key_path, KEY_READ).has_value());
    EXPECT_EQ(autostart->is_enabled(), true);
}

// The machine's Run key as a standard user meets it: there, but only readable.
class ReadOnlyKey {
public:
    ReadOnlyKey(HKEY root, std::wstring_view path)
    {
        auto key = os::win32::create_key(root, path, KEY_ALL_ACCESS);
        EXPECT_TRUE(key.has_value());
        if (key) {
            m_key = std::move(*key);
            set_dacl(L"D:P(A;;KR;;;WD)");
        }
    }
    ReadOnlyKey(const ReadOnlyKey&) = delete;
    ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;
    // The handle opened before the change keeps its rights, so the test key can go again.
    ~ReadOnlyKey() { set_dacl(L"D:P(A;OICI;KA;;;WD)"); }

private:
    void set_dacl(const wchar_t* sddl) const
    {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
        EXPECT_EQ(::RegSetKeySecurity(m_key.get(), DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
        ::LocalFree(descriptor);
    }

    RegistryKey m_key;
};

TEST_F(RunKey, EnableFallsBackToTheUserWhenTheMachineRootRefuses)
{
    const ReadOnlyKey machine_run(m_machine.get(), run_key_path);
    auto autostart = facility();
    auto enabled = autostart->enable();
    ASSERT_TRUE(enabled.has_value()) << enabled.error();
    EXPECT_FALSE(value_at(m_machine.get(), run_key_path).has_value());
    const auto value = value_at(m_user.get(), run_key_path);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(text_of(*value), L"\"" + hub_executable.native() + L"\" --hidden");
    EXPECT_EQ(autostart->is_enabled(), true);
    // Disabling skips the refused root and removes the user's entry.
    ASSERT_TRUE(autostart->disable().has_value());
    EXPECT_FALSE(value_at(m_user.get(), run_key_path).has_value());
    EXPECT_EQ(autostart->is_enabled(), false);
}

TEST_F(RunKey, AHubInsideTheUsersProfileRegistersForThatUserOnlyEvenWhereTheMachineRootIsOpen)
{
    const std::filesystem::path profile = L"C:\\Users\\T\u00e9ster";
    struct Case {
        const wchar_t* executable;
        bool machine_locked; // a hub without elevation, beside an entry an elevated run left
        bool for_the_user;
    };
    for (const Case& each :
         {Case{L"C:\\Users\\T\u00e9ster\\AppData\\Local\\Programs\\Corvane Stable\\brenvik-hub.exe", false, true},
          Case{L"c:\\users\\t\u00c9STER\\Desktop\\brenvik-hub.exe", true, true},
          Case{L"C:\\Users\\T\u00e9ster2\\brenvik-hub.exe", false, false},
          Case{L"C:\\Program Files\\Corvane Stable\\brenvik-hub.exe", false, false}}) {
        SCOPED_TRACE(os::win32::to_utf8(each.executable));
        // Left by an earlier elevated run, and switched off in Task Manager there.
        {
            auto run = os::win32::create_key(m_machine.get(), run_key_path, KEY_ALL_ACCESS);
            ASSERT_TRUE(run.has_value());
            put_text(run->get(), entry_name, L"\"" + std::wstring(each.executable) + L"\" --hidden");
        }
        put_record(m_machine.get(), {0x03, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44});
        {
            std::optional<ReadOnlyKey> locked;
            if (each.machine_locked) {
                locked.emplace(m_machine.get(), run_key_path);
            }
            auto autostart = os::win32::make_run_key_autostart({"Corvane Stable", each.executable, {"--hidden"}},
                                                               {m_machine.get(), m_user.get(), profile});
            ASSERT_TRUE(autostart->enable().has_value());
            EXPECT_EQ(value_at(m_user.get(), run_key_path).has_value(), each.for_the_user);
            EXPECT_EQ(value_at(m_machine.get(), run_key_path).has_value(), !each.for_the_user || each.machine_locked)
                << "the machine's entry of this hub";
            // The switch reads, and turns off, what this user can change.
            EXPECT_EQ(autostart->is_enabled(), true);
            ASSERT_TRUE(autostart->disable().has_value());
            EXPECT_EQ(autostart->is_enabled(), false);
        }
        auto run = os::win32::open_key(m_machine.get(), run_key_path, KEY_SET_VALUE);
        ASSERT_TRUE(run.has_value());
        (void)os::win32::delete_value(run->get(), entry_name);
    }
}

TEST_F(RunKey, EnableApprovesOnlyWhereTaskManagerKeepsItsKey)
{
    // The user switched the entry off in Task Manager: 0x03 and a time stamp.
    put_record(m_machine.get(), {0x03, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01});
    auto autostart = facility();
    ASSERT_TRUE(autostart->enable().has_value());
    const auto record = value_at(m_machine.get(), approval_key_path);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->type, static_cast<DWORD>(REG_BINARY));
    std::vector<std::byte> approved(12, std::byte{0});
    approved[0] = std::byte{0x02};
    EXPECT_EQ(record->data, approved);
    EXPECT_FALSE(os::win32::open_key(m_user.get(), approval_key_path, KEY_READ).has_value());
    EXPECT_EQ(autostart->is_enabled(), true);
}

TEST_F(RunKey, IsEnabledReadsTheApprovalRecordOfBothRoots)
{
    struct Case {
        std::optional<std::vector<std::uint8_t>> record;
        bool approved;
    };
    const std::vector<Case> cases{
        {std::nullopt, true},
        {std::vector<std::uint8_t>{}, true},
        {std::vector<std::uint8_t>{0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {std::vector<std::uint8_t>{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {std::vector<std::uint8_t>{0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {std::vector<std::uint8_t>{0x03, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01}, false},
        {std::vector<std::uint8_t>{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, false},
        {std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0x01}, false},
        {std::vector<std::uint8_t>{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    auto autostart = facility();
    // The entry sits in the user's root only; a record under either root counts.
    auto run = os::win32::create_key(m_user.get(), run_key_path, KEY_ALL_ACCESS);
    ASSERT_TRUE(run.has_value());
    put_text(run->get(), entry_name, L"\"" + hub_executable.native() + L"\" --hidden");
    for (const HKEY root : {m_machine.get(), m_user.get()}) {
        for (const auto& [record, approved] : cases) {
            ::RegDeleteTreeW(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer");
            if (record) {
                put_record(root, *record);
            }
            auto enabled = autostart->is_enabled();
            ASSERT_TRUE(enabled.has_value()) << enabled.error();
            EXPECT_EQ(*enabled, approved) << (root == m_machine.get() ? "machine" : "user") << " record of "
                                          << (record ? record->size() : 0) << " bytes";
        }
        ::RegDeleteTreeW(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer");
    }
}

TEST_F(RunKey, IsEnabledWithoutAnEntryOrWithAnEntryOfAnotherType)
{
    auto autostart = facility();
    EXPECT_EQ(autostart->is_enabled(), false);
    // An approved record alone enables nothing.
    put_record(m_user.get(), {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(autostart->is_enabled(), false);

    auto run = os::win32::create_key(m_machine.get(), run_key_path, KEY_ALL_ACCESS);
    ASSERT_TRUE(run.has_value());
    const DWORD number = 1;
    put_raw(run->get(), entry_name, REG_DWORD, &number, sizeof number);
    auto enabled = autostart->is_enabled();
    ASSERT_FALSE(enabled.has_value());
    EXPECT_FALSE(enabled.error().empty());
}

TEST_F(RunKey, DisableRemovesBothEntriesAndLeavesTheRecord)
{
    auto autostart = facility();
    // Missing keys and values are already disabled.
    ASSERT_TRUE(autostart->disable().has_value());
    for (const HKEY root : {m_machine.get(), m_user.get()}) {
        auto run = os::win32::create_key(root, run_key_path, KEY_ALL_ACCESS);
        ASSERT_TRUE(run.has_value());
        put_text(run->get(), entry_name, L"\"C:\\old\\brenvik-hub.exe\" --hidden");
        put_text(run->get(), L"Other Program", L"C:\\other.exe");
    }
    put_record(m_user.get(), {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(autostart->disable().has_value());
    for (const HKEY root : {m_machine.get(), m_user.get()}) {
        EXPECT_FALSE(value_at(root, run_key_path).has_value());
        EXPECT_TRUE(value_at(root, run_key_path, L"Other Program").has_value());
    }
    EXPECT_TRUE(value_at(m_user.get(), approval_key_path).has_value());
    EXPECT_EQ(autostart->is_enabled(), false);
    ASSERT_TRUE(autostart->disable().has_value());
}

class StaleEntries : public RunKey {
protected:
    StaleEntries()
    {
        auto run = os::win32::create_key(m_user.get(), run_key_path, KEY_ALL_ACCESS);
        EXPECT_TRUE(run.has_value());
        if (run) {
            m_run = std::move(*run);
        }
    }

    [[nodiscard]] bool present(std::wstring_view name) const
    {
        auto value = read_value(m_run.get(), name);
        return value && value->has_value();
    }

    RegistryKey m_run;
};

TEST_F(StaleEntries, RemovesOtherCopiesOfTheHubOnly)
{
    struct Case {
        std::wstring name;
        DWORD type;
        std::wstring text;
        bool stale;
    };
    const std::wstring& own = hub_executable.native();
    const std::vector<Case> cases{
        {L"Corvane Stable", REG_SZ, L"\"" + own + L"\" --hidden", false},
        {L"Own, other case", REG_SZ, L"\"C:\\PROGRAM FILES\\CORVANE ST\u00c4BLE\\BRENVIK-HUB.EXE\" --hidden", false},
        {L"Old copy", REG_SZ, L"\"D:\\Old Place\\brenvik-hub.exe\" --hidden", true},
        {L"Old copy, capitals", REG_SZ, L"D:\\OLD\\BRENVIK-HUB.EXE", true},
        {L"Old copy, expandable", REG_EXPAND_SZ, L"%LOCALAPPDATA%\\Corvane\\brenvik-hub.exe", true},
        {L"Old copy, multi", REG_MULTI_SZ, std::wstring(L"x\0D:\\brenvik-hub.exe\0", 21), true},
        {L"\u65e5\u672c Old copy \u00e9", REG_SZ, L"E:\\\u65e5\u672c\\brenvik-hub.exe --hidden", true},
        {L"Other program", REG_SZ, L"\"C:\\Program Files\\Other\\other.exe\" /background", false},
        {L"Similar name", REG_SZ, L"C:\\tools\\brenvik-hub.exe.bak", true},
        {L"Not quite", REG_SZ, L"C:\\tools\\brenvik-hub.ex", false},
        {L"Binary", REG_BINARY, L"D:\\Old\\brenvik-hub.exe", false},
        {L"Unknown type", 0x20, L"D:\\Old\\brenvik-hub.exe", false},
        {L"Type twelve", 12, L"D:\\Old\\brenvik-hub.exe", false},
        {L"", REG_SZ, L"D:\\Default\\brenvik-hub.exe", true},
    };
    for (const auto& [name, type, text, stale] : cases) {
        put_text(m_run.get(), name, text, type);
    }
    const DWORD number = 42;
    put_raw(m_run.get(), L"Number", REG_DWORD, &number, sizeof number);

    facility()->remove_stale_entries();
    for (const auto& [name, type, text, stale] : cases) {
        EXPECT_EQ(present(name), !stale) << os::win32::to_utf8(name);
    }
    EXPECT_TRUE(present(L"Number"));
}

TEST_F(StaleEntries, ReadsLongNamesAndLargeDataAndManyValues)
{
    const std::wstring stale_data = L"\"D:\\Old\\brenvik-hub.exe\" --hidden";
    const std::wstring longest(2048, L'n');
    const std::wstring too_long(2049, L'n');
    put_text(m_run.get(), longest, stale_data);
    put_text(m_run.get(), too_long, stale_data);
    // Data well beyond the first buffer, the hub's name at its very end.
    put_text(m_run.get(), L"Large", std::wstring(3000, L' ') + stale_data);
    put_text(m_run.get(), L"Large, own", std::wstring(3000, L' ') + L"\"" + hub_executable.native() + L"\"");
    // Enough stale values that deleting during the walk would skip every other one.
    for (int i = 0; i < 40; ++i) {
        put_text(m_run.get(), L"Stale " + std::to_wstring(i), stale_data);
    }

    facility()->remove_stale_entries();
    EXPECT_FALSE(present(longest));
    // A name beyond the read limit cannot be read and is passed over.
    EXPECT_TRUE(present(too_long));
    EXPECT_FALSE(present(L"Large"));
    EXPECT_TRUE(present(L"Large, own"));
    for (int i = 0; i < 40; ++i) {
        EXPECT_FALSE(present(L"Stale " + std::to_wstring(i))) << i;
    }
}

TEST_F(StaleEntries, NothingHappensWithoutTheRunKeyOrTheExecutable)
{
    put_text(m_run.get(), L"Old copy", L"D:\\Old\\brenvik-hub.exe");
    facility(nullptr, {})->remove_stale_entries();
    EXPECT_TRUE(present(L"Old copy"));
    m_run = RegistryKey();
    ASSERT_EQ(::RegDeleteTreeW(m_user.get(), L"Software"), ERROR_SUCCESS);
    facility()->remove_stale_entries();
    EXPECT_FALSE(os::win32::open_key(m_user.get(), run_key_path, KEY_READ).has_value());
}

} // namespace
} // namespace brenvik_hub::testing
