/*
 * Checks the text rules of a desktop entry and then the facility that reads and writes such a file
 * in a temporary autostart folder. Enabling quotes the program's path into an Exec line and
 * replaces whatever file is there; reading parses the file and looks at the keys that turn an
 * entry off. The cleanup splits each entry's Exec and judges the first word, so it depends on the
 * same quoting rules read backwards. Most facility tests share one fixture whose folder does not
 * exist until a step creates it.
 */
#include "os/autostart_xdg.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brenvik_hub {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;
namespace entry = os::desktop_entry;

// ---- Exec quoting ----

class ExecQuoting : public ::testing::TestWithParam<std::string> {};

TEST_P(ExecQuoting, ProgramPathSurvivesTheRoundTrip)
{
    const std::vector<std::string> arguments{"--hidden"};
    const std::string value = entry::exec_value(GetParam(), arguments);
    EXPECT_EQ(value.find('\n'), std::string::npos) << "a raw line break would end the key";
    EXPECT_EQ(entry::split_exec(value), (std::vector<std::string>{GetParam(), "--hidden"}));
}

INSTANTIATE_TEST_SUITE_P(Paths, ExecQuoting,
                         ::testing::Values("/opt/corvane/brenvik-hub", "/opt/Corvane Stable/brenvik-hub",
                                           R"(/opt/a "b"/brenvik-hub)", "/opt/it's/brenvik-hub",
                                           R"(/opt/back\slash/brenvik-hub)", "/opt/$HOME/`id`/brenvik-hub",
                                           "/opt/100%/%f/brenvik-hub", "/opt/line\nbreak\ttab/brenvik-hub",
                                           "/opt/Åsa/brenvik-hub", "/opt/a;b|c&d<e>f*g?h#i(j)~k/brenvik-hub"));

