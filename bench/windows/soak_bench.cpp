// A month of use in minutes, under Wine (or Windows) beside the WebView2 runtime's test double:
// brenvik-hub.exe, started at log-on with setup done, is driven from this process the ways a user
// and the system drive it, and its memory, handles, threads and GDI/USER objects are read after a
// warm-up and at the end, with the time per popup opening. Run by bench/soak_bench_wine.sh:
//   windows_soak_bench.exe <folder with brenvik-hub.exe, WebView2Loader.dll, companion\> [scale]
//
// What drives it:
//   * popup openings: the tray icon's callback message for a released left click, then the popup
//     page's status call through the bridge (the double delivers the page's message), closed by
//     a second click and now and then by the page's own hide command;
//   * setup snapshots: the setup page's own command, kept a few hundred ahead of the answers;
//   * toasts: download-start lines appended to companion.log;
//   * companion stops and starts: the popup page's commands, and the companion's process killed
//     and started again from the page;
//   * Explorer restarting: TaskbarCreated sent to the tray window;
//   * web-process failures the double can raise: a page's renderer, and now and then the browser.
// The double runs no page scripts: the pages' commands are the messages a page would post, sent
// to the double's message window in the hub (WM_COPYDATA), and the answers are counted there.
// A step that does not go as asked (a companion that does not stop or start, a page that does
// not come back) is printed as a note and counted; a popup that does not open or close ends the
// run. SOAK_PROGRESS=1 prints the counts and the figures every 500 openings to standard error.

#include "core/json.hpp"
#include "os/process_wait.hpp"
#include "process_figures.hpp"
#include "shell/windows/folders.hpp"
#include "shell/windows/tray_icon.hpp"
#include "windows/webview2_double/double_control.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace brenvik_hub;
using brenvik_bench::ProcessFigures;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const wchar_t* window_class = L"CorvaneStableWindow";
constexpr const wchar_t* page_origin = L"https://corvane.localhost/";
// COREWEBVIEW2_PROCESS_FAILED_KIND
constexpr int browser_exited = 0;
constexpr int render_exited = 1;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        Sleep(2);
    }
    return true;
}

