// The companion-style launch and the stop: real children, real files, the system's taskkill.

#include "os/file.hpp"
#include "os/process.hpp"
#include "os/win32/handle.hpp"
#include "os/win32/text.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brenvik_hub::testing {
namespace {

using os::win32::to_utf8;
using os::win32::UniqueHandle;

// Runs the test child to its end with both outputs in one file and answers its lines.
std::vector<std::string> run_child(const TempDir& temp, std::vector<std::string> arguments,
                                   std::vector<std::pair<std::string, std::string>> environment = {},
                                   std::filesystem::path folder = {})
{
    const auto output_path = temp.path() / "output.txt";
    std::filesystem::remove(output_path);
    auto output = os::open_for_shared_append(output_path);
    EXPECT_TRUE(output.has_value());
    if (!output) {
        return {};
    }
    os::LaunchSpec spec;
    spec.program = child_program();
    spec.arguments = std::move(arguments);
    spec.environment = std::move(environment);
    spec.working_folder = std::move(folder);
    spec.standard_output = &*output;
    spec.standard_error = &*output;
    auto child = os::spawn(spec);
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().text());
    if (!child) {
        return {};
    }
    child->wait();
    return lines_of(read_file(output_path));
}

class EnvironmentVariable {
public:
    EnvironmentVariable(const wchar_t* name, const wchar_t* value) : m_name(name)
    {
        ::SetEnvironmentVariableW(name, value);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
    ~EnvironmentVariable() { ::SetEnvironmentVariableW(m_name, nullptr); }

private:
    const wchar_t* m_name;
};

TEST(Spawn, AddsAndReplacesEnvironmentEntriesWithoutRegardToCase)
{
    TempDir temp;
    // The hub's own entries pass through; one spelled in other letters is replaced, not doubled.
    const EnvironmentVariable kept(L"BRENVIK_TEST_KEPT", L"kept value");
    const EnvironmentVariable replaced(L"brenvik_test_port", L"1");
    const auto lines =
        run_child(temp, {"env", "BRENVIK_TEST_KEPT", "BRENVIK_TEST_PORT", "BRENVIK_TEST_PATH", "PATH"},
                  {{"BRENVIK_TEST_PORT", "8765"}, {"BRENVIK_TEST_PATH", "C:\\Corvane St\u00e4ble\\yt-dlp.exe"}});
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(unhex(lines[0]), "kept value");
    EXPECT_EQ(unhex(lines[1]), "8765");
    EXPECT_EQ(unhex(lines[2]), "C:\\Corvane St\u00e4ble\\yt-dlp.exe");
    EXPECT_NE(lines[3], "unset");
}

TEST(Spawn, RunsInTheGivenFolder)
{
    TempDir temp;
    const auto folder = temp.path() / L"companion folder \u00e9\u65e5";
    std::filesystem::create_directories(folder);
    const auto lines = run_child(temp, {"cwd"}, {}, folder);
    ASSERT_EQ(lines.size(), 1U);
    std::error_code error;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(os::win32::to_wide(unhex(lines[0]))), folder, error))
        << unhex(lines[0]);
}

TEST(Spawn, StandardInputIsTheNullDevice)
{
    TempDir temp;
    const auto lines = run_child(temp, {"stdin"});
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "stdin 0");
}

TEST(Spawn, ChildInheritsNoOtherHandleOfTheHub)
{
    TempDir temp;
    // An inheritable handle that an ordinary inheriting launch would hand over.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const UniqueHandle event(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.valid());
    const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(event.get()));
    const auto lines = run_child(temp, {"handle", value});
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "closed");

    // The same question after an ordinary inheriting launch: the child does see the handle, so
    // the answer above comes from the launch and not from the question.
    const auto output_path = temp.path() / "control.txt";
    SECURITY_ATTRIBUTES inherit_output{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const UniqueHandle output(::CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit_output,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(output.valid());
    std::wstring command_line = L"\"" + child_program().wstring() + L"\" handle " + os::win32::to_wide(value);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    PROCESS_INFORMATION information{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &information));
    const UniqueHandle control(information.hProcess);
    const UniqueHandle control_thread(information.hThread);
    ::WaitForSingleObject(control.get(), INFINITE);
    EXPECT_EQ(lines_of(read_file(output_path)), std::vector<std::string>{"open"});
}

TEST(Spawn, MissingProgramIsAnOsError)
{
    TempDir temp;
    os::LaunchSpec spec;
    spec.program = temp.path() / "node.exe";
    auto child = os::spawn(spec);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(child.error().text().ends_with(" (os error 2)")) << child.error().text();
}

