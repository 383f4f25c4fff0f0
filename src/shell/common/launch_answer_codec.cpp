#include "shell/common/launch_answer_codec.hpp"

#include "core/json.hpp"

namespace brenvik_hub::shell_common {

std::string encode_launch_answer(const LaunchAnswer& answer, std::uint32_t own_pid)
{
    Json record = {{"code", answer.code}, {"out", answer.out}, {"err", answer.err}, {"ends", answer.hub_ends}};
    if (answer.hub_ends) {
        record["pid"] = own_pid;
    }
    return record.dump();
}

std::optional<ReceivedAnswer> decode_launch_answer(std::string_view text)
{
    const Json record = Json::parse(text, nullptr, false);
    if (!record.is_object() || !record.contains("code") || !record["code"].is_number_integer()) {
        return std::nullopt;
    }
    const auto text_member = [&](const char* key) {
        const auto found = record.find(key);
        return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    ReceivedAnswer received;
    received.answer.code = record["code"].get<int>();
    received.answer.out = text_member("out");
    received.answer.err = text_member("err");
    const auto ends = record.find("ends");
    received.answer.hub_ends = ends != record.end() && ends->is_boolean() && ends->get<bool>();
    const auto pid = record.find("pid");
    if (received.answer.hub_ends && pid != record.end() && pid->is_number_unsigned()) {
        received.pid = pid->get<std::uint32_t>();
    }
    return received;
}

} // namespace brenvik_hub::shell_common