std::string read_all(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The hub beside the double, with the double's event log.
class Hub {
public:
    Hub(const std::filesystem::path& folder, std::filesystem::path log) : m_folder(folder), m_log(std::move(log))
    {
        std::filesystem::remove(m_log);
        SetEnvironmentVariableW(L"BRENVIK_WEBVIEW2_DOUBLE_LOG", m_log.c_str());
        SetEnvironmentVariableW(L"BRENVIK_WEBVIEW2_DOUBLE_FORGET_POSTED", L"1");
        std::wstring command = L"\"" + image().wstring() + L"\" --hidden";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &m_process) == FALSE) {
            std::fprintf(stderr, "cannot start the hub (error %lu)\n", GetLastError());
            std::exit(1);
        }
        CloseHandle(m_process.hThread);
    }
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;
    ~Hub()
    {
        if (m_tray != nullptr) {
            PostMessageW(m_tray, WM_CLOSE, 0, 0);
        }
        if (WaitForSingleObject(m_process.hProcess, 20000) != WAIT_OBJECT_0) {
            TerminateProcess(m_process.hProcess, 1);
        }
        CloseHandle(m_process.hProcess);
    }

    bool ready()
    {
        const bool found = eventually(
            [&] {
                m_tray = FindWindowW(windows_shell::TrayIcon::window_class, L"");
                m_popup = FindWindowW(window_class, L"Corvane");
                m_double = double_window();
                return m_tray != nullptr && m_popup != nullptr && m_double != nullptr;
            },
            30s);
        return found && find_views(30s);
    }

    // The newest view of each page, from the documents the double loaded; false if any page's is
    // missing within the limit. The pages in `fresh` must have loaded a document again after the
    // log's first `from` bytes (a view the hub reloads or makes anew after a failure).
    bool find_views(std::chrono::milliseconds limit, const std::vector<std::string>& fresh = {}, std::size_t from = 0)
    {
        return eventually(
            [&] {
                std::map<std::string, int> views;
                std::map<std::string, bool> loaded_again;
                const std::string log = read_all(m_log);
                std::istringstream lines(log);
                std::size_t offset = 0;
                for (std::string line; std::getline(lines, line); offset += line.size() + 1) {
                    const Json record = Json::parse(line, nullptr, false);
                    if (record.is_object() && record.value("event", "") == "document" &&
                        record.value("status", 0) == 200) {
                        views[record["uri"].get<std::string>()] = record["view"].get<int>();
                        loaded_again[record["uri"].get<std::string>()] = offset >= from;
                    }
                }
                for (const std::string& page : fresh) {
                    if (!loaded_again[std::string("https://corvane.localhost/") + page + ".html"]) {
                        return false;
                    }
                }
                for (const char* page : {"setup", "tray-menu", "toast"}) {
                    const auto found = views.find(std::string("https://corvane.localhost/") + page + ".html");
                    if (found == views.end() || posted_count(found->second) < 0) {
                        return false;
                    }
                    m_views[page] = found->second;
                }
                return true;
            },
            limit);
    }

    [[nodiscard]] std::size_t log_size() const { return read_all(m_log).size(); }

    [[nodiscard]] int view(const std::string& page) const { return m_views.at(page); }
    [[nodiscard]] HWND tray() const { return m_tray; }
    [[nodiscard]] HWND popup() const { return m_popup; }
    [[nodiscard]] HANDLE process() const { return m_process.hProcess; }
    [[nodiscard]] DWORD id() const { return m_process.dwProcessId; }
    [[nodiscard]] std::filesystem::path image() const { return m_folder / L"brenvik-hub.exe"; }
    [[nodiscard]] bool running() const { return WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT; }

    // A page's own command through the bridge (pages post their calls as strings); the answer arrives later, counted by
    // the double.
    bool invoke(const std::string& page, long long id, const std::wstring& name)
    {
        const std::wstring message = L"{\"id\":" + std::to_wstring(id) + L",\"name\":\"" + name + L"\"}";
        const std::wstring source = std::wstring(page_origin) + std::wstring(page.begin(), page.end()) + L".html";
        return call(outside_post, std::to_wstring(view(page)) + L"\t1\t" + source + L"\t" + message) == 0;
    }
    long long posted_count(int view) { return call(outside_posted_count, std::to_wstring(view)); }
    long long posted_count(const std::string& page) { return posted_count(view(page)); }
    void fail(const std::string& page, int kind)
    {
        call(outside_process_failed, std::to_wstring(view(page)) + L"\t" + std::to_wstring(kind));
    }

    void click() const
    {
        SendMessageW(m_tray, windows_shell::TrayIcon::callback_message, MAKEWPARAM(1200, 790),
                     MAKELPARAM(WM_LBUTTONUP, 1));
    }
    [[nodiscard]] bool popup_shown() const { return IsWindowVisible(m_popup) != FALSE; }

private:
    HWND double_window() const
    {
        for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, brenvik_double_work_window, nullptr); window != nullptr;
             window = FindWindowExW(HWND_MESSAGE, window, brenvik_double_work_window, nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == m_process.dwProcessId) {
                return window;
            }
        }
        return nullptr;
    }

    long long call(ULONG_PTR kind, const std::wstring& fields)
    {
        COPYDATASTRUCT data{};
        data.dwData = kind;
        data.cbData = static_cast<DWORD>(fields.size() * sizeof(wchar_t));
        data.lpData = const_cast<wchar_t*>(fields.data());
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(m_double, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 30000,
                                &answer) == 0) {
            return -2;
        }
        return static_cast<long long>(static_cast<LONG_PTR>(answer));
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_log;
    PROCESS_INFORMATION m_process{};
    HWND m_tray = nullptr;
    HWND m_popup = nullptr;
    HWND m_double = nullptr;
    std::map<std::string, int> m_views;
};

// The companion the hub runs: the test child standing in for it records its id when it starts.
class Companion {
public:
    explicit Companion(std::filesystem::path record) : m_record(std::move(record)) {}

    // The id of the newest companion started, 0 for none yet.
    [[nodiscard]] DWORD newest() const
    {
        std::istringstream lines(read_all(m_record));
        DWORD last = 0;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                last = static_cast<DWORD>(std::stoul(line));
            }
        }
        return last;
    }
    [[nodiscard]] static bool running(DWORD id)
    {
        return !brenvik_hub::os::wait_for_process_end(id, std::chrono::milliseconds(0));
    }
    static void kill(DWORD id)
    {
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
    }

