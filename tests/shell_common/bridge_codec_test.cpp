// The bridge's request/answer codec, as both shells use it: what a page's request text yields,
// including the texts a hostile or broken page may send, and the pages' origin rules.

#include "shell/common/bridge_codec.hpp"
#include "shell/common/page_content.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brenvik_hub::shell_common {
namespace {

PageCallHandler echo_handler()
{
    return [](std::string_view name, const Json& arguments) -> std::optional<Reply> {
        if (name == "echo") {
            return Reply(arguments);
        }
        if (name == "fails") {
            return Reply(std::unexpected(std::string("The companion bundle is missing. Reinstall the hub.")));
        }
        if (name == "nothing") {
            return Reply(Json(nullptr));
        }
        return std::nullopt;
    };
}

struct ServeCase {
    std::string request;
    std::optional<std::string> answer; // nothing: no id to answer
};

class BridgeServe : public ::testing::TestWithParam<ServeCase> {};

TEST_P(BridgeServe, AnswersByIdOrNotAtAll)
{
    EXPECT_EQ(serve(echo_handler(), GetParam().request), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BridgeServe,
    ::testing::Values(
        ServeCase{R"({"id":1,"name":"echo","args":{"enabled":true}})",
                  R"({"id":1,"ok":true,"value":{"enabled":true}})"},
        ServeCase{R"({"id":2,"name":"nothing","args":{}})", R"({"id":2,"ok":true,"value":null})"},
        ServeCase{R"({"id":3,"name":"fails","args":{}})",
                  R"({"id":3,"ok":false,"error":"The companion bundle is missing. Reinstall the hub."})"},
        ServeCase{R"({"id":4,"name":"Quit_App","args":{}})",
                  R"({"id":4,"ok":false,"error":"Unknown command: Quit_App"})"},
        ServeCase{R"({"id":5,"name":"echo"})", R"({"id":5,"ok":true,"value":{}})"},
        ServeCase{R"({"id":6,"args":{}})", R"({"id":6,"ok":false,"error":"The hub could not read that call."})"},
        ServeCase{R"({"id":7,"name":42})", R"({"id":7,"ok":false,"error":"The hub could not read that call."})"},
        ServeCase{R"({"id":9007199254740991,"name":"nothing"})", R"({"id":9007199254740991,"ok":true,"value":null})"},
        // Without an id that a page's number can hold exactly, nothing can be answered.
        ServeCase{R"(not json)", std::nullopt}, ServeCase{R"({"name":"echo","args":{}})", std::nullopt},
        ServeCase{R"({"id":"1","name":"echo"})", std::nullopt}, ServeCase{R"({"id":-1,"name":"echo"})", std::nullopt},
        ServeCase{R"({"id":1.5,"name":"echo"})", std::nullopt},
        ServeCase{R"({"id":9007199254740992,"name":"echo"})", std::nullopt}, ServeCase{R"([1,"echo"])", std::nullopt},
        ServeCase{"", std::nullopt}));

TEST(BridgeServe, LeavesAnOversizedRequestUnreadAndReplacesInvalidUtf8)
{
    const std::string huge = R"({"id":1,"name":"echo","args":{"x":")" + std::string(3U << 20U, 'a') + R"("}})";
    EXPECT_EQ(serve(echo_handler(), huge), std::nullopt);

    const auto text = encode_answer(8, Reply(std::unexpected(std::string("bad \xff byte"))), "x");
    EXPECT_EQ(text, "{\"id\":8,\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
    EXPECT_EQ(encode_event("toast", Json{{"title", "Download started"}}),
              R"({"event":"toast","payload":{"title":"Download started"}})");
}

struct KeyCase {
    const char* uri;
    std::optional<std::string> key;
};

class ContentKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ContentKey, IsThePathOfTheOwnOriginAndNothingElse)
{
    EXPECT_EQ(content_key(GetParam().uri, "https://corvane.localhost"), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Uris, ContentKey,
                         ::testing::Values(KeyCase{"https://corvane.localhost/setup.html", "/setup.html"},
                                           KeyCase{"https://corvane.localhost/logos/edge.svg", "/logos/edge.svg"},
                                           KeyCase{"https://corvane.localhost/setup.html?x=1", std::nullopt},
                                           KeyCase{"https://corvane.localhost/setup.html#top", std::nullopt},
                                           // Looked up as they stand: none of these is a key of the table.
                                           KeyCase{"https://corvane.localhost/../setup.html", "/../setup.html"},
                                           KeyCase{"https://corvane.localhost/%2Fsetup.html", "/%2Fsetup.html"},
                                           KeyCase{"https://corvane.localhost/\\setup.html", "/\\setup.html"},
                                           KeyCase{"https://corvane.localhost", std::nullopt},
                                           KeyCase{"https://corvane.localhost.evil/setup.html", std::nullopt},
                                           KeyCase{"https://corvane.localhostx/setup.html", std::nullopt},
                                           KeyCase{"http://corvane.localhost/setup.html", std::nullopt},
                                           KeyCase{"", std::nullopt}));

} // namespace
} // namespace brenvik_hub::shell_common
