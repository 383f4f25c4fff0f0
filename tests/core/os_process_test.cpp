#include "core/companion/probe.hpp"
#include "core/fixtures/companion_support.hpp"
#include "os/file.hpp"
#include "os/hub_environment.hpp"
#include "os/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace brenvik_hub {
namespace {

using namespace std::chrono_literals;
using testing::parent_of;
using testing::process_ended;
using testing::process_state;
using testing::read_file;
using testing::read_pids;
using testing::TempDir;
using testing::wait_until;

const std::filesystem::path report_child = BRENVIK_REPORT_CHILD;

// A lookup that finds nothing returns the bare name, so an absolute path is the sign of success.
// The expectation does not stop the caller, which goes on with the bare name.
std::filesystem::path program(std::string_view name)
{
    auto path = os::find_program(name);
    EXPECT_TRUE(path.is_absolute()) << name << " is not on PATH";
    return path;
}

pid_t pid_of(const os::Child& child)
{
    return static_cast<pid_t>(child.id());
}

// Ends a child a test left running, whatever happened in the test.
struct ChildGuard {
    // Refers to the test's own optional, so the guard can be set up before a child is assigned and
    // does nothing once the optional is empty. Declare it after the optional, so that it is
    // destroyed first.
    std::optional<os::Child>& child;
    ~ChildGuard()
    {
        if (child) {
            child->end_tree();
            child->terminate();
            // Waiting last reaps the child, so it does not stay behind as a zombie of the test
            // process.
            child->wait();
        }
    }
};

TEST(Spawn, ChildGetsExactlyItsArgumentsFolderEnvironmentAndHandles)
{
    TempDir temp;
    const auto folder = temp.path() / "companion folder";
    std::filesystem::create_directories(folder);
    const auto log = temp.path() / "companion.log";
    auto output = os::open_for_shared_append(log);
    ASSERT_TRUE(output.has_value());
    auto errors = os::duplicate(*output);
    ASSERT_TRUE(errors.has_value());

    // Descriptors the hub opened without close-on-exec must still stay in the hub.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    ::setenv("HOST", "replaced-value", 1);
    ::setenv("BRENVIK_TEST_KEPT", "kept", 1);

    // HOST is set both in this process and in the spec, and the spec's value must win.
    // BRENVIK_TEST_KEPT is set only in this process and must pass through unchanged.
    os::LaunchSpec spec;
    spec.program = report_child;
    spec.arguments = {"server/server.js"};
    spec.working_folder = folder;
    spec.environment = {{"HOST", "127.0.0.1"}, {"PORT", "4321"}, {"YTDLP_PATH", "/x/server/bin/yt-dlp"}};
    // The spec holds plain pointers to these handles, so output and errors must stay alive until
    // spawn has returned.
    spec.standard_output = &*output;
    spec.standard_error = &*errors;
    auto child = os::spawn(spec);
    ::close(leaky);
    ::unsetenv("HOST");
    ::unsetenv("BRENVIK_TEST_KEPT");
    ASSERT_TRUE(child.has_value()) << child.error().text();
    // An error from has_exited counts as not yet exited, so polling goes on until wait_until gives
    // up.
    ASSERT_TRUE(wait_until([&] { return child->has_exited().value_or(false); }));

    // Both streams lead to the same log, so one comparison covers the whole report, including its
    // order. The fds line would list a further number if the descriptor opened above had reached
    // the child.
    EXPECT_EQ(read_file(log), "arg server/server.js\n"
                              "cwd " +
                                  folder.string() +
                                  "\n"
                                  "env HOST=127.0.0.1\n"
                                  "env PORT=4321\n"
                                  "env YTDLP_PATH=/x/server/bin/yt-dlp\n"
                                  "env BRENVIK_TEST_KEPT=kept\n"
                                  "stdin /dev/null\n"
                                  "stdout " +
                                  log.string() +
                                  "\n"
                                  "stderr " +
                                  log.string() +
                                  "\n"
                                  "fds 0,1,2\n"
                                  "group_leader yes\n"
                                  "to standard error\n");
    // Reaped by has_exited: no zombie is left behind.
    EXPECT_FALSE(process_state(pid_of(*child)).has_value());
}

// One way for a start to fail. arrange receives the temporary folder and an otherwise usable spec
// and spoils one thing in it; expected is the errno value that spawn must then return.
struct SpawnFailure {
    const char* name;
    std::function<void(const std::filesystem::path& temp, os::LaunchSpec& spec)> arrange;
    int expected;
};

// Test names and failure messages show the case by its name.
void PrintTo(const SpawnFailure& item, std::ostream* out)
{
    *out << item.name;
}

class SpawnFailures : public ::testing::TestWithParam<SpawnFailure> {};

// The error has to come from spawn itself, not from a child that starts and exits with a failure
// status. The spec begins with a real program and an existing folder, so the change made by
// arrange is what causes the error.
TEST_P(SpawnFailures, ReportTheChildsSystemError)
{
    TempDir temp;
    os::LaunchSpec spec;
    spec.program = report_child;
    spec.working_folder = temp.path();
    GetParam().arrange(temp.path(), spec);
    const auto child = os::spawn(spec);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error().code, GetParam().expected) << child.error().text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnFailures,
    ::testing::Values(SpawnFailure{"MissingProgram", [](const auto& temp, auto& spec) { spec.program = temp / "node"; },
                                   ENOENT},
                      SpawnFailure{"ProgramNotExecutable",
                                   [](const auto& temp, auto& spec) {
                                       // The file exists but is written as plain text without
                                       // being made executable, which separates EACCES from the
                                       // ENOENT of a missing program.
                                       testing::write_file(temp / "node", "not a program");
                                       spec.program = temp / "node";
                                   },
                                   EACCES},
                      SpawnFailure{"MissingWorkingFolder",
                                   [](const auto& temp, auto& spec) { spec.working_folder = temp / "gone"; }, ENOENT}),
    [](const auto& item) { return std::string(item.param.name); });

