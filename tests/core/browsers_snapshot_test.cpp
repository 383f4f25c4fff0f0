#include "core/browsers/display_path.hpp"
#include "core/browsers/extension_folder.hpp"
#include "core/browsers/snapshot.hpp"
#include "core/dispatcher.hpp"
#include "core/setup_marker.hpp"
#include "hub_fixture.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <arpa/inet.h>
#include <array>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brenvik_hub {
namespace {

namespace fs = std::filesystem;
using testing::HubFixture;
using testing::read_file;
using testing::write_file;

// A listener on 127.0.0.1, port chosen by the system, that answers every connection with the same
// bytes and then closes it.
class FixedAnswerServer {
public:
    explicit FixedAnswerServer(std::string answer) : m_answer(std::move(answer))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(m_stop.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    FixedAnswerServer(const FixedAnswerServer&) = delete;
    FixedAnswerServer& operator=(const FixedAnswerServer&) = delete;
    ~FixedAnswerServer()
    {
        (void)::write(m_stop[1], "x", 1);
        m_thread.join();
        ::close(m_listener);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    [[nodiscard]] std::uint16_t port() const { return m_port; }

private:
    void serve()
    {
        for (;;) {
            std::array<pollfd, 2> waits{{{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}}};
            if (::poll(waits.data(), waits.size(), -1) < 0 || (waits[1].revents & POLLIN) != 0) {
                return;
            }
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            // Read the request's header block, then answer and close.
            std::string request;
            std::array<char, 1024> buffer{};
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd wait{connection, POLLIN, 0};
                if (::poll(&wait, 1, 2000) <= 0) {
                    break;
                }
                const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
                if (got <= 0) {
                    break;
                }
                request.append(buffer.data(), static_cast<std::size_t>(got));
            }
            (void)::send(connection, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    std::string m_answer;
    int m_listener = -1;
    std::array<int, 2> m_stop{-1, -1};
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

std::string health_answer(std::string_view body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + std::string(body);
}

// A hub that finds no browser: the fixed folders lie in an empty temporary root and the
// environment is empty.
HubConfig isolated_config(const fs::path& root)
{
    HubConfig config = HubFixture::test_config();
    config.browser_search = {root, [](std::string_view) { return std::optional<std::string>(); }};
    return config;
}

// ---- Extension connection, read from a real health answer ----

struct HealthCase {
    std::string name;
    std::optional<std::string> body; // none: nothing listens
    bool connected;
    std::optional<std::string> version;
};

// Cases show by name in test listings.
void PrintTo(const HealthCase& test, std::ostream* out)
{
    *out << test.name;
}

class SnapshotHealth : public ::testing::TestWithParam<HealthCase> {};

TEST_P(SnapshotHealth, ReadsTheExtensionFromTheCompanionsAnswer)
{
    const auto& param = GetParam();
    testing::TempDir root;
    std::optional<FixedAnswerServer> server;
    HubConfig config = isolated_config(root.path());
    if (param.body) {
        server.emplace(health_answer(*param.body));
        config.companion_port = server->port();
    }
    HubFixture fixture(std::move(config));
    Dispatcher dispatcher(fixture.hub);

    const auto reply = dispatcher.dispatch("setup_snapshot", Json::object());
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->has_value()) << reply->error();
    const Json& snapshot = **reply;
    EXPECT_EQ(snapshot["extensionConnected"], param.connected);
    if (param.version) {
        EXPECT_EQ(snapshot["extensionVersion"], *param.version);
    } else {
        EXPECT_TRUE(snapshot["extensionVersion"].is_null()) << snapshot["extensionVersion"];
    }
    // The rest of the record is complete whatever the companion said.
    EXPECT_EQ(snapshot["browsers"].size(), linux_catalogue.size());
    EXPECT_EQ(snapshot["companion"]["state"], param.body ? "external" : "stopped");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotHealth,
    ::testing::Values(
        HealthCase{
            "connected_with_version",
            R"({"version":"1.2.0","ytdlp":"2024.1","ffmpeg":true,"extension":{"connected":true,"version":"4.1.1"}})",
            true, "4.1.1"},
        HealthCase{"connected_without_version", R"({"extension":{"connected":true}})", true, std::nullopt},
        HealthCase{"connected_as_a_string", R"({"extension":{"connected":"true","version":"4.1.1"}})", false, "4.1.1"},
        HealthCase{"empty_version_is_none", R"({"extension":{"connected":true,"version":""}})", true, std::nullopt},
        HealthCase{"wrong_types", R"({"extension":{"connected":1,"version":411}})", false, std::nullopt},
        HealthCase{"no_extension_member", R"({"version":"1.2.0"})", false, std::nullopt},
        HealthCase{"extension_not_an_object", R"({"extension":[true,"4.1.1"]})", false, std::nullopt},
        HealthCase{"body_not_an_object", R"([])", false, std::nullopt},
        HealthCase{"companion_stopped", std::nullopt, false, std::nullopt}),
    [](const auto& test) { return test.param.name; });

TEST(SetupSnapshot, MembersInOrderWithTheCompanionsStatus)
{
    testing::TempDir root;
    FixedAnswerServer server(health_answer(R"({"version":"1.2.0","ytdlp":"2024.1","ffmpeg":false})"));
    HubConfig config = isolated_config(root.path());
    config.companion_port = server.port();
    HubFixture fixture(std::move(config));
    write_file(fixture.shell.resources.value() / "extension" / "manifest.json", "{}");

    const Json snapshot = to_json(setup_snapshot(fixture.hub));
    std::vector<std::string> keys;
    for (const auto& item : snapshot.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"browsers", "extensionPath", "extensionConnected", "extensionVersion",
                                              "companion", "firstRun"}));
    EXPECT_EQ(snapshot["extensionPath"], (fixture.shell.resources.value() / "extension").string());
    EXPECT_EQ(snapshot["companion"],
              Json::parse(R"({"state":"external","version":"1.2.0","ytdlp":"2024.1","ffmpeg":false,"error":null})"));
    EXPECT_EQ(snapshot["firstRun"], true);
    for (const auto& browser : snapshot["browsers"]) {
        EXPECT_EQ(browser["installed"], false);
        EXPECT_TRUE(browser["path"].is_null());
    }
}

TEST(SetupSnapshot, ReportsAnInstalledBrowsersPath)
{
    testing::TempDir root;
    HubFixture fixture(isolated_config(root.path()));
    const fs::path edge = root.path() / "opt/microsoft/msedge/msedge";
    write_file(edge, "");

    const Json snapshot = to_json(setup_snapshot(fixture.hub));
    const Json& info = snapshot["browsers"][2];
    EXPECT_EQ(info["id"], "edge");
    EXPECT_EQ(info["installed"], true);
    EXPECT_EQ(info["path"], edge.string());
    EXPECT_EQ(info["storeReady"], true);
    EXPECT_EQ(snapshot["browsers"][0]["installed"], false);
    // Nothing resolves the extension here: the path is empty, the record still complete.
    EXPECT_EQ(snapshot["extensionPath"], "");
}

// ---- Extension folder ----

enum class Manifest { File, Folder, LinkToFile, DanglingLink, ExtensionIsAFile, None };

// Where the development manifest lies: nowhere, in the source folder's `extension` (as the
// build puts it), two levels above the source folder (a source tree's root), or in both.
enum class Development { None, BuildTree, SourceRoot, Both };

struct FolderCase {
    std::string name;
    Manifest installed;
    // The build-time source folder, relative to the temporary folder ("" = empty path, "/" =
    // the root).
    std::string source_dir;
    Development development;
    // "{R}" = resources/extension, "{B}" = source/extension, "{D}" = two levels above the
    // source folder, else a message
    std::string expected;
};

// Cases show by name in test listings.
void PrintTo(const FolderCase& test, std::ostream* out)
{
    *out << test.name;
}

void arrange_manifest(const fs::path& extension, Manifest kind)
{
    switch (kind) {
    case Manifest::File:
        write_file(extension / "manifest.json", "{}");
        break;
    case Manifest::Folder:
        fs::create_directories(extension / "manifest.json");
        break;
    case Manifest::LinkToFile:
        write_file(extension.parent_path() / "real-manifest.json", "{}");
        fs::create_directories(extension);
        fs::create_symlink(extension.parent_path() / "real-manifest.json", extension / "manifest.json");
        break;
    case Manifest::DanglingLink:
        fs::create_directories(extension);
        fs::create_symlink(extension / "gone.json", extension / "manifest.json");
        break;
    case Manifest::ExtensionIsAFile:
        write_file(extension, "not a folder");
        break;
    case Manifest::None:
        break;
    }
}

class ExtensionFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ExtensionFolder, ResolvesInstalledThenDevelopmentFolder)
{
    const auto& param = GetParam();
    testing::TempDir temp;
    HubConfig config = HubFixture::test_config();
    fs::path source_root;
    fs::path build_tree;
    if (param.source_dir == "/" || param.source_dir.empty()) {
        config.build_source_dir = param.source_dir;
    } else {
        config.build_source_dir = temp.path() / param.source_dir;
        source_root = temp.path() / "src"; // every case's source folder lies two levels below it
        build_tree = temp.path() / "src" / "a" / "b" / "extension";
        if (param.development == Development::SourceRoot || param.development == Development::Both) {
            write_file(source_root / "manifest.json", "{}");
        }
        if (param.development == Development::BuildTree || param.development == Development::Both) {
            write_file(build_tree / "manifest.json", "{}");
        }
    }
    HubFixture fixture(std::move(config));
    const fs::path installed = fixture.shell.resources.value() / "extension";
    arrange_manifest(installed, param.installed);

