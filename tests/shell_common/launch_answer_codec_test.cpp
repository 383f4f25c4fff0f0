/*
 * Sends launch answers through the encoder and back, then gives the decoder malformed text, to pin
 * down which members survive and which records are refused.
 */
#include "shell/common/launch_answer_codec.hpp"

#include <gtest/gtest.h>

namespace brenvik_hub::shell_common {
namespace {

TEST(LaunchAnswerCodec, CarriesTheAnswerAndThePidOnlyWhenTheHubEnds)
{
    LaunchAnswer status;
    status.code = 3;
    status.out = "stopped\n";
    status.err = "a note\n";
    const auto plain = decode_launch_answer(encode_launch_answer(status, 4242));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->answer.code, 3);
    EXPECT_EQ(plain->answer.out, "stopped\n");
    EXPECT_EQ(plain->answer.err, "a note\n");
    EXPECT_FALSE(plain->answer.hub_ends);
    // 4242 was passed in, but it comes back as 0 because hub_ends is false.
    EXPECT_EQ(plain->pid, 0U);

    LaunchAnswer quit;
    quit.hub_ends = true;
    const auto ending = decode_launch_answer(encode_launch_answer(quit, 4242));
    ASSERT_TRUE(ending.has_value());
    EXPECT_TRUE(ending->answer.hub_ends);
    EXPECT_EQ(ending->pid, 4242U);
}

TEST(LaunchAnswerCodec, RefusesRecordsWithoutAnIntegerCodeAndReadsOddMembersAsAbsent)
{
    // "0" is a string and 1.5 has a fraction, so neither counts as an integer code.
    for (const char* text : {"", "ok", "[]", "{}", R"({"code":"0"})", R"({"code":1.5})"}) {
        EXPECT_FALSE(decode_launch_answer(text).has_value()) << text;
    }
    // The integer code alone makes this valid; 7 is no string, "yes" no boolean and -1 no pid.
    const auto odd = decode_launch_answer(R"({"code":0,"out":7,"ends":"yes","pid":-1})");
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->answer.out, "");
    EXPECT_FALSE(odd->answer.hub_ends);
    EXPECT_EQ(odd->pid, 0U);
}

} // namespace
} // namespace brenvik_hub::shell_common
