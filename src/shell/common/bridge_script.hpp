#pragma once

#include <string>
#include <string_view>

namespace brenvik_hub::shell_common {

// How a back-end's pages reach the native side.
enum class Transport { WebKit, WebView2 };

// The script placed into every page before its own scripts: the one bridge, with the back-end's
// transport and the hub's texts (texts::Texts::page_json: {"lang","dir","messages"}) as its
// arguments.
[[nodiscard]] std::string bridge_script(Transport transport, std::string_view texts_json);

} // namespace brenvik_hub::shell_common