private:
    std::filesystem::path m_record;
};

struct Counts {
    int openings = 0;
    int snapshots = 0;
    int toasts = 0;
    int companion_cycles = 0;
    int taskbar_restarts = 0;
    int page_failures = 0;
};

// What did not go as asked, counted; the first few of each kind are printed as they come.
struct Notes {
    int companion_not_stopped = 0;
    int companion_not_started = 0;
    int companion_cycles_left = 0;
    int pages_not_back = 0;
    int commands_undelivered = 0;

    [[nodiscard]] int total() const
    {
        return companion_not_stopped + companion_not_started + companion_cycles_left + pages_not_back +
               commands_undelivered;
    }
};

void note(int& count, const char* what)
{
    if (++count <= 5) {
        std::fprintf(stderr, "note: %s%s\n", what, count == 5 ? " (no more of these printed)" : "");
    }
}

bool progress_wanted()
{
    static const bool wanted = std::getenv("SOAK_PROGRESS") != nullptr;
    return wanted;
}

class Soak {
public:
    Soak(Hub& hub, Companion& companion, std::filesystem::path log)
        : m_hub(hub), m_companion(companion), m_log(std::move(log))
    {
    }

    // One round of everything, in the proportions of a month; false when the hub stopped answering.
    bool run(const Counts& target, bool with_failures)
    {
        Counts done;
        const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
        auto last_failure = Clock::now();
        while (done.openings < target.openings) {
            if (!m_hub.running()) {
                std::fprintf(stderr, "the hub ended at opening %d\n", done.openings);
                return false;
            }
            // Snapshots: kept a few hundred ahead of their answers, as a page awaiting each would.
            const int due = (done.openings + 1) * target.snapshots / target.openings;
            while (done.snapshots < due) {
                command("setup", L"setup_snapshot");
                ++done.snapshots;
                ++m_snapshots_sent;
            }
            if (m_snapshots_sent > 300 + m_hub.posted_count("setup") - m_setup_base &&
                !eventually([&] { return m_snapshots_sent <= 100 + m_hub.posted_count("setup") - m_setup_base; },
                            30s)) {
                std::fprintf(stderr, "the setup page's snapshots went unanswered (%lld sent, %lld posted)\n",
                             m_snapshots_sent, m_hub.posted_count("setup") - m_setup_base);
                return false;
            }
            // Every tenth popup is closed by its page's own command, the others by a second click.
            if (!open_and_close(done.openings % 10 == 9)) {
                std::fprintf(stderr, "at opening %d\n", done.openings);
                return false;
            }
            ++done.openings;
            if (progress_wanted() && done.openings % 500 == 0) {
                std::fprintf(stderr,
                             "%d openings, %d snapshots, %d toast lines, %d companion cycles, %d taskbar "
                             "restarts, %d web process failures, %d notes\n",
                             done.openings, done.snapshots, done.toasts, done.companion_cycles, done.taskbar_restarts,
                             done.page_failures, m_notes.total());
                const ProcessFigures now =
                    brenvik_bench::figures_of(m_hub.process(), m_hub.id(), m_hub.image().wstring(), L"--hidden");
                std::fprintf(stderr,
                             "  working set %.2f MiB, private %.2f MiB, handles %lu, threads %d, GDI %lu, USER %lu\n",
                             now.working_set_mib, now.private_mib, now.handles, now.threads, now.gdi, now.user);
            }
            if (done.toasts < done.openings * target.toasts / target.openings) {
                append_download_lines(3);
                done.toasts += 3;
            }
            if (done.companion_cycles < done.openings * target.companion_cycles / target.openings) {
                cycle_companion(done.companion_cycles);
                ++done.companion_cycles;
            }
            if (done.taskbar_restarts < done.openings * target.taskbar_restarts / target.openings) {
                SendMessageW(m_hub.tray(), taskbar_created, 0, 0);
                ++done.taskbar_restarts;
            }
            // The engine mends at most three failures a minute at once; more would have it pause.
            if (with_failures && done.page_failures < done.openings * target.page_failures / target.openings &&
                Clock::now() - last_failure > 21s) {
                fail_a_page(done.page_failures);
                ++done.page_failures;
                last_failure = Clock::now();
            }
        }
        m_done.openings += done.openings;
        m_done.snapshots += done.snapshots;
        m_done.toasts += done.toasts;
        m_done.companion_cycles += done.companion_cycles;
        m_done.taskbar_restarts += done.taskbar_restarts;
        m_done.page_failures += done.page_failures;
        return true;
    }