TEST(ExecQuoting, ExactTextOfTheRules)
{
    const std::vector<std::string> hidden{"--hidden"};
    EXPECT_EQ(entry::exec_value("/opt/Corvane Stable/brenvik-hub", hidden),
              R"("/opt/Corvane Stable/brenvik-hub" --hidden)");
    // A literal backslash inside quotes is written as four; the quoting escapes come first.
    EXPECT_EQ(entry::exec_value(R"(/a\b)", hidden), R"("/a\\\\b" --hidden)");
    // Two layers: quoting turns " into \", then the escaping of string values doubles that
    // backslash, which gives \\" in the file. The dollar sign and the backtick go the same way.
    EXPECT_EQ(entry::exec_value(R"(/a"$`)", hidden), R"("/a\\"\\$\\`" --hidden)");
    EXPECT_EQ(entry::exec_value("/a%b", hidden), R"("/a%%b" --hidden)");
    // The program is quoted even when it needs no quotes, an argument only when it must be:
    // --hidden above stays bare, and an empty argument would vanish without its quotes.
    EXPECT_EQ(entry::exec_value("/a", std::vector<std::string>{"two words", ""}), R"("/a" "two words" "")");
}

TEST(StringValue, ExactTextOfTheEscapes)
{
    EXPECT_EQ(entry::string_value("/opt/Corvane Stable/brenvik-hub"), "/opt/Corvane Stable/brenvik-hub");
    // Only the string layer applies here, so a backslash becomes two, not the four it takes in
    // Exec.
    EXPECT_EQ(entry::string_value("/a\\b\nc\td\re"), R"(/a\\b\nc\td\re)");
    // Readers trim blanks at either end of a value; only there a space takes \s.
    EXPECT_EQ(entry::string_value(" /a b "), R"(\s/a b\s)");
    EXPECT_EQ(entry::string_value("/opt/100%/%f"), "/opt/100%/%f") << "no field codes outside Exec";
}

TEST(ExecQuoting, SplitsValuesOthersWrote)
{
    EXPECT_EQ(entry::split_exec("brenvik-hub --hidden"), (std::vector<std::string>{"brenvik-hub", "--hidden"}));
    // \s stands for a blank, and inside the quotes it does not end the word. Two blanks separate
    // like one, and %U is handed back unexpanded.
    EXPECT_EQ(entry::split_exec(R"("/opt/a\sb/brenvik-hub"  %U)"),
              (std::vector<std::string>{"/opt/a b/brenvik-hub", "%U"}));
    // The quoted command stays one word, so the program here is sh and not the hub.
    EXPECT_EQ(entry::split_exec(R"(sh -c "exec /opt/brenvik-hub")"),
              (std::vector<std::string>{"sh", "-c", "exec /opt/brenvik-hub"}));
    // An open quote makes the value unreadable, which differs from the empty value below: that one
    // is readable and holds no words.
    EXPECT_EQ(entry::split_exec(R"("/opt/unterminated --hidden)"), std::nullopt);
    EXPECT_EQ(entry::split_exec(""), std::vector<std::string>{});
}

// ---- Parsing ----

TEST(DesktopEntryParse, KeysOfTheDesktopEntryGroupOnly)
{
    // Blanks around the equals sign and at the line's end go, as does the carriage return. The
    // Exec of the later group must not replace the first one.
    const auto keys = entry::parse("# comment\n\n[Desktop Entry]\nName = Corvane Stable \nExec=/a --hidden\r\n"
                                   "Name[de]=Corvane\n[Desktop Action x]\nExec=/other\n");
    ASSERT_TRUE(keys.has_value()) << keys.error();
    EXPECT_EQ(keys->at("Name"), "Corvane Stable");
    EXPECT_EQ(keys->at("Exec"), "/a --hidden");
    EXPECT_EQ(keys->at("Name[de]"), "Corvane");
}

TEST(DesktopEntryParse, RefusesWhatTheSessionCouldNotRead)
{
    EXPECT_EQ(entry::parse("[Desktop Entry]\nExec=/opt/\xff/brenvik-hub\n").error(),
              "The autostart entry is not UTF-8 text.");
    EXPECT_EQ(entry::parse("[Desktop Entry]\nthis is no key\n").error(), "The autostart entry is malformed at line 2.");
    EXPECT_EQ(entry::parse("[Desktop Entry\nExec=/a\n").error(), "The autostart entry is malformed at line 1.");
    EXPECT_EQ(entry::parse("[Other]\nExec=/a\n").error(), "The autostart entry has no [Desktop Entry] group.");
    EXPECT_EQ(entry::parse("").error(), "The autostart entry has no [Desktop Entry] group.");
}

TEST(DesktopEntryParse, UserSwitchesInTheStartupSettings)
{
    const auto on = [](std::string_view text) { return entry::is_switched_on(entry::parse(text).value()); };
    EXPECT_TRUE(on("[Desktop Entry]\nExec=/a\n"));
    EXPECT_FALSE(on("[Desktop Entry]\nExec=/a\nHidden=true\n"));
    EXPECT_TRUE(on("[Desktop Entry]\nExec=/a\nHidden=false\n"));
    EXPECT_FALSE(on("[Desktop Entry]\nExec=/a\nX-GNOME-Autostart-enabled=false\n"));
    EXPECT_FALSE(on("[Desktop Entry]\nExec=/a\nX-GNOME-Autostart-enabled=0\n"));
    EXPECT_TRUE(on("[Desktop Entry]\nExec=/a\nX-GNOME-Autostart-enabled=true\n"));
}

// ---- The facility on a temporary folder ----

class XdgAutostart : public ::testing::Test {
protected:
    XdgAutostart() : m_facility(make({executable()})) {}

    // Two levels down and not created here, so the first enable has to make the parents as well.
    [[nodiscard]] fs::path folder() const { return m_temp.path() / "config" / "autostart"; }
    [[nodiscard]] fs::path entry_file() const { return folder() / os::autostart_entry_name; }
    [[nodiscard]] fs::path executable() const { return m_temp.path() / "Corvane Stable" / "brenvik-hub"; }
    os::AutostartFacility& facility() { return *m_facility; }

    std::unique_ptr<os::AutostartFacility> make(const fs::path& program)
    {
        return os::make_xdg_autostart({"Corvane Stable", program, {"--hidden"}}, folder());
    }

    // Every file name in the autostart folder.
    [[nodiscard]] std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        // Throws when the folder is missing, so a test calls this only once something has created
        // it.
        for (const auto& item : fs::directory_iterator(folder())) {
            names.push_back(item.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }

private:
    // Declared before the facility, since members are built in this order and make() already needs
    // the folder's path.
    testing::TempDir m_temp;
    std::unique_ptr<os::AutostartFacility> m_facility;
};

TEST_F(XdgAutostart, RoundTrip)
{
    EXPECT_EQ(facility().is_enabled(), false) << "no folder yet";
    ASSERT_TRUE(facility().enable().has_value());
    // Compared whole: Exec holds the path in quotes, TryExec without them although the path has a
    // blank.
    EXPECT_EQ(read_file(entry_file()), "[Desktop Entry]\nType=Application\nName=Corvane Stable\nExec=\"" +
                                           executable().string() + "\" --hidden\nTryExec=" + executable().string() +
                                           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(facility().is_enabled(), true);
    EXPECT_EQ(listing(), std::vector<std::string>{std::string(os::autostart_entry_name)}) << "no temporary file left";

    ASSERT_TRUE(facility().disable().has_value());
    EXPECT_FALSE(fs::exists(entry_file()));
    EXPECT_EQ(facility().is_enabled(), false);
    EXPECT_TRUE(facility().disable().has_value()) << "a missing entry counts as success";

    ASSERT_TRUE(facility().enable().has_value());
    EXPECT_EQ(facility().is_enabled(), true);
}

TEST_F(XdgAutostart, TurnedOffByTheUserReadsOffAndEnableTurnsItOn)
{
    for (const std::string_view switch_off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        // The entry is present and names this program, so only the added line can make it read
        // off; enable must then write over the file and not settle for its being there.
        write_file(entry_file(), "[Desktop Entry]\nType=Application\nExec=\"" + executable().string() +
                                     "\" --hidden\n" + std::string(switch_off) + "\n");
        EXPECT_EQ(facility().is_enabled(), false) << switch_off;
        ASSERT_TRUE(facility().enable().has_value());
        EXPECT_EQ(facility().is_enabled(), true) << switch_off;
    }
}

TEST_F(XdgAutostart, BrokenEntryIsAnErrorThatEnableRepairs)
{
    // No group, no UTF-8 text, and a readable group without Exec: each is reported as an error and
    // not as off, which would hide the damage.
    for (const std::string_view broken :
         {std::string_view("garbage without a group\n"), std::string_view("[Desktop Entry]\nName=\xff\xfe\n"),
          std::string_view("[Desktop Entry]\nName=Corvane Stable\n")}) {
        write_file(entry_file(), broken);
        const auto enabled = facility().is_enabled();
        ASSERT_FALSE(enabled.has_value()) << broken;
        EXPECT_FALSE(enabled.error().empty());
        ASSERT_TRUE(facility().enable().has_value());
        EXPECT_EQ(facility().is_enabled(), true);
    }
}

TEST_F(XdgAutostart, FolderInPlaceOfTheEntryIsNeverRemoved)
{
    // The child would be lost to a recursive delete. The folder is also reported as an error when
    // read, not taken for a missing entry.
    fs::create_directories(entry_file() / "inside");
    EXPECT_EQ(facility().is_enabled().error(), "Is a directory (os error 21)");
    EXPECT_EQ(facility().disable().error(), "Is a directory (os error 21)");
    EXPECT_FALSE(facility().enable().has_value());
    EXPECT_TRUE(fs::is_directory(entry_file() / "inside"));
    // The failed write leaves no temporary file behind.
    EXPECT_EQ(listing(), std::vector<std::string>{std::string(os::autostart_entry_name)});
}

TEST_F(XdgAutostart, ProgramPathThatIsNotTextIsRefused)
{
    // Linux allows such a byte in a file name, but a desktop entry has to be UTF-8 text and the
    // parser would refuse it, so nothing is written.
    auto facility = make(fs::path("/opt/\xff/brenvik-hub"));
    EXPECT_FALSE(facility->enable().has_value());
    EXPECT_FALSE(fs::exists(entry_file()));
}

TEST_F(XdgAutostart, StaleEntriesOfOtherCopiesAreRemovedAndNothingElse)
{
    // An entry goes when the first word of its Exec has the file name brenvik-hub, in upper or
    // lower case, and is not this executable. That holds for the first four below; the other files
    // and the folder stay.
    const auto exec_entry = [](const std::string& exec) {
        return "[Desktop Entry]\nType=Application\nName=x\nExec=" + exec + "\n";
    };
    std::string upper = executable().string();
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    fs::create_directories(folder());
    // The link needs a real target to be resolved to this executable. It lies beside the autostart
    // folder, so it does not show up in the listing.
    write_file(executable(), "");
    fs::create_symlink(executable(), folder().parent_path() / "link-to-hub");

    write_file(folder() / "old-copy.desktop", exec_entry(R"("/opt/old place/brenvik-hub" --hidden)"));
    write_file(folder() / "bare-name.desktop", exec_entry("brenvik-hub --hidden"));
    write_file(folder() / "upper-case-name.desktop", exec_entry("/usr/bin/BRENVIK-HUB"));
    write_file(folder() / "hidden-old-copy.desktop", exec_entry("/old/brenvik-hub") + "Hidden=true\n");
    write_file(folder() / "ours.desktop", exec_entry('"' + executable().string() + "\" --hidden"));
    write_file(folder() / "ours-other-case.desktop", exec_entry('"' + upper + '"'));
    write_file(folder() / "ours-through-a-link.desktop",
               exec_entry('"' + (folder().parent_path() / "link-to-hub").string() + '"'));
    // Here the name is only an argument, in the next entry part of a quoted command, and after
    // that the start of a longer name; none of them is the program itself.
    write_file(folder() / "other-program.desktop", exec_entry("/usr/bin/syncer --brenvik-hub"));
    write_file(folder() / "shell-mentions-it.desktop", exec_entry(R"(sh -c "/old/brenvik-hub")"));
    write_file(folder() / "similar-name.desktop", exec_entry("/opt/brenvik-hub-helper"));
    write_file(folder() / "malformed.desktop", "Exec=/old/brenvik-hub\n");
    write_file(folder() / "not-utf8.desktop", exec_entry("/old/\xff/brenvik-hub"));
    write_file(folder() / "no-exec.desktop", "[Desktop Entry]\nName=brenvik-hub\n");
    write_file(folder() / "not-an-entry.txt", exec_entry("/old/brenvik-hub"));
    fs::create_directories(folder() / "folder.desktop");

    facility().remove_stale_entries();

    // In byte order, where the hyphen sorts before the dot: ours-other-case.desktop comes ahead of
    // ours.desktop.
    EXPECT_EQ(listing(),
              (std::vector<std::string>{"folder.desktop", "malformed.desktop", "no-exec.desktop", "not-an-entry.txt",
                                        "not-utf8.desktop", "other-program.desktop", "ours-other-case.desktop",
                                        "ours-through-a-link.desktop", "ours.desktop", "shell-mentions-it.desktop",
                                        "similar-name.desktop"}));
}

TEST_F(XdgAutostart, CleanupWithoutAFolderDoesNothing)
{
    facility().remove_stale_entries();
    EXPECT_FALSE(fs::exists(folder()));
}

TEST(XdgAutostartFolder, FollowsXdgConfigHome)
{
    testing::TempDir temp;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
    auto facility = os::make_autostart({"Corvane Stable", "/opt/corvane/brenvik-hub", {"--hidden"}});
    // Kept for an assertion after the variable is restored: a failing ASSERT leaves the function
    // at once and would let later tests run with the temporary folder.
    const bool enabled = facility->enable().has_value();
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ASSERT_TRUE(enabled);
    EXPECT_TRUE(fs::is_regular_file(temp.path() / "autostart" / os::autostart_entry_name));
}

} // namespace
} // namespace brenvik_hub
