/*
 * Copies the text into a global memory block and hands that block to the clipboard, freeing it on
 * each path where the system has not taken it.
 */
#include "shell/windows/clipboard.hpp"

#include "os/win32/text.hpp"

#include <cstring>

namespace brenvik_hub::windows_shell {

bool put_text_on_clipboard(HWND owner, std::string_view text)
{
    const std::wstring wide = os::win32::to_wide(text);
    // The terminating zero is counted in: "abc" takes (3 + 1) * 2 = 8 bytes.
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) {
        return false;
    }
    if (void* target = GlobalLock(memory); target != nullptr) {
        std::memcpy(target, wide.c_str(), bytes);
        GlobalUnlock(memory);
    } else {
        GlobalFree(memory);
        return false;
    }
    if (OpenClipboard(owner) == FALSE) {
        GlobalFree(memory);
        return false;
    }
    // Besides dropping the old contents, this makes the window passed to OpenClipboard the
    // clipboard's owner.
    EmptyClipboard();
    // Once set, the memory belongs to the system.
    const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!set) {
        GlobalFree(memory);
    }
    return set;
}

} // namespace brenvik_hub::windows_shell
