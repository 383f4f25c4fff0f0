#pragma once

#include <string>

namespace brenvik_hub::shell_common {

// How a back-end's pages reach the native side.
enum class Transport { WebKit, WebView2 };

// The script placed into every page before its own scripts: the one bridge, with the back-end's
// transport as its argument.
[[nodiscard]] std::string bridge_script(Transport transport);

} // namespace brenvik_hub::shell_common