// Covers descendants that a signal to the process group alone would miss, because setsid moved
// them into sessions of their own.
TEST(Spawn, EndTreeEndsTheGroupAndDescendantsThatLeftIt)
{
    TempDir temp;
    const auto pids = temp.path() / "pids";
    os::LaunchSpec spec;
    spec.program = program("sh");
    // Writes four process ids: a sleep in the group, a sleep under setsid, and two from the inner
    // shell, its own sleep and itself. The inner shell records $$ before exec, which keeps the
    // process id, so that id later belongs to the setsid sleep. The final wait keeps the outer
    // shell running until it is stopped.
    spec.arguments = {"-c", "sleep 300 & echo $! >> '" + pids.string() +
                                "'; "
                                "setsid sleep 300 & echo $! >> '" +
                                pids.string() +
                                "'; "
                                "sh -c 'sleep 300 & echo $! >> \"$0\"; echo $$ >> \"$0\"; exec setsid sleep 301' '" +
                                pids.string() + "' & wait"};
    auto started = os::spawn(spec);
    ASSERT_TRUE(started.has_value()) << started.error().text();
    std::optional<os::Child> child = std::move(*started);
    ChildGuard guard{child};
    // Stopping earlier could miss a descendant whose id is not written yet, and the list read next
    // would be incomplete.
    ASSERT_TRUE(wait_until([&] { return read_pids(pids).size() == 4; }));
    const auto descendants = read_pids(pids);
    // Every one of them has become a sleep (the setsid ones left the group by then).
    ASSERT_TRUE(wait_until([&] {
        return std::ranges::all_of(descendants, [](pid_t pid) {
            return testing::read_file("/proc/" + std::to_string(pid) + "/comm") == "sleep\n";
        });
    }));

    const pid_t root = pid_of(*child);
    child->end_tree();
    child->terminate();
    child->wait();
    EXPECT_FALSE(process_state(root).has_value()) << "the child itself is reaped";
    // The descendants are not direct children that this test can wait for, so their end is polled,
    // while the child itself is checked at once after wait.
    for (const pid_t pid : descendants) {
        EXPECT_TRUE(wait_until([&] { return process_ended(pid); })) << pid << " outlived the stop";
    }
}

