#include "core/browsers/catalogue.hpp"
#include "core/browsers/install_locations.hpp"
#include "core/dispatcher.hpp"
#include "hub_fixture.hpp"
#include "os/process.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace brenvik_hub {
namespace {

namespace fs = std::filesystem;
using testing::HubFixture;
using testing::wait_until;

// A reply as text, so that a failed comparison shows what came back.
std::string text(const Reply& reply)
{
    return reply ? reply->dump() : "error: " + reply.error();
}

// A stand-in program: a shell script that records how many arguments it received and each of
// them, NUL-terminated, in "<its own path>.args" (written whole, then renamed into place).
void write_recorder(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n"
                           "{ printf '%s\\n' \"$#\"; printf '%s\\0' \"$@\"; } > \"$0.partial\" && "
                           "/bin/mv \"$0.partial\" \"$0.args\"\n";
    fs::permissions(path, fs::perms::owner_all);
}

// The arguments the recorder at path received, once it has run; none if it did not run in time.
std::optional<std::vector<std::string>> recorded_arguments(const fs::path& recorder)
{
    const fs::path record = recorder.string() + ".args";
    if (!wait_until([&] { return fs::exists(record); })) {
        return std::nullopt;
    }
    const std::string text = testing::read_file(record);
    const auto newline = text.find('\n');
    const auto count = std::stoul(text.substr(0, newline));
    std::vector<std::string> arguments;
    std::size_t start = newline + 1;
    for (std::size_t i = 0; i < count; ++i) {
        const auto end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// Sets a variable of the test process for the test's duration (the folder opener is found on the
// process's own PATH).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { set(m_old); }

private:
    void set(const std::optional<std::string>& value)
    {
        if (value) {
            ::setenv(m_name, value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

// A hub whose browsers live under a temporary root, whose environment is a plain map, and whose
// folder opener is a recorder first on PATH.
class OpenCommands : public ::testing::Test {
protected:
    OpenCommands()
        : m_fixture(config()), m_path("PATH", (m_temp.path() / "opener").string()), m_dispatcher(m_fixture.hub)
    {
        write_recorder(opener());
    }

    HubConfig config()
    {
        HubConfig config = HubFixture::test_config();
        // No development extension either: a source folder with nothing above it.
        config.build_source_dir = m_temp.path() / "src" / "a" / "b";
        config.browser_search = {m_temp.path() / "root", [this](std::string_view name) -> std::optional<std::string> {
                                     const auto found = environment.find(name);
                                     return found == environment.end() ? std::nullopt : std::optional(found->second);
                                 }};
        return config;
    }

    [[nodiscard]] fs::path opener() const { return m_temp.path() / "opener" / "xdg-open"; }
    [[nodiscard]] const fs::path& temp() const { return m_temp.path(); }
    [[nodiscard]] fs::path resources() const { return m_fixture.shell.resources.value(); }
    void set_resources(const fs::path& folder) { m_fixture.shell.resources = folder; }

    // The browser installed where detection tries first.
    fs::path install(std::string_view id)
    {
        const auto where = linux_install_candidates(id, m_fixture.hub.config().browser_search.environment,
                                                    m_fixture.hub.config().browser_search.root)
                               .front();
        write_recorder(where);
        return where;
    }

    Reply call(std::string_view command, const Json& arguments = Json::object())
    {
        const auto reply = m_dispatcher.dispatch(command, arguments);
        EXPECT_TRUE(reply.has_value()) << command << " was declined";
        return reply.value_or("error: declined");
    }

    std::map<std::string, std::string, std::less<>> environment;

private:
    testing::TempDir m_temp;
    HubFixture m_fixture;
    ScopedVariable m_path;
    Dispatcher m_dispatcher;
};

TEST_F(OpenCommands, EachBrowserStartsOnItsExtensionsPageWithOneArgument)
{
    for (const auto& entry : browser_catalogue()) {
        const fs::path browser = install(entry.id);
        const auto reply = call("open_browser_extensions", {{"id", entry.id}});
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_TRUE(reply->is_null());
        EXPECT_EQ(recorded_arguments(browser), std::vector<std::string>{std::string(entry.extensions_url)}) << entry.id;
    }
}

TEST_F(OpenCommands, BrowserFoundOnlyOnThePathStartsFromThere)
{
    const fs::path firefox = temp() / "bin" / "firefox-esr";
    write_recorder(firefox);
    environment["PATH"] = firefox.parent_path().string();
    const auto reply = call("open_browser_extensions", {{"id", "firefox"}});
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(recorded_arguments(firefox), std::vector<std::string>{"about:debugging#/runtime/this-firefox"});
}

TEST_F(OpenCommands, IdsOutsideTheCatalogue)
{
    install("chrome");
    for (const std::string_view id : {"Chrome", "chrome ", "", "safari"}) {
        EXPECT_EQ(text(call("open_browser_extensions", {{"id", id}})), "error: Unknown browser.") << id;
        // The store table is checked first, so the answer differs.
        EXPECT_EQ(text(call("open_store_listing", {{"id", id}})), "error: This browser has no store listing.") << id;
    }
}

TEST_F(OpenCommands, BrowsersWithoutAListingHaveNoneEvenWhenInstalled)
{
    for (const std::string_view id : {"chrome", "brave", "vivaldi", "opera"}) {
        const fs::path browser = install(id);
        EXPECT_EQ(text(call("open_store_listing", {{"id", id}})), "error: This browser has no store listing.") << id;
        EXPECT_FALSE(fs::exists(browser.string() + ".args")) << id << " was started";
    }
}

TEST_F(OpenCommands, MissingBrowserNamesIt)
{
    EXPECT_EQ(text(call("open_browser_extensions", {{"id", "vivaldi"}})), "error: Vivaldi was not found on this PC.");
    EXPECT_EQ(text(call("open_store_listing", {{"id", "edge"}})), "error: Microsoft Edge was not found on this PC.");
    EXPECT_EQ(text(call("open_store_listing", {{"id", "firefox"}})), "error: Firefox was not found on this PC.");
}

TEST_F(OpenCommands, StoreListingOpensInItsOwnBrowser)
{
    for (const std::string_view id : {"edge", "firefox"}) {
        const fs::path browser = install(id);
        const auto reply = call("open_store_listing", {{"id", id}});
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_TRUE(reply->is_null());
        EXPECT_EQ(recorded_arguments(browser), std::vector<std::string>{std::string(*store_listing_url(id))});
    }
}

TEST_F(OpenCommands, ProgramThatCannotStartGivesTheSystemsText)
{
    const fs::path chrome = install("chrome");
    // Detection takes any regular file at the install folder; starting it is what fails.
    fs::permissions(chrome, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(text(call("open_browser_extensions", {{"id", "chrome"}})),
              "error: Could not open Google Chrome: Permission denied (os error 13)");
    const fs::path edge = install("edge");
    fs::permissions(edge, fs::perms::owner_read);
    EXPECT_EQ(text(call("open_store_listing", {{"id", "edge"}})),
              "error: Could not open the store listing: Permission denied (os error 13)");
}

TEST_F(OpenCommands, ExtensionFolderReachesTheOpenerAsOneArgument)
{
    // Blanks, both kinds of quote and a shell variable in the path.
    set_resources(temp() / R"(Corvane "Stable" 'x' $HOME)");
    fs::create_directories(resources() / "extension");
    std::ofstream(resources() / "extension" / "manifest.json") << "{}";

    const auto reply = call("open_extension_folder");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_TRUE(reply->is_null());
    EXPECT_EQ(recorded_arguments(opener()), std::vector<std::string>{(resources() / "extension").string()});
}

TEST_F(OpenCommands, ExtensionFolderMissingStartsNothing)
{
    EXPECT_EQ(text(call("open_extension_folder")), "error: The extension files are missing. Reinstall the hub.");
    EXPECT_FALSE(fs::exists(opener().string() + ".args"));
}

TEST_F(OpenCommands, NoOpenerOnThePath)
{
    fs::create_directories(resources() / "extension");
    std::ofstream(resources() / "extension" / "manifest.json") << "{}";
    fs::remove(opener());
    EXPECT_EQ(text(call("open_extension_folder")),
              "error: Could not open the extension folder: No such file or directory (os error 2)");
    environment["HOME"] = temp().string();
    EXPECT_EQ(text(call("open_downloads_folder")),
              "error: Could not open Downloads: No such file or directory (os error 2)");
}

TEST_F(OpenCommands, DownloadsIsTheProfilesFolderWhetherOrNotItExists)
{
    const fs::path home = temp() / "my \"home\" folder";
    environment["HOME"] = home.string();
    const auto reply = call("open_downloads_folder");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_TRUE(reply->is_null());
    EXPECT_EQ(recorded_arguments(opener()), std::vector<std::string>{(home / "Downloads").string()});
    EXPECT_FALSE(fs::exists(home));
}

TEST_F(OpenCommands, DownloadsWithoutAProfile)
{
    for (const auto* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        if (home == nullptr) {
            environment.erase("HOME");
        } else {
            environment["HOME"] = home;
        }
        EXPECT_EQ(text(call("open_downloads_folder")), "error: Could not find the user profile.");
    }
    EXPECT_FALSE(fs::exists(opener().string() + ".args"));
}

// The starting primitive the commands rely on delivers any text as exactly one argument.
TEST(StartDetached, DeliversExactlyOneArgument)
{
    for (const std::string argument : {"", " ", "two words", R"(quote " inside)", "it's", "back\\slash", "*", "-x"}) {
        testing::TempDir temp;
        const fs::path recorder = temp.path() / "recorder";
        write_recorder(recorder);
        ASSERT_TRUE(os::start_detached(recorder, argument).has_value());
        EXPECT_EQ(recorded_arguments(recorder), std::vector<std::string>{argument}) << '"' << argument << '"';
    }
}

} // namespace
} // namespace brenvik_hub
