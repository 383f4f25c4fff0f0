// One hub per user: a second copy hands its arguments and folder to the first over the private
// socket; a crashed copy's socket is replaced; a folder someone else could enter is refused.

#include "shell/linux/single_instance.hpp"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <utility>

namespace brenvik_hub::linux_shell {
namespace {

// Points XDG_RUNTIME_DIR at a fresh folder for the length of a test, so that the copies in it meet
// each other and not a hub the user is running.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a literal.
        char pattern[] = "/tmp/hub-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_runtime = pattern;
        const char* previous = g_getenv("XDG_RUNTIME_DIR");
        // Copied before g_setenv, which may invalidate the pointer g_getenv gave. An unset
        // variable stays distinct from an empty one, so TearDown can unset it again.
        m_previous = previous == nullptr ? std::nullopt : std::optional<std::string>(previous);
        g_setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), TRUE);
    }
    void TearDown() override
    {
        if (m_previous) {
            g_setenv("XDG_RUNTIME_DIR", m_previous->c_str(), TRUE);
        } else {
            g_unsetenv("XDG_RUNTIME_DIR");
        }
        std::filesystem::remove_all(m_runtime);
    }

    // Turns the main context until the future is ready (the first copy answers on it).
    template <class T> T serve_until(std::future<T>& future)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
            // FALSE keeps an idle context from blocking here, so the loop gets back to checking
            // the future and the deadline.
            g_main_context_iteration(nullptr, FALSE);
        }
        return future.get();
    }

    std::filesystem::path m_runtime;
    std::optional<std::string> m_previous;
};

TEST_F(SingleInstanceTest, SecondCopyHandsOverArgumentsAndFolder)
{
    SingleInstance first;
    ASSERT_EQ(first.claim({}), SingleInstance::Role::First);
    std::vector<std::string> received;
    std::filesystem::path folder;
    std::atomic<int> hand_overs{0};
    first.listen(
        [&](const std::vector<std::string>& arguments, const std::filesystem::path& working, const LaunchReply& reply) {
            received = arguments;
            folder = working;
            ++hand_overs;
            reply({});
        });

    // claim waits for the first copy's answer, so it runs on another thread while this one turns
    // the main context that produces the answer.
    auto second = std::async(std::launch::async, [] {
        SingleInstance copy;
        return copy.claim({"--hidden", "two words"});
    });
    EXPECT_EQ(serve_until(second), SingleInstance::Role::HandedOver);
    EXPECT_EQ(hand_overs, 1);
    // The space in "two words" shows that argument boundaries survive the socket: two arguments
    // arrive, not three.
    EXPECT_EQ(received, (std::vector<std::string>{"--hidden", "two words"}));
    // Both copies live in this process, so the second one's working folder is the test's own.
    EXPECT_EQ(folder, std::filesystem::current_path());

    const auto instance = m_runtime / "com.corvane.stable";
    struct stat status {};
    ASSERT_EQ(::stat(instance.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: owner only for the folder, and
    // below for the socket.
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    ASSERT_EQ(::stat((instance / "instance.socket").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedCopyIsReplaced)
{
    // A dead copy leaves its socket file but no lock holder.
    const auto instance = m_runtime / "com.corvane.stable";
    ASSERT_EQ(::mkdir(instance.c_str(), 0700), 0);
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = (instance / "instance.socket").string();
    // The extra byte is the terminating NUL. The path has to fit sun_path, 108 bytes on Linux;
    // this one takes 24 + 19 + 16 characters, 60 bytes with the NUL.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Binding creates the socket file, and closing the descriptor does not remove it, which leaves
    // the state a crash would.
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    SingleInstance first;
    ASSERT_EQ(first.claim({}), SingleInstance::Role::First);
    std::atomic<int> hand_overs{0};
    first.listen([&](const std::vector<std::string>&, const std::filesystem::path&, const LaunchReply& reply) {
        ++hand_overs;
        reply({});
    });
    auto second = std::async(std::launch::async, [] {
        SingleInstance copy;
        return copy.claim({});
    });
    EXPECT_EQ(serve_until(second), SingleInstance::Role::HandedOver);
    EXPECT_EQ(hand_overs, 1);
}

TEST_F(SingleInstanceTest, AnAnswerGivenLaterFromAnotherThreadReachesTheSecondCopy)
{
    SingleInstance first;
    ASSERT_EQ(first.claim({}), SingleInstance::Role::First);
    // Declared after first, so it is destroyed before it: the join lets the answer go out while
    // the first copy still exists. The thread takes its own copy of reply, as the handler's
    // reference parameter need not outlast the call.
    std::jthread answering;
    first.listen([&](const std::vector<std::string>&, const std::filesystem::path&, const LaunchReply& reply) {
        // The handler returns at once; the answer follows from another thread.
        answering = std::jthread([reply] {
            LaunchAnswer answer;
            answer.code = 3;
            answer.out = "stopped\n";
            answer.err = "a note\n";
            reply(answer);
        });
    });
    auto second = std::async(std::launch::async, [] {
        SingleInstance copy;
        const auto role = copy.claim({"--status"});
        // The answer is read here because the copy is gone once the lambda returns.
        return std::pair(role, copy.answer());
    });
    const auto [role, answer] = serve_until(second);
    EXPECT_EQ(role, SingleInstance::Role::HandedOver);
    EXPECT_EQ(answer.code, 3);
    EXPECT_EQ(answer.out, "stopped\n");
    EXPECT_EQ(answer.err, "a note\n");
    // The handler left this member alone, so its default has to come through as false.
    EXPECT_FALSE(answer.hub_ends);
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsRefused)
{
    const auto instance = m_runtime / "com.corvane.stable";
    ASSERT_EQ(::mkdir(instance.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask (0777 under 022 gives 0755), so the open mode is set by
    // chmod, which ignores the umask.
    ASSERT_EQ(::chmod(instance.c_str(), 0777), 0);
    std::string why;
    EXPECT_FALSE(ensure_private_folder(instance, why));
    EXPECT_NE(why.find("not a private folder"), std::string::npos) << why;
    ASSERT_EQ(::chmod(instance.c_str(), 0700), 0);
    // The same folder passes once its mode is 0700, so the refusal above came from the mode. Only
    // the result counts here, since why may still hold the earlier text.
    EXPECT_TRUE(ensure_private_folder(instance, why));
}

} // namespace
} // namespace brenvik_hub::linux_shell
