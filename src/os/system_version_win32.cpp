#include "os/system_version.hpp"

#include <windows.h>

namespace brenvik_hub::os {

std::string system_description()
{
    // GetVersionEx answers what the manifest claims to support; ntdll's RtlGetVersion tells the
    // real version. It is exported but declared only in the driver kit's headers.
    using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto address = ntdll != nullptr ? ::GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    if (address == nullptr) {
        return "Windows";
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress gives a generic pointer
    const auto get_version = reinterpret_cast<GetVersionFunction>(reinterpret_cast<void*>(address));
    if (get_version(&version) != 0) {
        return "Windows";
    }
    return "Windows " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
           std::to_string(version.dwBuildNumber);
}

} // namespace brenvik_hub::os
