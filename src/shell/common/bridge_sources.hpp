#pragma once

#include <string_view>

namespace brenvik_hub::shell_common {

// The bridge's script texts, built into the executable from bridge.js and transport_*.js.
extern const std::string_view bridge_js;
extern const std::string_view transport_webkit_js;
extern const std::string_view transport_webview2_js;

} // namespace brenvik_hub::shell_common