// On Linux a parent-death signal fires when the thread that created the child ends, not only when
// the whole process does. A child started from a short-lived thread must therefore keep running
// after that thread is gone.
TEST(Spawn, ChildOutlivesTheThreadThatAskedForIt)
{
    TempDir temp;
    const auto port = testing::free_port();
    os::LaunchSpec spec;
    spec.program = program("node");
    spec.arguments = {(std::filesystem::path(BRENVIK_DEV_COMPANION_DIR) / "server" / "server.js").string()};
    spec.working_folder = temp.path();
    spec.environment = {{"HOST", "127.0.0.1"}, {"PORT", std::to_string(port)}};

    std::optional<os::Child> child;
    ChildGuard guard{child};
    pid_t thread_id = 0;
    std::thread([&] {
        // The kernel's thread id is needed because it names the entry under /proc/self/task that
        // is polled below.
        thread_id = static_cast<pid_t>(::syscall(SYS_gettid));
        auto started = os::spawn(spec);
        // A failed start leaves child empty, and the assertion after join reports it. An assertion
        // in here would leave only the lambda.
        if (started) {
            child = std::move(*started);
        }
    }).join();
    ASSERT_TRUE(child.has_value());
    // Once the thread is fully gone, a death signal tied to it would already be on its way.
    ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(thread_id)); }));
    // A health answer proves that the server came up and is still serving, which is more than a
    // process that merely exists.
    EXPECT_TRUE(wait_until([&] { return probe_health(port).has_value(); }))
        << "the child did not survive the end of the calling thread";
    // Falling back to true makes a failed query count as an exit, so the test cannot pass on an
    // error.
    EXPECT_FALSE(child->has_exited().value_or(true));
}

// A companion that starts a child in its group and a grandchild in a session of its own whose
// parent exits at once (so it is an orphan), writes the three process ids (its own first) and
// waits.
os::LaunchSpec tree_companion(const std::filesystem::path& pids)
{
    os::LaunchSpec spec;
    spec.program = program("sh");
    // The shell takes the word after the script as $0, so the pid file's path reaches the script
    // without being quoted into it. The script is element 1, which another test replaces while
    // keeping the rest.
    spec.arguments = {"-c",
                      "echo $$ >> \"$0\"; sleep 300 & echo $! >> \"$0\"; "
                      "sh -c 'setsid sleep 301 & echo $! >> \"$0\"' \"$0\"; wait",
                      pids.string()};
    return spec;
}

