// The App Paths lookup over keys of the test's own: which value types count, how the text is
// cleaned, and which location wins.

#include "os/win32/app_paths.hpp"
#include "os/win32/registry.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace brenvik_hub::testing {
namespace {

using os::win32::AppPathsLocation;
using os::win32::find_registered_program;
using os::win32::RegistryValue;
using os::win32::value_text;

RegistryValue value_of(DWORD type, std::wstring_view units)
{
    RegistryValue value;
    value.type = type;
    value.data.resize(units.size() * sizeof(wchar_t));
    std::memcpy(value.data.data(), units.data(), value.data.size());
    return value;
}

TEST(RegistryText, StringTypesOnlyWithTrailingNulsRemovedAndSeparatorsAsLineFeeds)
{
    struct Case {
        DWORD type;
        std::wstring units;
        std::optional<std::wstring> text;
    };
    const std::vector<Case> cases{
        {REG_SZ, std::wstring(L"C:\\a.exe\0", 9), L"C:\\a.exe"},
        {REG_SZ, std::wstring(L"C:\\a.exe\0\0\0", 11), L"C:\\a.exe"},
        {REG_SZ, L"no terminator", L"no terminator"},
        {REG_EXPAND_SZ, std::wstring(L"%ProgramFiles%\\a.exe\0", 21), L"%ProgramFiles%\\a.exe"},
        {REG_MULTI_SZ, std::wstring(L"first\0second\0\0", 14), L"first\nsecond"},
        {REG_MULTI_SZ, std::wstring(L"only\0\0", 6), L"only"},
        {REG_SZ, std::wstring(L"lone \xD800 high") + L'\0', L"lone \xFFFD high"},
        {REG_SZ, std::wstring(L"lone \xDC00 low") + L'\0', L"lone \xFFFD low"},
        {REG_SZ, std::wstring(L"pair \xD83D\xDE00\0", 8), L"pair \xD83D\xDE00"},
        {REG_SZ, std::wstring(), L""},
        {REG_DWORD, std::wstring(L"\x0001\x0000", 2), std::nullopt},
        {REG_BINARY, L"C:\\a.exe", std::nullopt},
        {REG_QWORD, std::wstring(L"\x0001\x0000\x0000\x0000", 4), std::nullopt},
        {REG_NONE, L"C:\\a.exe", std::nullopt},
    };
    for (const auto& [type, units, text] : cases) {
        EXPECT_EQ(value_text(value_of(type, units)), text) << "type " << type << ": " << os::win32::to_utf8(units);
    }
    // Half a unit at the end carries no character.
    auto odd = value_of(REG_SZ, L"ab");
    odd.data.push_back(std::byte{0x41});
    EXPECT_EQ(value_text(odd), L"ab");
}

TEST(RegistryText, TrimsUnicodeWhiteSpaceThenStripsQuotes)
{
    struct Case {
        std::wstring raw;
        std::wstring cleaned;
    };
    const std::array<Case, 8> cases{{
        {L"C:\\a.exe", L"C:\\a.exe"},
        {L"\"C:\\a.exe\"", L"C:\\a.exe"},
        {L" \t\"C:\\a.exe\"\r\n", L"C:\\a.exe"},
        {L"\x3000\x00A0\"C:\\a.exe\"\x2029\x0085", L"C:\\a.exe"},
        {L"\"\"\"C:\\a.exe\"\"", L"C:\\a.exe"},
        // White space inside the quotes stays: it is not trimmed a second time.
        {L"\" C:\\a.exe \"", L" C:\\a.exe "},
        {L"\"C:\\a.exe\" --flag", L"C:\\a.exe\" --flag"},
        {L"\x200B"
         L"C:\\a.exe",
         L"\x200B"
         L"C:\\a.exe"},
    }};
    for (const auto& [raw, cleaned] : cases) {
        EXPECT_EQ(os::win32::registered_path_text(raw), cleaned) << os::win32::to_utf8(raw);
    }
}

// Four locations under the test key, in the order of the real ones.
class AppPaths : public ::testing::Test {
protected:
    AppPaths()
    {
        for (const wchar_t* name : {L"user", L"user32", L"machine", L"machine32"}) {
            m_roots.push_back(m_key.create(name));
        }
        for (const auto& root : m_roots) {
            m_locations.push_back({root.get(), L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths"});
        }
        m_file = m_temp.path() / L"Program Files" / L"Br\u00f6wser \u65e5\u672c" / L"browser.exe";
        std::filesystem::create_directories(m_file.parent_path());
        std::ofstream(m_file) << "program";
    }

    // The default value of <location>\App Paths\browser.exe.
    void registration(std::size_t location, DWORD type, std::wstring_view data)
    {
        auto key = os::win32::create_key(m_roots.at(location).get(),
                                         L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\browser.exe",
                                         KEY_ALL_ACCESS);
        ASSERT_TRUE(key.has_value());
        put_raw(key->get(), L"", type, data.data(), data.size() * sizeof(wchar_t));
    }

    [[nodiscard]] std::optional<std::filesystem::path> lookup() const
    {
        return find_registered_program(m_locations, L"browser.exe");
    }

    TestKey m_key;
    TempDir m_temp;
    std::vector<os::win32::RegistryKey> m_roots;
    std::vector<AppPathsLocation> m_locations;
    std::filesystem::path m_file;
};

TEST_F(AppPaths, AcceptsEachStringTypeAsStored)
{
    struct Case {
        DWORD type;
        std::wstring data;
        bool found;
    };
    const std::wstring path = m_file.native();
    const std::vector<Case> cases{
        {REG_SZ, path + std::wstring(1, L'\0'), true},
        {REG_SZ, path + std::wstring(3, L'\0'), true},
        {REG_EXPAND_SZ, path + std::wstring(1, L'\0'), true},
        {REG_MULTI_SZ, path + std::wstring(2, L'\0'), true},
        {REG_SZ, L"\"" + path + L"\"" + std::wstring(1, L'\0'), true},
        {REG_SZ, L"  \"" + path + L"\"\t" + std::wstring(1, L'\0'), true},
        // A path followed by arguments names no file.
        {REG_SZ, L"\"" + path + L"\" --profile" + std::wstring(1, L'\0'), false},
        // Two strings: the line feed between them is part of the text.
        {REG_MULTI_SZ, path + std::wstring(1, L'\0') + path + std::wstring(2, L'\0'), false},
        // Never expanded, even when the variable would lead to the file.
        {REG_EXPAND_SZ, L"%BRENVIK_TEST_ROOT%\\browser.exe" + std::wstring(1, L'\0'), false},
        {REG_BINARY, path, false},
        {REG_DWORD, std::wstring(L"\x0001\x0000", 2), false},
        // A folder and a relative name are not the program.
        {REG_SZ, m_file.parent_path().native() + std::wstring(1, L'\0'), false},
        {REG_SZ, L"browser.exe" + std::wstring(1, L'\0'), false},
        {REG_SZ, std::wstring(1, L'\0'), false},
    };
    ::SetEnvironmentVariableW(L"BRENVIK_TEST_ROOT", m_file.parent_path().c_str());
    for (const auto& [type, data, found] : cases) {
        registration(0, type, data);
        const auto result = lookup();
        EXPECT_EQ(result.has_value(), found) << "type " << type << ": " << os::win32::to_utf8(data);
        if (result && found) {
            EXPECT_EQ(*result, m_file);
        }
    }
    ::SetEnvironmentVariableW(L"BRENVIK_TEST_ROOT", nullptr);
}

TEST_F(AppPaths, FirstLocationWithAFileWins)
{
    const auto other = m_temp.path() / "other.exe";
    std::ofstream(other) << "program";
    EXPECT_FALSE(lookup().has_value());

    registration(3, REG_SZ, m_file.native());
    EXPECT_EQ(lookup(), m_file);
    registration(2, REG_SZ, other.native());
    EXPECT_EQ(lookup(), other);
    // An earlier location that names nothing useful passes on to the next.
    registration(0, REG_SZ, L"C:\\no\\such\\browser.exe");
    registration(1, REG_DWORD, std::wstring(L"\x0001\x0000", 2));
    EXPECT_EQ(lookup(), other);
    registration(1, REG_SZ, m_file.native());
    EXPECT_EQ(lookup(), m_file);
    registration(0, REG_SZ, other.native());
    EXPECT_EQ(lookup(), other);
}

TEST_F(AppPaths, LongValuesAreReadWhole)
{
    // A value far beyond the first read buffer, padded with white space that the lookup trims.
    registration(0, REG_SZ, std::wstring(5000, L' ') + L"\"" + m_file.native() + L"\"" + std::wstring(1, L'\0'));
    EXPECT_EQ(lookup(), m_file);
}

} // namespace
} // namespace brenvik_hub::testing
