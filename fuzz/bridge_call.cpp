// A page call's text, JSON or not, through the bridge's codec and the command dispatcher: the
// hub's real command table, name matching and argument checks, with every body replaced by one
// that touches nothing and echoes what it was given.

#include "check.hpp"
#include "core/dispatcher.hpp"
#include "core/hub.hpp"
#include "os/autostart.hpp"
#include "shell/common/bridge_codec.hpp"

#include <algorithm>
#include <memory>
#include <string>

namespace {

using brenvik_hub::ArgumentKind;
using brenvik_hub::Json;
using brenvik_hub::fuzz::require;

// The hub needs a facility; no body here reaches it.
class NoAutostart final : public brenvik_hub::os::AutostartFacility {
public:
    std::expected<void, std::string> enable() override { return std::unexpected("not here"); }
    std::expected<void, std::string> disable() override { return std::unexpected("not here"); }
    std::expected<bool, std::string> is_enabled() override { return false; }
    void remove_stale_entries() override {}
};

// The member order matters: the hub is built on autostart and the dispatcher on the hub, so each
// is constructed after what it uses and destroyed before it.
struct Bridge {
    NoAutostart autostart;
    brenvik_hub::Hub hub{autostart, brenvik_hub::HubConfig{}};
    std::unique_ptr<brenvik_hub::Dispatcher> dispatcher;

    Bridge()
    {
        // Only the bodies are replaced. Names and argument kinds stay those of the real table, so
        // the dispatcher's matching and checks are what the run exercises.
        auto commands = brenvik_hub::hub_commands();
        for (auto& command : commands) {
            // The name is copied into the closure, because the command list is moved into the
            // dispatcher afterwards.
            command.body = [name = command.name](brenvik_hub::Hub&, const brenvik_hub::CommandArguments& arguments) {
                return brenvik_hub::Reply(
                    Json{{"command", name}, {"enabled", arguments.enabled}, {"id", std::string(arguments.id)}});
            };
        }
        dispatcher = std::make_unique<brenvik_hub::Dispatcher>(hub, std::move(commands));
    }
};

// The arguments each command takes, as the command list names them.
ArgumentKind argument_kind(std::string_view name)
{
    if (name == "set_autostart") {
        return ArgumentKind::EnabledBoolean;
    }
    if (name == "open_browser_extensions" || name == "open_store_listing") {
        return ArgumentKind::IdString;
    }
    // expected_answer asks only about names it has found in command_names, so this is a known
    // command without arguments, not an unknown one.
    return ArgumentKind::None;
}

// The answer that the rules give for a readable call.
Json expected_answer(std::string_view name, const Json& arguments)
{
    // The name is judged before the arguments: an unknown command gets this message whatever
    // arguments came with it.
    if (std::ranges::find(brenvik_hub::command_names, name) == brenvik_hub::command_names.end()) {
        return {{"ok", false}, {"error", "Unknown command: " + std::string(name)}};
    }
    // Gives null when the arguments are not an object or lack the key. A member whose value is
    // JSON null is returned as present and then fails the type check of its case.
    const auto member = [&](const char* key) -> const Json* {
        if (!arguments.is_object() || !arguments.contains(key)) {
            return nullptr;
        }
        return &arguments.at(key);
    };
    // These defaults must match what the echoing body reports for arguments the command does not
    // take. A call of set_autostart with true expects enabled true and an empty id.
    Json echo{{"command", name}, {"enabled", false}, {"id", ""}};
    switch (argument_kind(name)) {
    case ArgumentKind::None:
        break;
    case ArgumentKind::EnabledBoolean: {
        const Json* enabled = member("enabled");
        // Nothing is converted: 1 or "true" in place of a boolean is expected to be refused.
        if (enabled == nullptr || !enabled->is_boolean()) {
            return {{"ok", false},
                    {"error", "invalid args `enabled` for command `" + std::string(name) + "`: expected a boolean"}};
        }
        echo["enabled"] = *enabled;
        break;
    }
    case ArgumentKind::IdString: {
        const Json* id = member("id");
        if (id == nullptr || !id->is_string()) {
            return {{"ok", false},
                    {"error", "invalid args `id` for command `" + std::string(name) + "`: expected a string"}};
        }
        echo["id"] = *id;
        break;
    }
    }
    return {{"ok", true}, {"value", echo}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built at the first input and kept for the later ones. The replaced bodies store nothing, so
    // one input's call leaves nothing behind in them for the next.
    static Bridge bridge;
    const std::string_view text = brenvik_hub::fuzz::as_text(data, size);
    const auto handler = [](std::string_view name, const Json& arguments) {
        return bridge.dispatcher->dispatch(name, arguments);
    };
    const auto answer = brenvik_hub::shell_common::serve(handler, text);
    // The text is decoded a second time, apart from serve, to learn which id and request the
    // answer has to match.
    const auto decoded = brenvik_hub::shell_common::decode_request(text);
    require(answer.has_value() == decoded.id.has_value(), "a call is answered exactly when it has an id");
    // After the check above both are present or both absent, so this leaves only for a call
    // without an id, which has no answer to examine.
    if (!answer || !decoded.id) {
        return 0;
    }

    // With exceptions off, a malformed answer parses to a discarded value, which is not an object,
    // so the next check reports it as a finding.
    const Json reply = Json::parse(*answer, nullptr, false);
    require(reply.is_object() && reply.contains("id") && reply.contains("ok"), "an answer is an object with id and ok");
    require(reply["id"] == *decoded.id, "the answer carries the call's id");
    // The id could be read but the rest of the call could not, so the handler's rules do not apply
    // and the answer has to be the fixed message.
    if (!decoded.request) {
        require(reply["ok"] == false && reply["error"] == brenvik_hub::shell_common::unreadable_call,
                "an unreadable call with an id is answered with its message");
        return 0;
    }
    const Json expected = expected_answer(decoded.request->name, decoded.request->arguments);
    // Members in the answer's own order: id first.
    Json ordered{{"id", *decoded.id}};
    // Puts ok and then value or error behind the id, as in {"id":1,"ok":false,"error":"..."}.
    for (const auto& item : expected.items()) {
        ordered[item.key()] = item.value();
    }
    require(reply == ordered, "the answer follows the name and argument rules");
    return 0;
}
