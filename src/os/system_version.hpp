#pragma once

#include <string>

namespace brenvik_hub::os {

// The operating system and its version as one line of text, for the hub's log and its
// diagnostics: "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-28-amd64 x86_64" or
// "Windows 10.0.22631"; a part that cannot be read is left out.
[[nodiscard]] std::string system_description();

} // namespace brenvik_hub::os
