// brenvik-hub.exe carries its version block, its manifest and its icon, and runs its checks.

#include "os/win32/handle.hpp"
#include "os/win32/text.hpp"
#include "support.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace brenvik_hub::testing {
namespace {

const std::filesystem::path hub_program = testing::built_file(BRENVIK_HUB_PROGRAM);

std::wstring version_string(const std::vector<std::byte>& block, const std::wstring& name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
    if (!::VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) {
        return L"<missing>";
    }
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(HubResources, VersionBlockNamesTheProduct)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(hub_program.c_str(), &ignored);
    ASSERT_GT(size, 0U) << hub_program.string();
    std::vector<std::byte> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(hub_program.c_str(), 0, size, block.data()));
    EXPECT_EQ(version_string(block, L"ProductName"), L"Corvane Stable");
    EXPECT_EQ(version_string(block, L"FileDescription"), L"Corvane Stable");
    EXPECT_EQ(version_string(block, L"CompanyName"), L"Corvane");
    EXPECT_EQ(version_string(block, L"FileVersion"), L"4.1.1");
    EXPECT_EQ(version_string(block, L"ProductVersion"), L"4.1.1");

    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", &fixed, &length));
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    EXPECT_EQ(info->dwFileVersionMS, (4U << 16U) | 1U);
    EXPECT_EQ(info->dwFileVersionLS, 1U << 16U);
    EXPECT_EQ(info->dwProductVersionMS, (4U << 16U) | 1U);
    EXPECT_EQ(info->dwProductVersionLS, 1U << 16U);
}

class HubModule : public ::testing::Test {
protected:
    HubModule()
        : m_module(::LoadLibraryExW(hub_program.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    HubModule(const HubModule&) = delete;
    HubModule& operator=(const HubModule&) = delete;
    ~HubModule() override
    {
        if (m_module != nullptr) {
            ::FreeLibrary(m_module);
        }
    }

    [[nodiscard]] std::string resource(const wchar_t* type, const wchar_t* name) const
    {
        const HRSRC found = ::FindResourceW(m_module, name, type);
        if (found == nullptr) {
            return {};
        }
        const HGLOBAL loaded = ::LoadResource(m_module, found);
        return std::string(static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(m_module, found));
    }

    HMODULE m_module;
};

TEST_F(HubModule, ManifestAsksForCommonControlsSixAsInvokerPerMonitor)
{
    ASSERT_NE(m_module, nullptr);
    const std::string manifest = resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
}

TEST_F(HubModule, IconHoldsEverySizeAt32Bits)
{
    ASSERT_NE(m_module, nullptr);
    // The icon group: a 6-byte header, then 14-byte entries (width, height, colours, reserved,
    // planes, bits per pixel, size, resource id).
    const std::string group = resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6U);
    const auto count = static_cast<std::size_t>(static_cast<unsigned char>(group[4]));
    ASSERT_EQ(group.size(), 6 + 14 * count);
    std::set<int> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* entry = reinterpret_cast<const unsigned char*>(group.data() + 6 + 14 * i);
        const int width = entry[0] == 0 ? 256 : entry[0];
        const int height = entry[1] == 0 ? 256 : entry[1];
        EXPECT_EQ(width, height);
        EXPECT_EQ(entry[6] | (entry[7] << 8), 32) << width;
        sizes.insert(width);
        const auto id = static_cast<WORD>(entry[12] | (entry[13] << 8));
        const std::string image = resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(id));
        EXPECT_FALSE(image.empty()) << width;
        // The system draws the icon at that size.
        const HICON icon = ::CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(image.data())),
                                                      static_cast<DWORD>(image.size()), TRUE, 0x00030000, width, height,
                                                      LR_DEFAULTCOLOR);
        EXPECT_NE(icon, nullptr) << width;
        if (icon != nullptr) {
            ::DestroyIcon(icon);
        }
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));
}

} // namespace
} // namespace brenvik_hub::testing