    const std::map<std::string, fs::path> places{{"{R}", installed}, {"{B}", build_tree}, {"{D}", source_root}};
    const auto folder = resolve_extension_folder(fixture.hub);
    if (const auto place = places.find(param.expected); place != places.end()) {
        ASSERT_TRUE(folder.has_value()) << folder.error().message;
        EXPECT_EQ(*folder, place->second);
    } else {
        ASSERT_FALSE(folder.has_value()) << *folder;
        EXPECT_EQ(folder.error().message, param.expected);
    }
}

constexpr std::string_view missing = "The extension files are missing. Reinstall the hub.";
constexpr std::string_view no_development = "Could not resolve the development extension folder.";

INSTANTIATE_TEST_SUITE_P(
    Table, ExtensionFolder,
    ::testing::Values(
        FolderCase{"installed", Manifest::File, "src/a/b", Development::Both, "{R}"},
        FolderCase{"installed_manifest_is_a_link", Manifest::LinkToFile, "src/a/b", Development::None, "{R}"},
        FolderCase{"manifest_folder_does_not_count", Manifest::Folder, "src/a/b", Development::None,
                   std::string(missing)},
        FolderCase{"dangling_manifest_does_not_count", Manifest::DanglingLink, "src/a/b", Development::SourceRoot,
                   "{D}"},
        FolderCase{"extension_is_a_file", Manifest::ExtensionIsAFile, "src/a/b", Development::SourceRoot, "{D}"},
        FolderCase{"development_folder", Manifest::None, "src/a/b", Development::SourceRoot, "{D}"},
        FolderCase{"build_tree_extension", Manifest::None, "src/a/b", Development::BuildTree, "{B}"},
        FolderCase{"build_tree_extension_before_the_source_root", Manifest::None, "src/a/b", Development::Both, "{B}"},
        FolderCase{"dangling_link_then_build_tree", Manifest::DanglingLink, "src/a/b", Development::BuildTree, "{B}"},
        FolderCase{"trailing_separator_names_the_same_folder", Manifest::None, "src/a/b/", Development::SourceRoot,
                   "{D}"},
        FolderCase{"no_manifest_anywhere", Manifest::None, "src/a/b", Development::None, std::string(missing)},
        FolderCase{"root_has_no_grandparent", Manifest::None, "/", Development::None, std::string(no_development)},
        FolderCase{"empty_source_folder", Manifest::None, "", Development::None, std::string(no_development)}),
    [](const auto& test) { return test.param.name; });

TEST(ExtensionFolder, ShellWithoutResourcesGivesItsMessage)
{
    HubFixture fixture;
    fixture.shell.resources.reset();
    Dispatcher dispatcher(fixture.hub);
    const auto reply = dispatcher.dispatch("extension_path", Json::object());
    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->has_value());
    EXPECT_EQ(reply->error(), "Could not resolve the app resources: no resource folder in this test");
    // The snapshot drops the message and carries on.
    EXPECT_EQ(to_json(setup_snapshot(fixture.hub))["extensionPath"], "");
}

TEST(ExtensionFolder, ExtensionPathCommandGivesTheDisplayForm)
{
    HubFixture fixture;
    const fs::path extension = fixture.shell.resources.value() / "extension";
    write_file(extension / "manifest.json", "{}");
    Dispatcher dispatcher(fixture.hub);
    const auto reply = dispatcher.dispatch("extension_path", Json::object());
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_EQ(**reply, extension.string());
}

// A hub run from the build tree with no `companion` or `extension` beside it (tools/run-hub.sh
// before the links exist, or a hub copied elsewhere): the build-time source folder this build
// fixed into the hub holds both development bundles where the fallbacks look.
TEST(ExtensionFolder, BuildTreeHubFindsTheDevelopmentExtensionAndCompanion)
{
    HubConfig config = default_config({});
    ASSERT_FALSE(config.build_source_dir.empty()) << "a test build fixes its source folder";
    HubFixture fixture(std::move(config));
    const auto folder = resolve_extension_folder(fixture.hub);
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    EXPECT_EQ(fs::canonical(*folder), fs::canonical(BRENVIK_DEV_EXTENSION_DIR));
    EXPECT_EQ(fs::canonical(fixture.hub.config().build_source_dir / "companion"),
              fs::canonical(BRENVIK_DEV_COMPANION_DIR));
    EXPECT_TRUE(fs::is_regular_file(fixture.hub.config().build_source_dir / "companion" / "server" / "server.js"));
}

TEST(ExtensionFolder, DevelopmentExtensionOfTheBuildIsValid)
{
    // The development extension that the build places beside the hub: the hub's version, and one
    // background script that Chromium runs as a service worker and Firefox as a background page.
    EXPECT_TRUE(fs::is_regular_file(fs::path(BRENVIK_DEV_EXTENSION_DIR) / "manifest.json"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(BRENVIK_DEV_EXTENSION_DIR) / "background.js"));
    const Json manifest = Json::parse(read_file(fs::path(BRENVIK_DEV_EXTENSION_DIR) / "manifest.json"));
    EXPECT_EQ(manifest["manifest_version"], 3);
    EXPECT_EQ(manifest["version"], BRENVIK_PROJECT_VERSION);
    EXPECT_EQ(manifest["background"]["service_worker"], "background.js");
    EXPECT_EQ(manifest["background"]["scripts"], Json::array({"background.js"}));
}

// ---- Display form ----

struct DisplayCase {
    std::string name;
    std::string path;
    std::string expected;
};

// Cases show by name in test listings.
void PrintTo(const DisplayCase& test, std::ostream* out)
{
    *out << test.name;
}

class DisplayPath : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayPath, IsValidTextWithoutTheLongPathPrefix)
{
    const std::string shown = display_path(fs::path(GetParam().path));
    EXPECT_EQ(shown, GetParam().expected);
    // The pages receive it inside JSON: it must serialise.
    EXPECT_NO_THROW((void)Json(shown).dump());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DisplayPath,
    ::testing::Values(DisplayCase{"ordinary", "/opt/Corvane Stable/extension", "/opt/Corvane Stable/extension"},
                      DisplayCase{"long_path_prefix", R"(\\?\C:\Corvane\extension)", R"(C:\Corvane\extension)"},
                      DisplayCase{"prefix_only_at_the_start", R"(C:\\?\x)", R"(C:\\?\x)"},
                      DisplayCase{"unicode_kept", "/home/Åsa/extension", "/home/Åsa/extension"},
                      DisplayCase{"invalid_byte", "/home/\xff/x", "/home/\xEF\xBF\xBD/x"},
                      DisplayCase{"truncated_sequence", "/a\xE2\x82/b", "/a\xEF\xBF\xBD/b"},
                      DisplayCase{"overlong_form", "/a\xC0\xAF", "/a\xEF\xBF\xBD\xEF\xBF\xBD"},
                      DisplayCase{"surrogate_half", "/a\xED\xA0\x80", "/a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      DisplayCase{"four_byte_sequence", "/\xF0\x9F\x98\x80", "/\xF0\x9F\x98\x80"}),
    [](const auto& test) { return test.param.name; });

// ---- First run and the marker ----

TEST(SetupMarker, FinishSetupWritesExactlyTheMarkerAndHidesTheWindow)
{
    HubFixture fixture;
    fixture.shell.show_window(window_label::setup);
    Dispatcher dispatcher(fixture.hub);
    EXPECT_TRUE(to_json(setup_snapshot(fixture.hub))["firstRun"]);

    const auto reply = dispatcher.dispatch("finish_setup", Json::object());
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_TRUE((*reply)->is_null());
    EXPECT_FALSE(fixture.shell.window(window_label::setup)->visible);
    EXPECT_TRUE(fixture.shell.window_exists(window_label::setup)) << "hidden, never closed";

    const std::string marker = read_file(fixture.shell.data.value() / "setup-complete");
    EXPECT_EQ(marker.size(), 41U);
    EXPECT_EQ(marker, "The browser setup screen has been shown.\n");
    EXPECT_FALSE(to_json(setup_snapshot(fixture.hub))["firstRun"]);
}

TEST(SetupMarker, FolderOfThatNameCountsAsComplete)
{
    HubFixture fixture;
    fs::create_directories(fixture.shell.data.value() / "setup-complete");
    EXPECT_FALSE(is_first_run(fixture.shell));
    EXPECT_FALSE(to_json(setup_snapshot(fixture.hub))["firstRun"]);
    // finish_setup cannot write over it and still answers null.
    Dispatcher dispatcher(fixture.hub);
    const auto reply = dispatcher.dispatch("finish_setup", Json::object());
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_TRUE(fs::is_directory(fixture.shell.data.value() / "setup-complete"));
}

TEST(SetupMarker, UnresolvableDataFolderIsNeverAFirstRunAndFinishStillHides)
{
    HubFixture fixture;
    fixture.shell.data.reset();
    fixture.shell.show_window(window_label::setup);
    EXPECT_FALSE(to_json(setup_snapshot(fixture.hub))["firstRun"]);
    Dispatcher dispatcher(fixture.hub);
    const auto reply = dispatcher.dispatch("finish_setup", Json::object());
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_TRUE((*reply)->is_null());
    EXPECT_FALSE(fixture.shell.window(window_label::setup)->visible);
}

TEST(SetupMarker, FinishSetupWithoutTheWindowStillWritesTheMarker)
{
    HubFixture fixture;
    fixture.shell.remove_window(window_label::setup);
    Dispatcher dispatcher(fixture.hub);
    const auto reply = dispatcher.dispatch("finish_setup", Json::object());
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_TRUE(fs::is_regular_file(fixture.shell.data.value() / "setup-complete"));
}

} // namespace
} // namespace brenvik_hub
