#pragma once

#include "core/json.hpp"
#include "core/shell.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik_hub::shell_common {

// The answer to a call whose request cannot be read.
inline constexpr std::string_view unreadable_call = "The hub could not read that call.";

// A request larger than this is no page call of the hub's; it is not even parsed.
inline constexpr std::size_t max_request_bytes = std::size_t{1} << 20;

// A page call as the bridge sends it: {"id":N,"name":"…","args":{…}}.
struct PageRequest {
    std::uint64_t id = 0;
    std::string name;
    Json arguments;
};

// What a request text yields: nothing to answer (no usable id), an id whose request cannot be
// read (answered with an error), or a whole request.
struct DecodedRequest {
    std::optional<std::uint64_t> id;
    std::optional<PageRequest> request;
};

[[nodiscard]] DecodedRequest decode_request(std::string_view text);

// {"id":N,"ok":true,"value":…} or {"id":N,"ok":false,"error":"…"}; no reply means the handler
// declined the name. Takes the reply over: a snapshot's value moves into the answer uncopied.
[[nodiscard]] std::string encode_answer(std::uint64_t id, std::optional<Reply> reply, std::string_view name);
// {"event":"…","payload":…}
[[nodiscard]] std::string encode_event(std::string_view event, const Json& payload);

// Runs one request text through the handler: the answer text, or nothing when the request
// carries no id to answer.
[[nodiscard]] std::optional<std::string> serve(const PageCallHandler& handler, std::string_view request);

} // namespace brenvik_hub::shell_common
