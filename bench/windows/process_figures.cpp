/*
 * Measures how much memory and how many handles, threads, GDI objects and USER objects a process
 * holds, and proves on a child process that those figures move when objects are made. figures_of
 * asks the ordinary Windows calls first, then under Wine replaces their answers from /proc, the
 * system handle list, the GDI handle table and a walk over the windows, naming the replacement
 * source in the result. describe_handles turns handle values, such as those figures_of collects
 * under Wine, into readable lines. For the proof, check_sources starts the program again, measures
 * it, signals it to run through the allocations in make_objects_when_told, and measures again. The
 * two processes keep in step through three named events: make, made and end, in that order.
 */
#include "process_figures.hpp"

#include <winternl.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace brenvik_bench {

namespace {

constexpr double mib = 1024.0 * 1024.0;

std::string read_all(const std::wstring& path)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::wstring folded(std::wstring text)
{
    std::ranges::transform(text, text.begin(), [](wchar_t c) { return c == L'/' ? L'\\' : std::towlower(c); });
    return text;
}

// Under Wine a Windows process is a Linux process whose command line Wine rewrites to the
// Windows one: the /proc entry whose words are the image's path and then the arguments.
std::wstring proc_folder_of(DWORD id, const std::wstring& image, const std::wstring& arguments)
{
    // Only a folder that was found is remembered; after a miss the next call searches again, so a
    // process whose entry was not there yet can still be found later.
    static std::map<DWORD, std::wstring> found;
    if (const auto known = found.find(id); known != found.end()) {
        return known->second;
    }
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return {};
    }
    const std::wstring wanted = folded(arguments.empty() ? image : image + L" " + arguments);
    std::wstring folder;
    do {
        const std::wstring name = entry.cFileName;
        // /proc also holds entries that are not processes; only names made wholly of digits are
        // process folders.
        if (name.empty() || !std::ranges::all_of(name, [](wchar_t c) { return std::iswdigit(c) != 0; })) {
            continue;
        }
        const std::string line = read_all(L"Z:\\proc\\" + name + L"\\cmdline");
        // The words in cmdline are separated and ended by NUL bytes. The trailing ones are cut
        // first, so that they do not become spaces and spoil the exact comparison: "a.exe", NUL,
        // "-x", NUL, NUL becomes "a.exe -x". With nothing but NULs, find_last_not_of gives npos,
        // npos + 1 wraps to 0, and the text is empty.
        std::string first = line.substr(0, line.find_last_not_of('\0') + 1);
        std::ranges::replace(first, '\0', ' ');
        // The first call only asks for the length. An empty or unconvertible command line gives 0,
        // which leaves command empty and the entry passed over.
        const int length = MultiByteToWideChar(CP_UTF8, 0, first.data(), static_cast<int>(first.size()), nullptr, 0);
        std::wstring command(static_cast<std::size_t>(std::max(length, 0)), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, first.data(), static_cast<int>(first.size()), command.data(), length);
        if (!command.empty() && folded(command) == wanted) {
            folder = L"Z:\\proc\\" + name;
            break;
        }
    } while (FindNextFileW(search, &entry) != FALSE);
    FindClose(search);
    if (!folder.empty()) {
        found[id] = folder;
    }
    return folder;
}

// The "Anonymous:" line of smaps_rollup, in kB; -1 when there is none.
double anonymous_mib(const std::wstring& folder)
{
    std::istringstream lines(read_all(folder + L"\\smaps_rollup"));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Anonymous:")) {
            // The kernel's figure is in kB and the result in MiB: 2048 kB gives 2.0.
            return std::stod(line.substr(10)) * 1024.0 / mib;
        }
    }
    return -1;
}

// Counts the handles process id has open and adds their values to the set, which is not cleared
// first. Any failure other than a short buffer gives 0 and leaves the set as it was.
unsigned long listed_handles(DWORD id, std::set<unsigned short>& values)
{
    std::vector<std::byte> buffer(1U << 20U);
    for (;;) {
        ULONG needed = 0;
        const NTSTATUS status = NtQuerySystemInformation(SystemHandleInformation, buffer.data(),
                                                         static_cast<ULONG>(buffer.size()), &needed);
        if (status == static_cast<NTSTATUS>(0xC0000004L)) { // STATUS_INFO_LENGTH_MISMATCH
            // The list covers the whole system and can grow between two calls, so the needed size
            // may already be out of date. Taking the larger of double the buffer and the needed
            // size plus 4096 makes each retry bigger than the last.
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096U));
            continue;
        }
        if (status < 0) {
            return 0;
        }
        break;
    }
    const auto* list = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(buffer.data());
    unsigned long count = 0;
    for (ULONG i = 0; i < list->Count; ++i) {
        if (list->Handle[i].OwnerPid == id) {
            ++count;
            values.insert(list->Handle[i].HandleValue);
        }
    }
    return count;
}

