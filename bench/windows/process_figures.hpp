#pragma once

// What another process holds, read from outside: memory, handles, threads, GDI and USER objects.
// Windows answers each through its own calls. Wine answers some of them with nought (the private
// bytes, the handle count, GetGuiResources), so under Wine those are taken the way Wine keeps
// them instead, and each figure's source says so: the process's anonymous pages from Linux's
// /proc, its handles from the system's handle list, its GDI objects from the GDI handle table in
// its own memory, and its windows for the USER objects.

#include <windows.h>

#include <set>
#include <string>

namespace brenvik_bench {

struct ProcessFigures {
    double working_set_mib = 0;
    double private_mib = 0;
    const char* private_source = "private bytes";
    unsigned long handles = 0;
    const char* handles_source = "handle count";
    std::set<unsigned short> handle_values; // from the system's handle list, under Wine
    int threads = 0;
    unsigned long gdi = 0;
    const char* gdi_source = "GetGuiResources";
    unsigned long user = 0;
    const char* user_source = "GetGuiResources";
};

// `image` is the path the process was started from and `arguments` the words after it (under
// Wine, to find it in /proc).
[[nodiscard]] ProcessFigures figures_of(HANDLE process, DWORD id, const std::wstring& image,
                                        const std::wstring& arguments);

// Checks the sources on a process of known make: starts `self_image` with `child_argument`,
// which is to call make_objects_when_told, reads it before and after it made GDI objects,
// handles, windows, threads and memory, prints what was seen, and false if a source missed any.
[[nodiscard]] bool check_sources(const std::wstring& self_image, const std::wstring& child_argument);
// What each of `values` in `process` is: its kind, and a file's path, one line a handle.
[[nodiscard]] std::string describe_handles(HANDLE process, const std::set<unsigned short>& values);

// The child's side: waits to be told, makes them, holds them until told to end. Its exit code.
int make_objects_when_told();

} // namespace brenvik_bench
