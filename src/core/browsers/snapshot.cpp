#include "core/browsers/snapshot.hpp"

#include "core/browsers/extension_folder.hpp"
#include "core/companion/answer.hpp"
#include "core/hub.hpp"
#include "core/setup_marker.hpp"

namespace brenvik_hub {

ExtensionConnection extension_connection(const std::optional<Json>& health)
{
    ExtensionConnection connection;
    if (!health || !health->is_object()) {
        return connection;
    }
    const auto extension = health->find("extension");
    if (extension == health->end() || !extension->is_object()) {
        return connection;
    }
    if (const auto connected = extension->find("connected"); connected != extension->end() && connected->is_boolean()) {
        connection.connected = connected->get<bool>();
    }
    if (const auto version = extension->find("version"); version != extension->end() && version->is_string()) {
        if (const auto& text = version->get_ref<const std::string&>(); !text.empty()) {
            connection.version = text;
        }
    }
    return connection;
}

SetupSnapshot setup_snapshot(Hub& hub)
{
    SetupSnapshot snapshot;
    snapshot.extension_path = extension_path(hub).value_or(std::string());
    // Another account's companion tells nothing about this user's browsers.
    snapshot.extension = extension_connection(probe_companion(hub.config().companion_port).health);
    const auto catalogue = browser_catalogue();
    snapshot.browsers.reserve(catalogue.size());
    for (const auto& entry : catalogue) {
        snapshot.browsers.push_back(browser_info(entry, hub.config().browser_search));
    }
    // The status makes its own probe: one snapshot asks the companion twice.
    snapshot.companion = companion_status(hub);
    snapshot.first_run = is_first_run(hub.shell());
    return snapshot;
}

Json to_json(const SetupSnapshot& snapshot)
{
    Json browsers = Json::array();
    for (const auto& info : snapshot.browsers) {
        browsers.push_back(to_json(info));
    }
    Json json = Json::object();
    json["browsers"] = std::move(browsers);
    json["extensionPath"] = snapshot.extension_path;
    json["extensionConnected"] = snapshot.extension.connected;
    json["extensionVersion"] = snapshot.extension.version ? Json(*snapshot.extension.version) : Json(nullptr);
    json["companion"] = to_json(snapshot.companion);
    json["firstRun"] = snapshot.first_run;
    return json;
}

} // namespace brenvik_hub