// Wine keeps each process's GDI objects in a table in its own memory, named by its PEB (as
// Windows once did): 0x10000 entries of 24 bytes, an entry in use when its type byte is set.
unsigned long gdi_table_objects(HANDLE process)
{
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0) {
        return 0;
    }
    constexpr std::size_t table_offset = 0xF8; // PEB.GdiSharedHandleTable on x64
    constexpr std::size_t entries = 0x10000;
    constexpr std::size_t entry_size = 24;
    constexpr std::size_t type_offset = 14;
    std::uintptr_t table = 0;
    // Two reads from the other process: first the table's address out of its PEB, then the table
    // itself, 0x10000 * 24 bytes or 1.5 MiB, in one copy. A null address or a failed read counts
    // as 0 objects.
    if (ReadProcessMemory(process, reinterpret_cast<const std::byte*>(basic.PebBaseAddress) + table_offset, &table,
                          sizeof table, nullptr) == FALSE ||
        table == 0) {
        return 0;
    }
    std::vector<unsigned char> copy(entries * entry_size);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address was read from the other process
    if (ReadProcessMemory(process, reinterpret_cast<const void*>(table), copy.data(), copy.size(), nullptr) == FALSE) {
        return 0;
    }
    unsigned long count = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        // The type byte of entry 2, for example, is at 2 * 24 + 14 = 62.
        count += copy[i * entry_size + type_offset] != 0 ? 1U : 0U;
    }
    return count;
}

// Carried through the window enumerations as their LPARAM: id is the process looked for, count the
// running total.
struct WindowCount {
    DWORD id = 0;
    unsigned long count = 0;
};

BOOL CALLBACK count_window(HWND window, LPARAM context)
{
    auto& windows = *reinterpret_cast<WindowCount*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == windows.id) {
        ++windows.count;
    }
    // TRUE keeps the enumeration going; FALSE would end it at this window.
    return TRUE;
}

BOOL CALLBACK count_with_children(HWND window, LPARAM context)
{
    count_window(window, context);
    // EnumChildWindows already descends into children of children, so no recursion is needed. Each
    // window is tested for its own owner, so a child belonging to another process than its parent
    // is still counted rightly.
    EnumChildWindows(window, &count_window, context);
    return TRUE;
}

// Its windows, top-level, children and message-only: the USER objects that can be counted from
// outside where GetGuiResources cannot (menus, icons and cursors are not among them).
unsigned long windows_of(DWORD id)
{
    WindowCount windows{id, 0};
    EnumWindows(&count_with_children, reinterpret_cast<LPARAM>(&windows));
    // EnumWindows does not report message-only windows. They are walked by asking for the one
    // after the last found, starting from null.
    for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
         window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
        count_with_children(window, reinterpret_cast<LPARAM>(&windows));
    }
    return windows.count;
}

bool under_wine()
{
    // Wine's ntdll exports this function and Windows' does not. The answer cannot change while the
    // program runs, so it is looked up once.
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

} // namespace

