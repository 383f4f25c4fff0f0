// One hub per session under Wine: a second copy finds the first by its named mutex and hands it
// its launch; a mutex it may not open (the first hub runs elevated) counts as another hub.

#include "shell/windows/single_instance.hpp"

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace brenvik_hub::windows_shell {
namespace {

std::string random_identifier()
{
    std::random_device seed;
    return "com.corvane.test." + std::to_string(seed()) + std::to_string(seed());
}

// A mutex of that name which this user may not open, as an elevated hub's is to a normal one.
HANDLE locked_mutex(const std::string& identifier)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // An empty access list: nobody is granted anything.
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, &descriptor, nullptr) == FALSE) {
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    const std::wstring name = L"Local\\" + std::wstring(identifier.begin(), identifier.end());
    HANDLE mutex = CreateMutexW(&attributes, FALSE, name.c_str());
    LocalFree(descriptor);
    return mutex;
}

TEST(SingleInstance, ASecondCopyFindsTheFirstAndHandsItsLaunchOver)
{
    const std::string identifier = random_identifier();
    SingleInstance first(identifier);
    ASSERT_FALSE(first.another_runs());
    std::vector<std::string> received;
    first.listen(
        [&](const std::vector<std::string>& arguments, const std::filesystem::path&, const LaunchReply& reply) {
            received = arguments;
            reply({});
        });

    SingleInstance second(identifier);
    ASSERT_TRUE(second.another_runs());
    // The first copy's window is on this thread: the hand-over is answered while it waits.
    EXPECT_TRUE(second.hand_over({"--hidden"}, "C:\\"));
    EXPECT_EQ(received, std::vector<std::string>{"--hidden"});
}

TEST(SingleInstance, AnAnswerGivenLaterFromAnotherThreadReachesTheSecondCopy)
{
    const std::string identifier = random_identifier();
    SingleInstance first(identifier);
    std::thread answering;
    first.listen([&](const std::vector<std::string>&, const std::filesystem::path&, const LaunchReply& reply) {
        answering = std::thread([reply] {
            LaunchAnswer answer;
            answer.code = 3;
            answer.out = "stopped\n";
            answer.err = "a note\n";
            reply(answer);
        });
    });
    SingleInstance second(identifier);
    EXPECT_TRUE(second.hand_over({"--status"}, "C:\\"));
    answering.join();
    EXPECT_EQ(second.answer().code, 3);
    EXPECT_EQ(second.answer().out, "stopped\n");
    EXPECT_EQ(second.answer().err, "a note\n");
    EXPECT_FALSE(second.answer().hub_ends);
}

TEST(SingleInstance, AMutexThatCannotBeOpenedIsAnotherHub)
{
    const std::string identifier = random_identifier();
    HANDLE held = locked_mutex(identifier);
    ASSERT_NE(held, nullptr);
    const std::wstring name = L"Local\\" + std::wstring(identifier.begin(), identifier.end());
    HANDLE opened = CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (opened != nullptr) {
        CloseHandle(opened);
        CloseHandle(held);
        GTEST_SKIP() << "this system lets the mutex be opened in spite of its access list (error " << error << ")";
    }
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));

    const SingleInstance later(identifier);
    EXPECT_TRUE(later.another_runs()) << "a refused mutex was taken for no hub at all";
    CloseHandle(held);
    const SingleInstance after_it_ended(random_identifier());
    EXPECT_FALSE(after_it_ended.another_runs());
}

} // namespace
} // namespace brenvik_hub::windows_shell
