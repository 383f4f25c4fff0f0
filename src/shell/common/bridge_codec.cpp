#include "shell/common/bridge_codec.hpp"

#include "core/texts/texts.hpp"

#include <utility>

namespace brenvik_hub::shell_common {

namespace {

// Ids count up from 1 in the page; anything a script's number cannot hold exactly is no id.
constexpr std::uint64_t largest_id = (std::uint64_t{1} << 53) - 1;

std::string dump(const Json& value)
{
    // Invalid UTF-8 in a message must not take the answer down with it.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

DecodedRequest decode_request(std::string_view text)
{
    if (text.size() > max_request_bytes) {
        return {};
    }
    const Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object()) {
        return {};
    }
    const auto id = parsed.find("id");
    if (id == parsed.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > largest_id) {
        return {};
    }
    DecodedRequest decoded{id->get<std::uint64_t>(), std::nullopt};
    const auto name = parsed.find("name");
    const auto arguments = parsed.find("args");
    // The dispatcher checks the arguments themselves, with messages that name them.
    if (name == parsed.end() || !name->is_string()) {
        return decoded;
    }
    decoded.request =
        PageRequest{*decoded.id, name->get<std::string>(), arguments == parsed.end() ? Json::object() : *arguments};
    return decoded;
}

std::string encode_answer(std::uint64_t id, std::optional<Reply> reply, std::string_view name)
{
    Json out = Json::object();
    out["id"] = id;
    if (!reply) {
        out["ok"] = false;
        out["error"] = "Unknown command: " + std::string(name);
    } else if (reply->has_value()) {
        out["ok"] = true;
        out["value"] = std::move(**reply);
    } else {
        out["ok"] = false;
        out["error"] = reply->error();
    }
    return dump(out);
}

std::string encode_event(std::string_view event, const Json& payload)
{
    Json out = Json::object();
    out["event"] = event;
    out["payload"] = payload;
    return dump(out);
}

std::optional<std::string> serve(const PageCallHandler& handler, std::string_view request)
{
    const DecodedRequest decoded = decode_request(request);
    if (!decoded.id) {
        return std::nullopt;
    }
    if (!decoded.request) {
        return encode_answer(*decoded.id, Reply(std::unexpected(texts::localize(unreadable_call))), {});
    }
    const PageRequest& call = *decoded.request;
    return encode_answer(call.id, handler ? handler(call.name, call.arguments) : std::nullopt, call.name);
}

} // namespace brenvik_hub::shell_common