TEST(Spawn, CompanionTreeEndsWhenTheHubIsKilled)
{
    TempDir temp;
    const auto pids = temp.path() / "pids";
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    os::File reader(ends[0]);
    std::optional<os::Child> hub;
    ChildGuard guard{hub};
    {
        os::File writer(ends[1]);
        os::LaunchSpec spec;
        spec.program = BRENVIK_HUB_STAND_IN;
        const auto companion = tree_companion(pids);
        spec.arguments = {companion.program.string()};
        spec.arguments.insert(spec.arguments.end(), companion.arguments.begin(), companion.arguments.end());
        spec.standard_output = &writer;
        auto started = os::spawn(spec);
        ASSERT_TRUE(started.has_value()) << started.error().text();
        hub = std::move(*started);
    }
    std::string line;
    // A pipe may deliver the line in pieces, so bytes are gathered until the newline. Each round
    // waits at most 15 seconds, and an end of file before the newline fails the test.
    while (line.find('\n') == std::string::npos) {
        pollfd ready{static_cast<int>(reader.native()), POLLIN, 0};
        ASSERT_GT(::poll(&ready, 1, 15000), 0) << "the stand-in printed no process id";
        char buffer[64];
        const ssize_t got = ::read(static_cast<int>(reader.native()), buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ASSERT_TRUE(wait_until([&] { return read_pids(pids).size() == 3; }));
    // The script fixes the order: the companion itself, its sleep in the group, then the orphan in
    // its own session.
    const auto tree = read_pids(pids);
    EXPECT_EQ(std::stoi(line), tree[0]) << "the id the hub sees is the companion's own";
    // Read while the companion is alive, since a process that has ended no longer gives a useful
    // parent.
    const pid_t keeper = parent_of(tree[0]);
    ASSERT_TRUE(wait_until([&] { return parent_of(tree[2]) == keeper; })) << "the orphan is adopted by the keeper";

    hub->terminate(); // SIGKILL: the stand-in runs no code of its own any more
    hub->wait();
    // Emptying the optional leaves the guard nothing to stop. What ends below must therefore have
    // ended through the kill alone.
    hub.reset();
    for (const pid_t pid : {tree[0], tree[1], tree[2], keeper}) {
        EXPECT_TRUE(wait_until([&] { return process_ended(pid); })) << pid << " outlived its hub";
    }
}

TEST(Spawn, CompanionThatExitsTakesWhatItLeftAlong)
{
    TempDir temp;
    const auto pids = temp.path() / "pids";
    auto spec = tree_companion(pids);
    // Unlike the original script, this one has no wait and no sleep in the group, so the companion
    // exits right after the orphan's id is written. Two ids are expected instead of three.
    spec.arguments[1] = "echo $$ >> \"$0\"; sh -c 'setsid sleep 301 & echo $! >> \"$0\"' \"$0\"";
    auto child = os::spawn(spec);
    ASSERT_TRUE(child.has_value()) << child.error().text();
    ASSERT_TRUE(wait_until([&] { return child->has_exited().value_or(false); }));
    const auto tree = read_pids(pids);
    ASSERT_EQ(tree.size(), 2U);
    // Checked once, without polling: by the time has_exited reports true, the orphan must already
    // be gone.
    EXPECT_TRUE(process_ended(tree[1])) << "the companion's orphan outlived it";
}

// A child that runs until the file `go` exists.
os::LaunchSpec runs_until_file(const std::filesystem::path& go)
{
    os::LaunchSpec spec;
    spec.program = program("sh");
    spec.arguments = {"-c", "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done"};
    return spec;
}

TEST(Spawn, ExitedChildIsReportedWithoutBlocking)
{
    TempDir temp;
    auto child = os::spawn(runs_until_file(temp.path() / "go"));
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->has_exited().value_or(true), false);
    testing::write_file(temp.path() / "go", "");
    EXPECT_TRUE(wait_until([&] { return child->has_exited().value_or(false); }));
    // Once reaped, the other operations find nothing to do and do not block.
    child->end_tree();
    child->terminate();
    child->wait();
    EXPECT_TRUE(child->has_exited().value_or(false));
}

TEST(Spawn, ABoundedWaitGivesUpOnAChildThatRunsOnAndReapsOneThatEnds)
{
    TempDir temp;
    auto child = os::spawn(runs_until_file(temp.path() / "go"));
    ASSERT_TRUE(child.has_value());
    // As after a termination that did not take: the wait ends, the child runs on.
    EXPECT_FALSE(child->wait_for(std::chrono::milliseconds(100)));
    EXPECT_EQ(child->has_exited().value_or(true), false);
    testing::write_file(temp.path() / "go", "");
    EXPECT_TRUE(child->wait_for(std::chrono::seconds(30)));
    EXPECT_TRUE(child->has_exited().value_or(false));
    EXPECT_TRUE(child->wait_for(std::chrono::milliseconds(0))) << "an ended child stays ended";
}

// The script reports its argument count, first argument and parent id, joined by bars, as in
// "1|/some/file.log|812".
TEST(StartDetached, RunsTheProgramWithOneArgumentAndLeavesNoChildBehind)
{
    TempDir temp;
    const auto out = temp.path() / "out";
    const auto script = temp.path() / "viewer script";
    testing::make_executable(script, "#!/bin/sh\necho \"$#|$1|$PPID\" > '" + out.string() + "'\n");
    // Spaces, a semicolon and a command substitution would be split or expanded if a shell ever
    // interpreted the argument. It must arrive as one unchanged word.
    const std::string argument = temp.path().string() + "/companion log with spaces; $(true).log";

    ASSERT_TRUE(os::start_detached(script, argument).has_value());
    // The newline comes last, so waiting for it avoids comparing a half-written report.
    ASSERT_TRUE(wait_until([&] { return read_file(out).ends_with("\n"); }));
    const std::string report = read_file(out);
    EXPECT_TRUE(report.starts_with("1|" + argument + "|")) << report;
    EXPECT_NE(report, "1|" + argument + "|" + std::to_string(::getpid()) + "\n") << "the hub must not be its parent";
}

TEST(StartDetached, MissingProgramIsAnError)
{
    TempDir temp;
    // The launch is detached, yet a program that cannot be started must still be reported to the
    // caller with its errno.
    const auto result = os::start_detached(temp.path() / "xdg-open", "file");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, ENOENT);
}

