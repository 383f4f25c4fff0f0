#include "core/toast.hpp"

#include "core/hub.hpp"
#include "core/identity.hpp"
#include "core/placement.hpp"

namespace brenvik_hub {

Json to_json(const ToastPayload& payload)
{
    Json json = Json::object();
    json["title"] = payload.title;
    json["body"] = payload.body;
    return json;
}

void present_toast(Hub& hub, const ToastPayload& payload)
{
    Shell& shell = hub.shell();
    const auto label = window_label::toast;
    if (!shell.window_exists(label)) {
        return;
    }
    AppState& state = hub.state();
    const std::uint64_t generation = state.toast_generation.fetch_add(1) + 1;

    if (auto content = state.toast_content.lock()) {
        **content = payload;
    }
    if (shell.toast_card_held_back()) {
        // Nothing shows and the page hears nothing; a card still up from before goes at its time.
        hub.toast_timer().arm(generation, hub.config().toast_display_time);
        return;
    }

    const auto primary = shell.primary_monitor();
    const auto size = shell.outer_size(label);
    if (primary && size) {
        shell.move_window(label, toast_position(*size, *primary));
    }
    // Neither showing nor a click on the card may activate it.
    shell.set_focusable(label, false);
    shell.emit("toast", to_json(payload));
    if (!shell.show_topmost_without_activating(label)) {
        shell.show_window(label);
    }
    hub.toast_timer().arm(generation, hub.config().toast_display_time);
}

void hide_toast(Shell& shell)
{
    const auto label = window_label::toast;
    if (!shell.window_exists(label)) {
        return;
    }
    if (!shell.native_hide(label)) {
        shell.hide_window(label);
    }
}

ToastPayload toast_payload(Hub& hub)
{
    if (auto content = hub.state().toast_content.lock()) {
        return **content;
    }
    return {};
}

} // namespace brenvik_hub
