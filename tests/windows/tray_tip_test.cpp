// The tray icon's registration: named for screen readers, with no visible tooltip.

#include "shell/windows/tray_icon.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brenvik_hub::windows_shell {
namespace {

TEST(TrayIconRegistration, NamesTheProductInTheTipWithoutShowingIt)
{
    const NOTIFYICONDATAW data = TrayIcon::registration(nullptr, nullptr);
    EXPECT_EQ(data.cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_EQ(std::wstring(data.szTip), L"Corvane Stable");
    EXPECT_EQ(data.uFlags & NIF_TIP, static_cast<UINT>(NIF_TIP));
    // Under version 4 the standard tooltip appears only with NIF_SHOWTIP.
    EXPECT_EQ(data.uFlags & NIF_SHOWTIP, 0U);
    EXPECT_EQ(data.uFlags & (NIF_MESSAGE | NIF_ICON), static_cast<UINT>(NIF_MESSAGE | NIF_ICON));
    EXPECT_EQ(data.uCallbackMessage, TrayIcon::callback_message);
}

} // namespace
} // namespace brenvik_hub::windows_shell