// The hub's own toolkit and engine settings stay in the hub: neither the companion nor a
// browser or file manager it opens inherits them, while a variable the user set passes on.
TEST(HubOnlyEnvironment, NeitherTheCompanionNorAnOpenedProgramInheritsIt)
{
    TempDir temp;
    ::setenv("BRENVIK_TEST_USERS_OWN", "theirs", 1); // NOLINT(concurrency-mt-unsafe): one thread here
    // This variable already has a value, which must stay in force in the hub and be passed on. The
    // next one has none, so the hub sees "engine" while started programs must not see the variable
    // at all.
    os::set_for_hub_only("BRENVIK_TEST_USERS_OWN", "engine");
    os::set_for_hub_only("BRENVIK_TEST_HUB_ONLY", "engine");
    EXPECT_STREQ(std::getenv("BRENVIK_TEST_HUB_ONLY"), "engine");  // NOLINT(concurrency-mt-unsafe)
    EXPECT_STREQ(std::getenv("BRENVIK_TEST_USERS_OWN"), "theirs"); // NOLINT(concurrency-mt-unsafe)

    const auto script = temp.path() / "report-environment";
    // The form ${NAME-unset} prints "unset" only when the variable is absent. A variable passed on
    // with an empty value would print nothing and fail the comparison.
    testing::make_executable(script,
                             "#!/bin/sh\n"
                             "echo \"${BRENVIK_TEST_HUB_ONLY-unset}|${BRENVIK_TEST_USERS_OWN-unset}\" > \"$1\"\n");
    const auto spawned_report = temp.path() / "spawned";
    auto output = os::open_for_shared_append(temp.path() / "companion.log");
    ASSERT_TRUE(output.has_value());
    auto errors = os::duplicate(*output);
    ASSERT_TRUE(errors.has_value());
    os::LaunchSpec spec;
    spec.program = script;
    spec.arguments = {spawned_report.string()};
    spec.working_folder = temp.path();
    spec.standard_output = &*output;
    spec.standard_error = &*errors;
    std::optional<os::Child> child;
    ChildGuard guard{child};
    auto started = os::spawn(spec);
    ASSERT_TRUE(started.has_value()) << started.error().text();
    child = std::move(*started);

    const auto detached_report = temp.path() / "detached";
    ASSERT_TRUE(os::start_detached(script, detached_report.string()).has_value());
    // Both ways of starting a program, spawn and start_detached, must give the same filtered
    // environment.
    for (const auto& report : {spawned_report, detached_report}) {
        ASSERT_TRUE(wait_until([&] { return read_file(report).ends_with("\n"); })) << report;
        EXPECT_EQ(read_file(report), "unset|theirs\n") << report;
    }
    ::unsetenv("BRENVIK_TEST_USERS_OWN"); // NOLINT(concurrency-mt-unsafe)
}

TEST(FindProgram, NeverSearchesEmptyOrRelativePathEntries)
{
    TempDir temp;
    // A program planted in the current folder and in a folder below it.
    for (const char* folder : {".", "bin"}) {
        std::filesystem::create_directories(temp.path() / folder);
        const auto planted = temp.path() / folder / "brenvik-planted";
        std::ofstream(planted) << "#!/bin/sh\n";
        std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
    }
    const std::string previous_path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): one thread here
    const auto previous_folder = std::filesystem::current_path();
    // From here the relative entries point at the planted files, so a lookup that used one of them
    // would find a match.
    std::filesystem::current_path(temp.path());
    ::setenv("PATH", (":.:bin:./bin:" + previous_path).c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    // PATH now starts with an empty entry, ".", "bin" and "./bin". An empty entry traditionally
    // means the current folder, so each of the four could lead to a planted file.
    const auto found = os::find_program("brenvik-planted");
    ::setenv("PATH", (previous_path + ":" + (temp.path() / "bin").string()).c_str(),
             1); // NOLINT(concurrency-mt-unsafe)
    // The same bin folder is now listed by its absolute path, which shows that the earlier miss
    // came from the form of the entry and not from the file.
    const auto found_absolute = os::find_program("brenvik-planted");
    ::setenv("PATH", previous_path.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    // PATH and the current folder are restored before the results are compared, because both
    // belong to the whole process.
    std::filesystem::current_path(previous_folder);
    EXPECT_EQ(found, "brenvik-planted");
    EXPECT_EQ(found_absolute, temp.path() / "bin" / "brenvik-planted") << "an absolute entry is searched";
}

// A name with a slash, or one found nowhere, comes back as it was given. The last check ties the
// test to its binary's name, so renaming core_tests means changing it here.
TEST(FindProgram, SearchesPathOnlyForBareNames)
{
    const auto sh = os::find_program("sh");
    EXPECT_TRUE(sh.is_absolute());
    EXPECT_EQ(sh.filename(), "sh");
    EXPECT_EQ(os::find_program("brenvik-no-such-program"), "brenvik-no-such-program");
    EXPECT_EQ(os::find_program("./sh"), "./sh");
    EXPECT_EQ(os::current_executable().value_or("").filename(), "core_tests");
}

} // namespace
} // namespace brenvik_hub
