#pragma once

// What another process holds, read from outside: memory, handles, threads, GDI and USER objects.
// Windows answers each through its own calls. Wine answers some of them with nought (the private
// bytes, the handle count, GetGuiResources), so where a call reads nought the figure is taken the
// way Wine keeps it instead, and its source says so: the process's anonymous pages from Linux's
// /proc, its handles from the system's handle list, its GDI objects from the GDI handle table in
// its own memory, and its windows for the USER objects.

#include <windows.h>

#include <string>

namespace brenvik_bench {

struct ProcessFigures {
    double working_set_mib = 0;
    double private_mib = 0;
    const char* private_source = "private bytes";
    unsigned long handles = 0;
    const char* handles_source = "handle count";
    int threads = 0;
    unsigned long gdi = 0;
    const char* gdi_source = "GetGuiResources";
    unsigned long user = 0;
    const char* user_source = "GetGuiResources";
};

// `image` is the path the process was started from (under Wine, to find it in /proc).
[[nodiscard]] ProcessFigures figures_of(HANDLE process, DWORD id, const std::wstring& image);

} // namespace brenvik_bench