    // Popup openings with nothing else going on: milliseconds from the click to the window shown.
    std::vector<double> timed_openings(int count)
    {
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            m_hub.click();
            if (!eventually([&] { return m_hub.popup_shown(); }, 5s)) {
                std::fprintf(stderr, "the popup did not open in the timed block\n");
                break;
            }
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            m_hub.click();
            if (!eventually([&] { return !m_hub.popup_shown(); }, 5s)) {
                std::fprintf(stderr, "the popup stayed open in the timed block\n");
                break;
            }
        }
        return times;
    }

    [[nodiscard]] const Counts& done() const { return m_done; }
    [[nodiscard]] const Notes& notes() const { return m_notes; }
    [[nodiscard]] int companion_cycles_followed() const { return m_companion_followed; }
    void rebase()
    {
        m_setup_base = m_hub.posted_count("setup"), m_snapshots_sent = 0;
        for (const char* page : {"setup", "tray-menu", "toast"}) {
            m_posted_base[page] = m_hub.posted_count(page);
        }
    }

    // The messages the hub posted to each page so far (answers and events), across the views a
    // failure replaced.
    [[nodiscard]] std::map<std::string, long long> posted()
    {
        auto total = m_posted_before;
        for (const auto& [page, base] : m_posted_base) {
            total[page] += std::max(0LL, m_hub.posted_count(page) - base);
        }
        return total;
    }

private:
    // A page's command; one the double could not hand to the page (its view closed, the hub not
    // answering the double's window) is noted.
    void command(const std::string& page, const wchar_t* name)
    {
        if (!m_hub.invoke(page, ++m_id, name)) {
            note(m_notes.commands_undelivered, "a page command could not be delivered to its page");
        }
    }

    bool open_and_close(bool by_page)
    {
        m_hub.click();
        if (!eventually([&] { return m_hub.popup_shown(); }, 5s)) {
            std::fprintf(stderr, "the popup did not open\n");
            return false;
        }
        // The popup's page asks for the status each time it is told it opened.
        command("tray-menu", L"companion_status_command");
        if (by_page) {
            command("tray-menu", L"hide_tray_menu");
        } else {
            m_hub.click();
        }
        if (!eventually([&] { return !m_hub.popup_shown(); }, 5s)) {
            std::fprintf(stderr, "the popup stayed open (closed by %s)\n", by_page ? "its page" : "a click");
            return false;
        }
        return true;
    }

    void append_download_lines(int lines)
    {
        std::ofstream log(m_log, std::ios::binary | std::ios::app);
        for (int i = 0; i < lines; ++i) {
            ++m_job;
            log << "[job " << m_job << "] preparing https://media.example/clip-" << m_job << "\n";
        }
    }

    // Stopped from the popup page and started again from it; every fourth time the process is
    // killed under the hub instead, and the page starts it again. Once three cycles in a row went
    // unfollowed the rest are counted as left, not waited on.
    void cycle_companion(int index)
    {
        if (m_unfollowed_in_a_row >= 3) {
            note(m_notes.companion_cycles_left, "three companion cycles in a row unfollowed: the rest are left");
            return;
        }
        const DWORD before = m_companion.newest();
        bool stopped = true;
        if (index % 4 == 3 && before != 0) {
            Companion::kill(before);
        } else {
            command("tray-menu", L"stop_companion");
            stopped = eventually([&] { return before == 0 || !Companion::running(before); }, 10s);
            if (!stopped) {
                note(m_notes.companion_not_stopped, "the companion did not stop at the page's stop_companion");
            }
        }
        command("tray-menu", L"start_companion");
        const bool started =
            eventually([&] { return m_companion.newest() != before && Companion::running(m_companion.newest()); }, 10s);
        if (!started) {
            note(m_notes.companion_not_started,
                 index % 4 == 3 ? "no new companion ran after a kill and the page's start_companion"
                                : "no new companion ran after the page's stop_companion and start_companion");
            if (m_notes.companion_not_started <= 5) {
                print_companion_lines();
            }
        }
        const bool followed = stopped && started;
        m_unfollowed_in_a_row = followed ? 0 : m_unfollowed_in_a_row + 1;
        m_companion_followed += followed ? 1 : 0;
    }

    // What the hub's own log says of the companion lately, and the newest companion's id.
    void print_companion_lines() const
    {
        std::istringstream lines(read_all(m_log.parent_path() / "hub.log"));
        std::vector<std::string> said;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("companion") != std::string::npos) {
                said.push_back(line);
            }
        }
        for (std::size_t i = said.size() > 4 ? said.size() - 4 : 0; i < said.size(); ++i) {
            std::fprintf(stderr, "  hub.log: %s\n", said[i].c_str());
        }
        std::fprintf(stderr, "  newest companion %lu\n", m_companion.newest());
    }

    void fail_a_page(int index)
    {
        static constexpr std::array<const char*, 3> pages{"tray-menu", "setup", "toast"};
        // Every fifth failure is the browser's: the hub makes a new environment and every view.
        const std::string page = pages.at(static_cast<std::size_t>(index) % pages.size());
        const bool browser = index % 5 == 4;
        const std::size_t before = m_hub.log_size();
        m_posted_before = posted();
        m_hub.fail(page, browser ? browser_exited : render_exited);
        const std::vector<std::string> fresh =
            browser ? std::vector<std::string>{"setup", "tray-menu", "toast"} : std::vector<std::string>{page};
        if (!m_hub.find_views(30s, fresh, before)) {
            note(m_notes.pages_not_back, "the pages did not come back within 30 s of a web process failure");
        }
        // New views count their answers from nought; snapshots sent before are not waited on.
        rebase();
    }

    Hub& m_hub;
    Companion& m_companion;
    std::filesystem::path m_log;
    long long m_id = 0;
    long long m_job = 0;
    long long m_snapshots_sent = 0;
    long long m_setup_base = 0;
    std::map<std::string, long long> m_posted_base;
    std::map<std::string, long long> m_posted_before;
    int m_unfollowed_in_a_row = 0;
    int m_companion_followed = 0;
    Counts m_done;
    Notes m_notes;
};