TEST(Child, ReportsExitWithoutWaitingAndTerminatesWithCodeOne)
{
    os::LaunchSpec spec;
    spec.program = child_program();
    spec.arguments = {"sleep"};
    auto child = os::spawn(spec);
    ASSERT_TRUE(child.has_value()) << child.error().text();
    const UniqueHandle watcher(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child->id()));
    ASSERT_TRUE(watcher.valid());

    auto exited = child->has_exited();
    ASSERT_TRUE(exited.has_value());
    EXPECT_FALSE(*exited);

    child->terminate();
    child->wait();
    exited = child->has_exited();
    ASSERT_TRUE(exited.has_value());
    EXPECT_TRUE(*exited);
    DWORD code = 0;
    ASSERT_TRUE(::GetExitCodeProcess(watcher.get(), &code));
    EXPECT_EQ(code, 1U);
    // Termination of an ended process is harmless.
    child->terminate();
    child->wait();
}

TEST(Child, ABoundedWaitGivesUpOnAChildThatRunsOnAndSeesOneThatWasTerminated)
{
    os::LaunchSpec spec;
    spec.program = child_program();
    spec.arguments = {"sleep"};
    auto child = os::spawn(spec);
    ASSERT_TRUE(child.has_value()) << child.error().text();
    // As after a termination that was refused: the wait ends, the child runs on.
    EXPECT_FALSE(child->wait_for(std::chrono::milliseconds(100)));
    EXPECT_EQ(child->has_exited().value_or(true), false);
    child->terminate();
    EXPECT_TRUE(child->wait_for(std::chrono::seconds(30)));
    EXPECT_TRUE(child->has_exited().value_or(false));
}

// Starts the test child in "tree" mode and answers it with its grandchild's process id.
struct ProcessTree {
    os::Child child;
    DWORD grandchild_id = 0;
};

std::optional<ProcessTree> start_tree(const TempDir& temp)
{
    const auto output_path = temp.path() / "tree.txt";
    auto output = os::open_for_shared_append(output_path);
    EXPECT_TRUE(output.has_value());
    if (!output) {
        return std::nullopt;
    }
    os::LaunchSpec spec;
    spec.program = child_program();
    spec.arguments = {"tree"};
    spec.standard_output = &*output;
    spec.standard_error = &*output;
    auto child = os::spawn(spec);
    EXPECT_TRUE(child.has_value()) << child.error().text();
    if (!child) {
        return std::nullopt;
    }
    std::optional<DWORD> grandchild_id;
    const bool started = eventually([&] {
        for (const auto& line : lines_of(read_file(output_path))) {
            if (line.starts_with("grandchild ")) {
                grandchild_id = static_cast<DWORD>(std::stoul(line.substr(11)));
            }
        }
        return grandchild_id.has_value();
    });
    EXPECT_TRUE(started) << read_file(output_path);
    if (!started) {
        child->terminate();
        child->wait();
        return std::nullopt;
    }
    return ProcessTree{std::move(*child), *grandchild_id};
}

// Whether this system's taskkill knows /T; Wine's (8.0) knows only /F, /IM and /PID.
bool taskkill_ends_trees()
{
    TempDir temp;
    const auto usage_path = temp.path() / "usage.txt";
    auto usage = os::open_for_shared_append(usage_path);
    os::LaunchSpec spec;
    spec.program = os::find_program("taskkill");
    spec.arguments = {"/?"};
    spec.standard_output = &*usage;
    spec.standard_error = &*usage;
    auto tool = os::spawn(spec);
    if (!tool) {
        return false;
    }
    tool->wait();
    std::string text = read_file(usage_path);
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text.find("/t") != std::string::npos;
}

// The stop sequence of the companion: end the tree, terminate, wait.
TEST(Child, StopEndsTheChildWhateverTaskkillManaged)
{
    TempDir temp;
    auto tree = start_tree(temp);
    ASSERT_TRUE(tree.has_value());
    const UniqueHandle grandchild(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, tree->grandchild_id));
    tree->child.end_tree();
    tree->child.terminate();
    tree->child.wait();
    auto exited = tree->child.has_exited();
    ASSERT_TRUE(exited.has_value());
    EXPECT_TRUE(*exited);
    // Leave nothing behind, whatever the tool did.
    ::TerminateProcess(grandchild.get(), 1);
}

