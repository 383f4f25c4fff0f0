// The web engine over time against the runtime's test double: refused creation tried again and
// given up, the message that follows and the tries after it, failed web processes mended within
// a budget, and an updated runtime taken up once the old browser process has ended; what the
// engine tells the hub's log of each.

#include "windows/desktop/web_views.hpp"

#include <atomic>
#include <string>
#include <string_view>

namespace brenvik_hub::windows_shell {
namespace {

using namespace std::chrono_literals;

// Shortened times; the slow retry after giving up waits far longer than any of these tests.
EngineTimes short_times()
{
    return EngineTimes{.pauses = {20ms, 40ms, 80ms}, .slow_retry = std::chrono::minutes(10)};
}

// Builds each shell itself, with the double loaded first so that what it is told holds from the
// first try on.
class Engine : public WebViews {
protected:
    void SetUp() override
    {
        if (testing::real_runtime_installed()) {
            GTEST_SKIP() << testing::needs_the_double;
        }
        // The copy the shell loads (the bundle's on a real machine), so that what the test tells
        // the double reaches the shell's.
        ASSERT_NE(LoadLibraryW(testing::built_file(BRENVIK_WEBVIEW2_DOUBLE).c_str()), nullptr);
    }
};

std::size_t occurrences(const std::string& text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::size_t environments_made(const Runtime& runtime)
{
    return runtime.state()["environments"].size();
}

// Whether the message up now offers to try again (a runtime is installed) rather than the
// runtime's download page.
bool message_offers_try_again()
{
    const HWND message = FindWindowW(nullptr, L"Corvane Stable");
    return message != nullptr &&
           testing::descendant_titled(message, std::wstring(RuntimeNotice::try_again_button)) != nullptr &&
           testing::descendant_titled(message, std::wstring(RuntimeNotice::download_button)) == nullptr;
}

TEST_F(Engine, RefusedCreationIsTriedAgainAndAfterTheLastTryTheRuntimeMessageComes)
{
    const std::vector<std::chrono::milliseconds> pauses{20ms, 40ms, 80ms};
    struct Case {
        const char* name;
        int what; // 0 the environment, 1 a view
        HRESULT result;
        int times;
        bool pages_come;
        const char* refusal;         // as the hub's log has it
        std::size_t refusals_logged; // once per try, not per view: a try's first refused view ends it
    };
    const Case cases[] = {
        {"a locked user-data folder, three times", 0, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), 3, true,
         "web engine failed: the environment was refused (HRESULT 0x80070020); ", 3},
        {"views refused twice", 1, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), 2, true,
         "web engine failed: a view was refused (HRESULT 0x8007139F); ", 1},
        {"an environment refused on every try", 0, E_ACCESSDENIED, 4, false,
         "web engine failed: the environment was refused (HRESULT 0x80070005); ", 4},
        {"views refused on every try", 1, E_FAIL, 100, false,
         "web engine failed: a view was refused (HRESULT 0x80004005); ", 4},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        m_runtime.refuse(each.what, each.result, each.times);
        const std::size_t environments_before = m_runtime.state()["environments"].size();
        build(double_folder(), EngineTimes{.pauses = pauses});
        // The first run's setup window, asked for while the engine is still trying.
        m_shell->show_window(window_label::setup);
        if (each.pages_come) {
            loaded_views();
            EXPECT_TRUE(m_shell->shows_pages());
            EXPECT_TRUE(pump_until([] { return IsWindowVisible(host_of(window_label::setup)) != FALSE; }));
            const std::size_t made = m_runtime.state()["environments"].size() - environments_before;
            EXPECT_EQ(made, each.what == 0 ? 1U : 2U) << "one environment per try that got as far";
            // One line per refused try with its pause (not one per view), then the pages' return.
            const std::string log = hub_log();
            const std::string first = std::string(each.refusal) + "trying again in 20 ms";
            EXPECT_EQ(occurrences(log, each.refusal), each.refusals_logged) << log;
            EXPECT_NE(log.find(first), std::string::npos) << log;
            EXPECT_NE(log.find(" web engine recovered: the pages are back\n", log.find(first)), std::string::npos)
                << log;
        } else {
            // Given up: the setup window that was waiting becomes the message, which says that
            // the windows could not start (a runtime is installed) and offers to try again.
            std::atomic<bool> setup_hidden{false};
            std::atomic<bool> offers_try_again{false};
            std::atomic<bool> offers_download{true};
            EXPECT_EQ(close_runtime_message([&] {
                          setup_hidden = IsWindowVisible(host_of(window_label::setup)) == FALSE;
                          const HWND message = FindWindowW(nullptr, L"Corvane Stable");
                          offers_try_again = testing::descendant_titled(
                                                 message, std::wstring(RuntimeNotice::try_again_button)) != nullptr;
                          offers_download = testing::descendant_titled(
                                                message, std::wstring(RuntimeNotice::download_button)) != nullptr;
                      }),
                      1);
            EXPECT_TRUE(setup_hidden);
            EXPECT_TRUE(offers_try_again);
            EXPECT_FALSE(offers_download) << "the runtime is installed";
            EXPECT_FALSE(m_shell->shows_pages());
            EXPECT_FALSE(m_shell->show_topmost_without_activating(window_label::toast));
            // The first try and one after each pause, the last with no more to come, then the give-up.
            const std::string log = hub_log();
            EXPECT_EQ(occurrences(log, each.refusal), each.refusals_logged) << log;
            EXPECT_NE(log.find(std::string(each.refusal) + "trying again in 80 ms"), std::string::npos) << log;
            EXPECT_NE(log.find(std::string(each.refusal) + "no more tries\n"), std::string::npos) << log;
            EXPECT_NE(log.find(" web engine gave up: the windows show the runtime message; trying again in 5 min"),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find(" web engine recovered"), std::string::npos) << log;
        }
        m_runtime.refuse(each.what, S_OK, 0);
        TearDown();
    }
}

TEST_F(Engine, AnUpdatedRuntimeIsTakenUpOnceEveryWindowIsHiddenAndTheOldBrowserHasEnded)
{
    struct Case {
        const char* name;
        int exit_mode; // 0 soon after the views close, 1 held until told, 2 not announced at all
        EngineTimes times;
        bool told_by_the_test;
    };
    const Case cases[] = {
        {"the browser ends as its views close", 0, {}, false},
        {"the browser takes its time to end", 1, {}, true},
        {"the browser does not end within the limit", 1, EngineTimes{.browser_exit_limit = 300ms}, false},
        {"a runtime that cannot say when its browser ended", 2, EngineTimes{.browser_exit_unannounced = 300ms}, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        build(double_folder(), each.times);
        m_runtime.browser_exit(each.exit_mode);
        const auto old_views = loaded_views();
        ASSERT_TRUE(m_shell->show_window(window_label::setup));
        const std::size_t environments = environments_made(m_runtime);
        EXPECT_EQ(m_runtime.new_browser_version(), 1);
        pump_until([] { return false; }, 300ms);
        EXPECT_EQ(environments_made(m_runtime), environments) << "rebuilt while the user looks at a page";
        for (const auto& [label, view] : old_views) {
            EXPECT_FALSE(view_state(view)["closed"].get<bool>()) << label;
        }

        m_shell->hide_window(window_label::setup);
        // The old views close at once; the new environment waits for the old browser's end.
        EXPECT_TRUE(pump_until([&] {
            return std::ranges::all_of(old_views,
                                       [&](const auto& entry) { return view_state(entry.second)["closed"] == true; });
        }));
        if (each.told_by_the_test) {
            pump_until([] { return false; }, 500ms);
            EXPECT_EQ(environments_made(m_runtime), environments) << "made before the old browser ended";
            EXPECT_EQ(m_runtime.browser_exited(), 1);
        }
        const auto views = loaded_views();
        EXPECT_EQ(environments_made(m_runtime), environments + 1);
        for (const auto& [label, view] : views) {
            EXPECT_NE(view, old_views.at(label)) << label << " is a new view";
        }
        EXPECT_EQ(occurrences(hub_log(), " web engine update: WebView2 120.0.0.0-double is taken up, the views are "
                                         "made anew\n"),
                  1U)
            << hub_log();
        m_runtime.browser_exit(0);
        TearDown();
    }
}

TEST_F(Engine, ABrowserThatDiesAtEveryStartIsMendedThreeTimesAMinuteThenThroughThePausesThenGivenUp)
{
    m_runtime.fail_browsers(100);
    const std::size_t before = environments_made(m_runtime);
    build(double_folder(), short_times());
    m_shell->show_window(window_label::setup);
    std::atomic<bool> offers_try_again{false};
    EXPECT_EQ(close_runtime_message([&] { offers_try_again = message_offers_try_again(); }), 1);
    EXPECT_TRUE(offers_try_again);
    EXPECT_FALSE(m_shell->shows_pages());
    // The first, three mended at once, three after the pauses; then no more until asked.
    EXPECT_EQ(environments_made(m_runtime) - before, 7U);
    pump_until([] { return false; }, 300ms);
    EXPECT_EQ(environments_made(m_runtime) - before, 7U) << "tried again without being asked";
    const std::string log = hub_log();
    EXPECT_EQ(occurrences(log, " web engine failed: the browser process exited; making the views anew\n"), 3U) << log;
    EXPECT_EQ(occurrences(log, " web engine failed: the browser process exited again, beyond the mends allowed; "), 4U)
        << log;
    EXPECT_EQ(occurrences(log, " web engine gave up: "), 1U) << log;

    // The browser starts again (the driver was mended): the next click on the icon brings the pages.
    m_runtime.fail_browsers(0);
    EXPECT_FALSE(m_shell->show_window(window_label::tray_menu)) << "shown before its page is there";
    loaded_views();
    EXPECT_TRUE(m_shell->shows_pages());
    EXPECT_TRUE(pump_until([] { return IsWindowVisible(host_of(window_label::tray_menu)) != FALSE; }));
    EXPECT_TRUE(hub_log().ends_with(" web engine recovered: the pages are back\n")) << hub_log();
}

TEST_F(Engine, APageProcessThatKeepsFailingIsReloadedThreeTimesAMinuteThenTheViewsAreMadeAnew)
{
    build(double_folder(), short_times());
    const auto views = loaded_views();
    const int setup = views.at("setup");
    for (int failure = 1; failure <= 3; ++failure) {
        m_runtime.process_failed(setup, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        ASSERT_TRUE(pump_until([&] { return view_state(setup)["reloads"] == failure; }));
    }
    const std::size_t environments = environments_made(m_runtime);
    m_runtime.process_failed(setup, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    const auto anew = loaded_views();
    EXPECT_EQ(view_state(setup)["reloads"], 3) << "reloaded beyond the budget";
    EXPECT_TRUE(view_state(setup)["closed"].get<bool>());
    EXPECT_EQ(environments_made(m_runtime), environments + 1);
    EXPECT_NE(anew.at("setup"), setup);
    const std::string log = hub_log();
    EXPECT_EQ(occurrences(log, " web engine failed: the page process of setup.html ended or stopped answering; "
                               "reloading the page\n"),
              3U)
        << log;
    EXPECT_EQ(occurrences(log, " web engine failed: the page process of setup.html ended or stopped answering, "
                               "beyond the mends allowed; trying again in 20 ms\n"),
              1U)
        << log;
    EXPECT_TRUE(log.ends_with(" web engine recovered: the pages are back\n")) << log;
}

TEST_F(Engine, AfterGivingUpWithARuntimeInstalledAClickASecondLaunchOrTheSlowTimerTriesAgain)
{
    enum class Ask { Click, SecondLaunch, SlowTimer };
    for (const Ask ask : {Ask::Click, Ask::SecondLaunch, Ask::SlowTimer}) {
        SCOPED_TRACE(static_cast<int>(ask));
        // Refused on the first try and after each pause: given up, with nobody asking for a window
        // (a start at log-on), so no message yet.
        m_runtime.refuse(0, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), 4);
        EngineTimes times = short_times();
        if (ask == Ask::SlowTimer) {
            times.slow_retry = 300ms;
        }
        build(double_folder(), times);
        ASSERT_TRUE(pump_until([&] { return !m_shell->shows_pages(); }));
        const std::size_t given_up_at = environments_made(m_runtime);
        if (ask == Ask::Click) {
            // What the icon's click does: the popup, shown once its page is there.
            m_shell->show_window(window_label::tray_menu);
            m_shell->focus_window(window_label::tray_menu);
        } else if (ask == Ask::SecondLaunch) {
            m_shell->second_launch();
        }
        loaded_views();
        EXPECT_TRUE(m_shell->shows_pages());
        EXPECT_EQ(environments_made(m_runtime), given_up_at + 1) << "one try";
        EXPECT_EQ(messages_shown(), 0);
        EXPECT_EQ(IsWindowVisible(host_of(window_label::tray_menu)) != FALSE, ask == Ask::Click);
        TearDown();
    }
}

TEST_F(Engine, ASecondLaunchWhoseTryFailsTooSaysTheWindowsCouldNotStart)
{
    m_runtime.refuse(0, E_ACCESSDENIED, 100);
    build(double_folder(), short_times());
    ASSERT_TRUE(pump_until([&] { return !m_shell->shows_pages(); }));
    m_shell->second_launch();
    std::atomic<bool> offers_try_again{false};
    EXPECT_EQ(close_runtime_message([&] { offers_try_again = message_offers_try_again(); }), 1);
    EXPECT_TRUE(offers_try_again);
    EXPECT_FALSE(m_shell->shows_pages());
    m_runtime.refuse(0, S_OK, 0);
}

} // namespace
} // namespace brenvik_hub::windows_shell
