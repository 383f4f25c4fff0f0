#pragma once

#include <string>
#include <vector>

namespace brenvik_hub::windows_shell {

// The user's display languages in Windows' order of preference ("de-DE", "en-US"), as
// GetUserPreferredUILanguages names them; empty when the system does not say.
[[nodiscard]] std::vector<std::string> user_ui_languages();

} // namespace brenvik_hub::windows_shell