TEST(Child, EndTreeEndsTheChildAndWhatItStarted)
{
    if (!taskkill_ends_trees()) {
        GTEST_SKIP() << "this system's taskkill has no /T, so a stop here leaves the companion's own children "
                        "running (Wine 8.0)";
    }
    TempDir temp;
    auto tree = start_tree(temp);
    ASSERT_TRUE(tree.has_value());
    const UniqueHandle grandchild(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, tree->grandchild_id));
    const UniqueHandle parent(::OpenProcess(SYNCHRONIZE, FALSE, tree->child.id()));
    ASSERT_TRUE(grandchild.valid());
    ASSERT_TRUE(parent.valid());

    tree->child.end_tree();
    // taskkill has returned; both processes end (they may take a moment to be torn down).
    EXPECT_EQ(::WaitForSingleObject(grandchild.get(), 20000), WAIT_OBJECT_0) << "the grandchild survived taskkill /T";
    EXPECT_EQ(::WaitForSingleObject(parent.get(), 20000), WAIT_OBJECT_0) << "the child survived taskkill /F";
    ::TerminateProcess(grandchild.get(), 1);
    tree->child.terminate();
    tree->child.wait();
}

TEST(StartDetached, PassesOneArgumentWithBlanksAndReturnsAtOnce)
{
    TempDir temp;
    const auto report = temp.path() / L"profile with blanks \u00c5" / L"report file.txt";
    std::filesystem::create_directories(report.parent_path());
    auto started = os::start_detached(child_program(), to_utf8(report.native()));
    ASSERT_TRUE(started.has_value()) << started.error().text();
    std::vector<std::string> lines;
    ASSERT_TRUE(eventually([&] {
        lines = lines_of(read_file(report));
        return lines.size() == 2;
    }));
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(unhex(lines[1]), to_utf8(report.native()));
}

TEST(StartDetached, MissingProgramIsAnOsError)
{
    TempDir temp;
    auto started = os::start_detached(temp.path() / "explorer.exe", "C:\\");
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().code, ERROR_FILE_NOT_FOUND);
}

TEST(FindProgram, FindsSystemToolsAndLeavesUnknownNamesAlone)
{
    for (const char* name : {"taskkill", "notepad", "cmd"}) {
        const auto found = os::find_program(name);
        EXPECT_TRUE(found.is_absolute()) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(found)) << name;
        EXPECT_EQ(os::win32::to_lower(found.stem().native()), os::win32::to_wide(name));
    }
    EXPECT_EQ(os::find_program("no-such-program-brenvik"), std::filesystem::path("no-such-program-brenvik"));
}

TEST(FindProgram, IgnoresTheCurrentFolder)
{
    TempDir temp;
    // A planted program of the same name in the current folder is never chosen.
    std::filesystem::copy_file(child_program(), temp.path() / "taskkill.exe");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    const auto found = os::find_program("taskkill");
    std::filesystem::current_path(previous);
    EXPECT_NE(found.parent_path(), temp.path());
    EXPECT_TRUE(found.is_absolute());
}

TEST(FindProgram, NeverSearchesEmptyOrRelativePathEntries)
{
    TempDir temp;
    std::filesystem::create_directories(temp.path() / "bin");
    std::filesystem::copy_file(child_program(), temp.path() / "bin" / "brenvik-planted.exe");
    std::wstring previous(32767, L'\0');
    previous.resize(::GetEnvironmentVariableW(L"PATH", previous.data(), static_cast<DWORD>(previous.size())));
    const std::filesystem::path previous_folder = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    ::SetEnvironmentVariableW(L"PATH", (L";.;bin;\"bin\";.\\bin;" + previous).c_str());
    const auto found = os::find_program("brenvik-planted");
    ::SetEnvironmentVariableW(L"PATH", (previous + L";\"" + (temp.path() / "bin").wstring() + L"\"").c_str());
    const auto found_absolute = os::find_program("brenvik-planted");
    ::SetEnvironmentVariableW(L"PATH", previous.c_str());
    std::filesystem::current_path(previous_folder);
    EXPECT_EQ(found, std::filesystem::path("brenvik-planted"));
    EXPECT_EQ(os::win32::to_lower(found_absolute.native()),
              os::win32::to_lower((temp.path() / "bin" / "brenvik-planted.exe").native()))
        << "an absolute entry, quoted or not, is searched";
}

TEST(CurrentExecutable, NamesThisTestProgram)
{
    auto self = os::current_executable();
    ASSERT_TRUE(self.has_value()) << self.error().text();
    EXPECT_EQ(os::win32::to_lower(self->filename().native()), L"windows_tests.exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(*self));
}

} // namespace
} // namespace brenvik_hub::testing