// The process handle must allow querying and, for the GDI table under Wine, reading its memory.
// The image and arguments serve only to find the /proc entry under Wine, so they must be those the
// process was started with.
ProcessFigures figures_of(HANDLE process, DWORD id, const std::wstring& image, const std::wstring& arguments)
{
    ProcessFigures figures;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory) != FALSE) {
        figures.working_set_mib = static_cast<double>(memory.WorkingSetSize) / mib;
        figures.private_mib = static_cast<double>(memory.PrivateUsage) / mib;
    }
    if (under_wine()) {
        // When no /proc entry matches, the Windows figure and its source name stay.
        if (const auto folder = proc_folder_of(id, image, arguments); !folder.empty()) {
            figures.private_mib = anonymous_mib(folder);
            figures.private_source = "anonymous pages (/proc)";
        }
    }
    DWORD handles = 0;
    GetProcessHandleCount(process, &handles);
    figures.handles = handles;
    if (under_wine()) {
        figures.handles = listed_handles(id, figures.handle_values);
        figures.handles_source = "system handle list";
    }
    // A thread snapshot covers the whole system whatever id is passed, so the loop has to pick out
    // the threads by their owner.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 thread{};
        // Thread32First fails unless the size is set beforehand.
        thread.dwSize = sizeof thread;
        for (BOOL more = Thread32First(snapshot, &thread); more != FALSE; more = Thread32Next(snapshot, &thread)) {
            figures.threads += thread.th32OwnerProcessID == id ? 1 : 0;
        }
        CloseHandle(snapshot);
    }
    figures.gdi = GetGuiResources(process, GR_GDIOBJECTS);
    if (under_wine()) {
        figures.gdi = gdi_table_objects(process);
        figures.gdi_source = "GDI handle table";
    }
    figures.user = GetGuiResources(process, GR_USEROBJECTS);
    if (under_wine()) {
        figures.user = windows_of(id);
        figures.user_source = "windows";
    }
    return figures;
}

// Gives one line per value. A handle means something only inside its own process, so each is
// duplicated into this one before it is asked for its type and path; the process handle must
// therefore allow duplication. A value that cannot be copied, perhaps closed since it was listed,
// still gets a line with the error.
std::string describe_handles(HANDLE process, const std::set<unsigned short>& values)
{
    std::string lines;
    for (const unsigned short value : values) {
        HANDLE copy = nullptr;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle value from the system's list
        if (DuplicateHandle(process, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)), GetCurrentProcess(),
                            &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) == FALSE) {
            lines +=
                "  handle " + std::to_string(value) + ": not copied (error " + std::to_string(GetLastError()) + ")\n";
            continue;
        }
        std::vector<std::byte> buffer(4096);
        std::string kind = "?";
        if (NtQueryObject(copy, ObjectTypeInformation, buffer.data(), static_cast<ULONG>(buffer.size()), nullptr) >=
            0) {
            const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer.data());
            // Length is in bytes, not characters: "File" has 8, which makes 4 wide characters.
            const std::wstring name(type->TypeName.Buffer, type->TypeName.Length / sizeof(wchar_t));
            kind.assign(name.begin(), name.end());
        }
        std::wstring path(1024, L'\0');
        // The call returns 0 for a handle without a file path, which empties the string, and the
        // line then shows the kind alone.
        path.resize(GetFinalPathNameByHandleW(copy, path.data(), static_cast<DWORD>(path.size()), 0));
        lines += "  handle " + std::to_string(value) + ": " + kind;
        if (!path.empty()) {
            lines += " " + std::string(path.begin(), path.end());
        }
        lines += "\n";
        CloseHandle(copy);
    }
    return lines;
}

namespace {

// Shared by the child that makes the objects and the parent that checks them. The printed text and
// the 15.5 MiB threshold in check_sources are written for a block of 16 MiB and have to change
// with it.
constexpr int made_count = 20;
constexpr std::size_t made_block = 16U << 20U;

// The child's process id is part of the name, so parent and child arrive at the same three names
// without passing anything, and checks running side by side do not meet.
std::wstring event_name(DWORD id, const wchar_t* what)
{
    return L"Local\\brenvik-soak-check-" + std::to_wstring(id) + L"-" + what;
}

} // namespace

