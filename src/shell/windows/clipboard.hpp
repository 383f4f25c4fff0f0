#pragma once

#include <windows.h>

#include <string_view>

namespace brenvik_hub::windows_shell {

// Puts UTF-8 text on the clipboard as Unicode text, owned by `owner` (a window of the hub: with
// no owner the system refuses the data). On the owner's thread.
[[nodiscard]] bool put_text_on_clipboard(HWND owner, std::string_view text);

} // namespace brenvik_hub::windows_shell
