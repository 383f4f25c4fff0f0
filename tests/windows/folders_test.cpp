// Where the Windows side finds its folders, programs and environment.

#include "os/desktop_open.hpp"
#include "os/environment.hpp"
#include "os/process.hpp"
#include "os/program_registry.hpp"
#include "os/win32/text.hpp"
#include "shell/windows/folders.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace brenvik_hub::testing {
namespace {

using os::win32::to_lower;

TEST(Folders, DataFolderIsTheIdentifierInRoamingAppData)
{
    auto data = windows_shell::app_data_dir();
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->filename(), std::filesystem::path(L"com.corvane.stable"));
    const auto app_data = os::environment_variable("APPDATA");
    ASSERT_TRUE(app_data.has_value());
    EXPECT_EQ(to_lower(data->parent_path().native()), to_lower(os::win32::to_wide(*app_data)));
}

TEST(Folders, ResourceFolderIsTheExecutablesFolder)
{
    auto resources = windows_shell::resource_dir();
    ASSERT_TRUE(resources.has_value()) << resources.error().message;
    auto executable = os::current_executable();
    ASSERT_TRUE(executable.has_value());
    EXPECT_EQ(*resources, executable->parent_path());
}

TEST(Folders, ExplorerComesFromTheWindowsFolder)
{
    auto explorer = os::folder_opener();
    ASSERT_TRUE(explorer.has_value()) << explorer.error().text();
    std::array<wchar_t, MAX_PATH> windows{};
    const UINT length = ::GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
    EXPECT_EQ(to_lower(explorer->native()), to_lower(std::wstring(windows.data(), length) + L"\\explorer.exe"));
    EXPECT_EQ(os::profile_variable(), "USERPROFILE");
}

TEST(Environment, ReadsUnicodeValuesAndTellsEmptyFromUnset)
{
    ::SetEnvironmentVariableW(L"BRENVIK_TEST_PROFILE", L"C:\\Users\\Zo\u00eb \u65e5\u672c");
    EXPECT_EQ(os::environment_variable("BRENVIK_TEST_PROFILE"), "C:\\Users\\Zo\u00eb \u65e5\u672c");
    ::SetEnvironmentVariableW(L"BRENVIK_TEST_PROFILE", L"");
    EXPECT_EQ(os::environment_variable("BRENVIK_TEST_PROFILE"), "");
    ::SetEnvironmentVariableW(L"BRENVIK_TEST_PROFILE", nullptr);
    EXPECT_EQ(os::environment_variable("BRENVIK_TEST_PROFILE"), std::nullopt);
    // Longer than any first guess at a buffer.
    const std::wstring long_value(5000, L'x');
    ::SetEnvironmentVariableW(L"BRENVIK_TEST_PROFILE", long_value.c_str());
    EXPECT_EQ(os::environment_variable("BRENVIK_TEST_PROFILE"), std::string(5000, 'x'));
    ::SetEnvironmentVariableW(L"BRENVIK_TEST_PROFILE", nullptr);
}

TEST(ProgramRegistry, UsesTheWindowsLayoutAndMissesUnknownPrograms)
{
    EXPECT_EQ(os::install_layout(), os::InstallLayout::Windows);
    const std::array<std::string_view, 1> names{"brenvik-no-such-browser.exe"};
    EXPECT_FALSE(os::registered_program(names, {}).has_value());
}

} // namespace
} // namespace brenvik_hub::testing
