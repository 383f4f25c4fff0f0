// The health probe's answer rules over any bytes, and the status that a probe result gives.

#include "check.hpp"
#include "core/app_state.hpp"
#include "core/companion/probe.hpp"
#include "core/companion/status.hpp"
#include "core/companion/utf8.hpp"

#include <string>

namespace {

using brenvik_hub::fuzz::require;

constexpr std::string_view launch_error = "Could not start the companion: no such file (os error 2)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte sets the facts beside the answer: whether the hub's own process is alive
    // and whether a start-up launch error is recorded. The rest is the answer as received.
    const bool own_alive = (data[0] & 1U) != 0;
    const bool launch_failed = (data[0] & 2U) != 0;
    const std::string_view answer = brenvik_hub::fuzz::as_text(data + 1, size - 1);

    const auto body = brenvik_hub::parse_health_answer(answer);
    if (body) {
        require(answer.starts_with("HTTP/1.1 200") || answer.starts_with("HTTP/1.0 200"), "an answer is a 200");
        require(answer.find("\r\n\r\n") != std::string_view::npos, "an answer has an end of headers");
        require(brenvik_hub::is_valid_utf8(answer), "an answer is UTF-8");
        require(!body->is_discarded(), "an answer is a JSON value");
        // What the pages receive of it must serialise and read back unchanged.
        const auto again = brenvik_hub::Json::parse(body->dump(), nullptr, false);
        require(again == *body, "the body reads back as itself");
    }

    brenvik_hub::AppState state;
    if (launch_failed) {
        auto error = state.companion_error.lock();
        require(error.has_value(), "a fresh lock is whole");
        if (error) {
            **error = std::string(launch_error);
        }
    }
    const auto status = brenvik_hub::build_status({body, std::nullopt}, own_alive, state);
    using brenvik_hub::CompanionState;
    const CompanionState expected = own_alive       ? (body ? CompanionState::Running : CompanionState::Starting)
                                    : body          ? CompanionState::External
                                    : launch_failed ? CompanionState::Error
                                                    : CompanionState::Stopped;
    require(status.state == expected, "the state follows the table");
    require(status.error.has_value() == (expected == CompanionState::Error), "only the error state has a message");
    const bool read_body = body && body->is_object();
    if (!read_body) {
        require(!status.version && !status.ytdlp && !status.ffmpeg, "no body, no body-derived keys");
    } else {
        const auto member_is = [&](const char* key, auto test) {
            const auto found = body->find(key);
            return found != body->end() && test(*found);
        };
        require(status.version.has_value() == member_is("version", [](const auto& v) { return v.is_string(); }),
                "version is read only as a string");
        require(status.ytdlp.has_value() == member_is("ytdlp", [](const auto& v) { return v.is_string(); }),
                "ytdlp is read only as a string");
        require(status.ffmpeg.has_value() == member_is("ffmpeg", [](const auto& v) { return v.is_boolean(); }),
                "ffmpeg is read only as a boolean");
    }

    // All five keys, always, in their order; the text must serialise for the pages.
    const auto json = brenvik_hub::to_json(status);
    std::string keys;
    for (const auto& item : json.items()) {
        keys += item.key() + ",";
    }
    require(keys == "state,version,ytdlp,ffmpeg,error,", "five keys in their order");
    (void)json.dump();
    return 0;
}
