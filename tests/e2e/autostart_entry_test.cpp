// The autostart entry as the desktop reads it: GIO's desktop entry loader (the one GNOME's
// session and most XDG autostart runners share) finds the hub's program in the entry, and
// ignores the entry once that program is gone, as after the package is removed.

#include "os/autostart_xdg.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace brenvik_hub {
namespace {

namespace fs = std::filesystem;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfo = std::unique_ptr<GDesktopAppInfo, ObjectUnref>;

AppInfo load(const fs::path& entry)
{
    return AppInfo(g_desktop_app_info_new_from_filename(entry.c_str()));
}

class AutostartEntryForGio : public ::testing::TestWithParam<std::string> {};

TEST_P(AutostartEntryForGio, NamesTheProgramAndIsSkippedOnceItIsGone)
{
    const testing::TempDir temp;
    const fs::path program = temp.path() / GetParam() / "brenvik-hub";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const fs::path folder = temp.path() / "autostart";
    auto facility = os::make_xdg_autostart({"Corvane Stable", program, {"--hidden"}}, folder);
    ASSERT_TRUE(facility->enable().has_value());
    const fs::path entry = folder / os::autostart_entry_name;

    const auto info = load(entry);
    ASSERT_NE(info, nullptr) << "GIO refused the entry";
    // GIO launches the Exec line split by g_shell_parse_argv (there are no field codes in it).
    const char* exec = g_app_info_get_commandline(static_cast<GAppInfo*>(static_cast<gpointer>(info.get())));
    ASSERT_NE(exec, nullptr);
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, nullptr, &argv, nullptr)) << exec;
    const std::unique_ptr<gchar*, decltype(&g_strfreev)> arguments(argv, &g_strfreev);
    ASSERT_EQ(g_strv_length(argv), 2U) << exec;
    EXPECT_STREQ(argv[0], program.c_str());
    EXPECT_STREQ(argv[1], "--hidden");
    const std::unique_ptr<char, decltype(&g_free)> try_exec(g_desktop_app_info_get_string(info.get(), "TryExec"),
                                                            &g_free);
    EXPECT_STREQ(try_exec.get(), program.c_str());

    fs::remove(program);
    EXPECT_EQ(load(entry), nullptr) << "an entry whose program is gone is still started";
}

INSTANTIATE_TEST_SUITE_P(Folders, AutostartEntryForGio,
                         ::testing::Values("plain", "Corvane Stable", R"(a "b" $HOME `id`)", R"(back\slash)",
                                           "line\nbreak\ttab", "Åsa"));

} // namespace
} // namespace brenvik_hub