double median(std::vector<double> values)
{
    if (values.empty()) {
        return -1;
    }
    std::ranges::sort(values);
    return values[values.size() / 2];
}

double percentile_90(std::vector<double> values)
{
    if (values.empty()) {
        return -1;
    }
    std::ranges::sort(values);
    return values[values.size() * 9 / 10];
}

// The hub's handles come and go with the companion's stops and starts (its process, the tool that
// ends its tree) even when left alone: read ten times a second apart, the fewest is the figure,
// and the most is printed beside it. The rest is the last reading.
struct Reading {
    ProcessFigures figures;
    unsigned long most_handles = 0;
};

Reading settled(const Hub& hub)
{
    Reading reading;
    unsigned long fewest = ~0UL;
    for (int i = 0; i < 10; ++i) {
        if (i > 0) {
            Sleep(1000);
        }
        reading.figures = brenvik_bench::figures_of(hub.process(), hub.id(), hub.image().wstring(), L"--hidden");
        fewest = std::min(fewest, reading.figures.handles);
        reading.most_handles = std::max(reading.most_handles, reading.figures.handles);
    }
    reading.figures.handles = fewest;
    return reading;
}

void print(const char* when, const Reading& reading, const std::vector<double>& openings)
{
    const ProcessFigures& figures = reading.figures;
    std::printf("%-8s working set %7.2f MiB  private %7.2f MiB  handles %3lu (to %3lu)  threads %3d  GDI %4lu  "
                "USER %4lu  popup opening median %.2f ms, 90%% %.2f ms (%zu)\n",
                when, figures.working_set_mib, figures.private_mib, figures.handles, reading.most_handles,
                figures.threads, figures.gdi, figures.user, median(openings), percentile_90(openings), openings.size());
    std::fflush(stdout);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    constexpr const wchar_t* check_child = L"--make-objects-when-told";
    if (argc == 2 && std::wstring_view(argv[1]) == check_child) {
        return brenvik_bench::make_objects_when_told();
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: windows_soak_bench.exe <hub folder> [scale]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const double scale = argc > 2 ? std::wcstod(argv[2], nullptr) : 1.0;
    const auto data = windows_shell::app_data_dir();
    if (!data) {
        std::fprintf(stderr, "no data folder\n");
        return 1;
    }
    std::filesystem::create_directories(*data);
    std::ofstream(*data / "setup-complete");
    std::filesystem::remove(*data / "companion.log");
    const auto record = folder / "companion" / "companion.pid";
    std::filesystem::remove(record);

    const auto scaled = [&](int count) { return std::max(1, static_cast<int>(count * scale)); };
    // Web process failures are spaced 21 s apart at least (the engine's budget): 12 fit in the
    // month's five minutes.
    const Counts month{scaled(20000), scaled(50000), scaled(5000), scaled(500), scaled(200), scaled(12)};
    const Counts warm_up{month.openings / 20,         month.snapshots / 20,        month.toasts / 20,
                         month.companion_cycles / 20, month.taskbar_restarts / 20, 0};

    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    if (!brenvik_bench::check_sources(self, check_child)) {
        std::fprintf(stderr,
                     "the figures' sources do not see what this process made: no figures would mean anything\n");
        return 1;
    }
    Hub hub(folder, std::filesystem::temp_directory_path() / "brenvik-soak-double.log");
    if (!hub.ready()) {
        std::fprintf(stderr, "the hub's windows or pages did not come up\n");
        return 1;
    }
    Sleep(3000);
    Companion companion(record);
    Soak soak(hub, companion, *data / "companion.log");
    soak.rebase();
    const auto started = Clock::now();
    if (!soak.run(warm_up, false)) {
        return 1;
    }
    // Left alone for the toasts' timers and the answers to settle, then measured.
    Sleep(7000);
    const auto first_openings = soak.timed_openings(200);
    const Reading first_reading = settled(hub);
    const ProcessFigures& first = first_reading.figures;
    std::printf("sources: private = %s, handles = %s, GDI = %s, USER = %s\n", first.private_source,
                first.handles_source, first.gdi_source, first.user_source);
    print("warm-up", first_reading, first_openings);
    if (!soak.run(month, true)) {
        std::fprintf(stderr, "the hub ended or stopped answering\n");
        return 1;
    }
    Sleep(7000);
    const auto last_openings = soak.timed_openings(200);
    const Reading last_reading = settled(hub);
    const ProcessFigures& last = last_reading.figures;
    print("end", last_reading, last_openings);
    std::set<unsigned short> newer;
    std::ranges::set_difference(last.handle_values, first.handle_values, std::inserter(newer, newer.end()));
    if (!newer.empty()) {
        std::printf("handles the hub holds at the end and did not after the warm-up:\n%s",
                    brenvik_bench::describe_handles(hub.process(), newer).c_str());
    }
    std::printf("change   working set %+.2f MiB  private %+.2f MiB  handles %+ld  threads %+d  GDI %+ld  USER %+ld  "
                "popup opening median %+.2f ms\n",
                last.working_set_mib - first.working_set_mib, last.private_mib - first.private_mib,
                static_cast<long>(last.handles) - static_cast<long>(first.handles), last.threads - first.threads,
                static_cast<long>(last.gdi) - static_cast<long>(first.gdi),
                static_cast<long>(last.user) - static_cast<long>(first.user),
                median(last_openings) - median(first_openings));
    const Counts& done = soak.done();
    const Notes& notes = soak.notes();
    auto posted = soak.posted();
    std::printf("posted by the hub to its pages: setup %lld, popup %lld, toast %lld\n", posted["setup"],
                posted["tray-menu"], posted["toast"]);
    std::printf("done in %.0f s: %d popup openings (with status calls), %d setup snapshots, %d toast lines, "
                "%d companion stop/start cycles (%d followed), %d TaskbarCreated, %d web process failures "
                "(of %d planned)\n",
                std::chrono::duration<double>(Clock::now() - started).count(), done.openings, done.snapshots,
                done.toasts, done.companion_cycles, soak.companion_cycles_followed(), done.taskbar_restarts,
                done.page_failures, month.page_failures);
    std::printf("notes: %d (companion not stopped %d, not started %d, cycles left %d; pages not back %d; "
                "page commands not delivered %d)\n",
                notes.total(), notes.companion_not_stopped, notes.companion_not_started, notes.companion_cycles_left,
                notes.pages_not_back, notes.commands_undelivered);
    return notes.total() == 0 ? 0 : 3;
}