// The child's side of check_sources. It returns 1 if an event cannot be made, the order to start
// does not come within 60 seconds, or the memory is refused. What it makes is left for the process
// exit to release.
int make_objects_when_told()
{
    const DWORD self = GetCurrentProcessId();
    const HANDLE make = CreateEventW(nullptr, TRUE, FALSE, event_name(self, L"make").c_str());
    const HANDLE made = CreateEventW(nullptr, TRUE, FALSE, event_name(self, L"made").c_str());
    // Manual reset matters here: the two threads and the main thread all wait for this event, and
    // an automatic one would release only one of them.
    const HANDLE end = CreateEventW(nullptr, TRUE, FALSE, event_name(self, L"end").c_str());
    if (make == nullptr || made == nullptr || end == nullptr || WaitForSingleObject(make, 60000) != WAIT_OBJECT_0) {
        return 1;
    }
    std::vector<HBRUSH> brushes;
    std::vector<HANDLE> events;
    std::vector<HWND> windows;
    for (int i = 0; i < made_count; ++i) {
        brushes.push_back(CreateSolidBrush(RGB(i, 0, 0)));
        events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        // Message-only windows never show on screen, and they are found by the second walk in
        // windows_of.
        windows.push_back(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr));
    }
    for (int i = 0; i < 2; ++i) {
        // Closing the handle does not end the thread. Both threads live until end is signalled, so
        // they are still there when the parent measures.
        CloseHandle(CreateThread(
            nullptr, 0, [](void* event) -> DWORD { return WaitForSingleObject(event, INFINITE); }, end, 0, nullptr));
    }
    // Committed and written page by page: memory the process really holds.
    auto* memory =
        static_cast<volatile char*>(VirtualAlloc(nullptr, made_block, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (memory == nullptr) {
        return 1;
    }
    // One write per 4096-byte page is enough to make it resident, and volatile keeps the compiler
    // from dropping the writes. Untouched pages would not show among the anonymous pages in /proc.
    for (std::size_t at = 0; at < made_block; at += 4096) {
        memory[at] = 1;
    }
    SetEvent(made);
    WaitForSingleObject(end, 60000);
    return 0;
}

// self_image run with child_argument must end up in make_objects_when_told, or the events never
// appear. The result is true only if all five figures moved as expected; a child that fails to
// start or answer gives false.
bool check_sources(const std::wstring& self_image, const std::wstring& child_argument)
{
    // The quotes keep a path with spaces in one piece. CreateProcessW may write into the command
    // line, so it needs a modifiable string.
    std::wstring command = L"\"" + self_image + L"\" " + child_argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (CreateProcessW(self_image.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &child) == FALSE) {
        std::printf("figures not checked: the check's child did not start (error %lu)\n", GetLastError());
        return false;
    }
    CloseHandle(child.hThread);
    const auto event = [&](const wchar_t* what) {
        HANDLE opened = nullptr;
        // The child creates its events some time after it starts, so opening is retried up to 3000
        // times, 10 ms apart: about 30 seconds for each event, then null.
        for (int i = 0; i < 3000 && opened == nullptr; ++i) {
            opened = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, event_name(child.dwProcessId, what).c_str());
            if (opened == nullptr) {
                Sleep(10);
            }
        }
        return opened;
    };
    const HANDLE make = event(L"make");
    const HANDLE made = event(L"made");
    const HANDLE end = event(L"end");
    bool seen = false;
    if (make != nullptr && made != nullptr && end != nullptr) {
        // Without the pause, memory and handles taken during start-up would count as part of the
        // change.
        Sleep(500); // its start-up done
        const ProcessFigures before = figures_of(child.hProcess, child.dwProcessId, self_image, child_argument);
        SetEvent(make);
        if (WaitForSingleObject(made, 60000) == WAIT_OBJECT_0) {
            const ProcessFigures after = figures_of(child.hProcess, child.dwProcessId, self_image, child_argument);
            const double memory_change = after.private_mib - before.private_mib;
            const long handle_change = static_cast<long>(after.handles) - static_cast<long>(before.handles);
            const long gdi_change = static_cast<long>(after.gdi) - static_cast<long>(before.gdi);
            const long user_change = static_cast<long>(after.user) - static_cast<long>(before.user);
            const int thread_change = after.threads - before.threads;
            std::printf("figures checked on a child: %d brushes, %d events, %d windows, 2 threads and 16 MiB made: "
                        "GDI %+ld, handles %+ld, USER %+ld, threads %+d, private %+.2f MiB\n",
                        made_count, made_count, made_count, gdi_change, handle_change, user_change, thread_change,
                        memory_change);
            // Each source sees at least what was made (the handles count the threads' own too).
            seen = gdi_change >= made_count && handle_change >= made_count && user_change >= made_count &&
                   thread_change == 2 && memory_change >= 15.5;
        }
        // Signalled even if made never came, so that the child does not sit out its own waiting
        // time.
        SetEvent(end);
    }
    for (const HANDLE handle : {make, made, end}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    // The child gets 10 seconds to leave by itself and is then ended, so that none stays behind
    // after the check.
    if (WaitForSingleObject(child.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 1);
    }
    CloseHandle(child.hProcess);
    return seen;
}

} // namespace brenvik_bench
