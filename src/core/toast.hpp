#pragma once

#include "core/toast_payload.hpp"

#include <string_view>

namespace brenvik_hub {

class Hub;
class Shell;

// In English; a toast shows them in the hub's language (balloon.download.* of the texts).
inline constexpr std::string_view download_toast_title = "Download started";
inline constexpr std::string_view download_toast_body = "The browser download starts on its own.";

// Shows the toast at the bottom-right corner of the primary monitor without taking the focus
// and arms the hide timer. Called from the download-start watcher's thread.
void present_toast(Hub& hub, const ToastPayload& payload);

// Hides the toast through its native window, falling back to the shell's hide.
void hide_toast(Shell& shell);

// The payload of the last toast (empty texts before the first, or when its lock is broken).
[[nodiscard]] ToastPayload toast_payload(Hub& hub);

} // namespace brenvik_hub
