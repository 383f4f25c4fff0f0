// The Win32 shell's web views against a test double of the WebView2 runtime (a WebView2Loader.dll
// of our own, whose completions arrive through this thread's message loop as the real runtime's
// do). The test plays the pages and the runtime: each window gets its built-in page with its type
// and policy, page calls run off the UI thread and are answered by id, only the hub's own origin
// is answered or shown, events reach every page, and a failed web process is recovered.

#include "content/builtin_content.hpp"
#include "core/identity.hpp"
#include "windows/desktop/web_views.hpp"

#include <algorithm>

namespace brenvik_hub::windows_shell {
namespace {

using namespace std::chrono_literals;

// The double reports its state as JSON. A window's label leads through loaded_views() to a number,
// and that number is the view's place in the state's "views" array, which is how the tests here
// find what one window's view was told.
TEST_F(WebViews, EachWindowLoadsItsBuiltInPageWithTheBridgeSettingsAndAClearBackground)
{
    ASSERT_TRUE(m_shell->shows_pages());
    const auto views = loaded_views();
    // One snapshot serves all the windows, so the checks in the loop compare views as they were at
    // the same moment.
    const Json state = m_runtime.state();
    // New environments are added at the end of the list, so back() is the one made last, whatever
    // was made before it.
    EXPECT_EQ(state["environments"].back()["user_data_folder"], (m_data.path() / "WebView2").string());
    for (const auto& config : windows) {
        SCOPED_TRACE(std::string(config.label));
        const Json& view = state["views"][static_cast<std::size_t>(views.at(std::string(config.label)))];
        EXPECT_EQ(view["document"], "https://corvane.localhost/" + std::string(config.page));
        // This has to be an assertion that stops the test, because the next line reads the first
        // script.
        ASSERT_EQ(view["scripts"].size(), 1U);
        EXPECT_NE(view["scripts"][0].get<std::string>().find("window.chrome.webview"), std::string::npos);
        EXPECT_EQ(view["background"], Json::array({0, 0, 0, 0}));
        const Json& settings = view["settings"];
        // These settings are checked one by one by name, so a setting that is added to the shell
        // is not covered until it is listed here.
        for (const char* off :
             {"IsStatusBarEnabled", "AreDefaultContextMenusEnabled", "IsZoomControlEnabled",
              "AreBrowserAcceleratorKeysEnabled", "IsGeneralAutofillEnabled", "IsPasswordAutosaveEnabled",
              "IsPinchZoomEnabled", "IsSwipeNavigationEnabled", "AreHostObjectsAllowed", "AreDevToolsEnabled"}) {
            EXPECT_EQ(settings[off], false) << off;
        }
        EXPECT_EQ(settings["IsScriptEnabled"], true);
        EXPECT_EQ(settings["IsWebMessageEnabled"], true);
        // The desktop shows through what the page leaves clear.
        const HWND host = FindWindowW(L"CorvaneStableWindow", os::win32::to_wide(config.title).c_str());
        // The window has no redirection surface of its own, so nothing opaque lies behind the
        // clear background checked above.
        EXPECT_NE(GetWindowLongPtrW(host, GWL_EXSTYLE) & WS_EX_NOREDIRECTIONBITMAP, 0);
        RECT client{};
        GetClientRect(host, &client);
        // GetClientRect gives left and top as 0, so the view must start at the client area's
        // corner and fill it exactly.
        EXPECT_EQ(view["bounds"], Json::array({client.left, client.top, client.right, client.bottom}));
    }
}

TEST_F(WebViews, ServesTheTableWithItsTypeAndPolicyAndNothingElse)
{
    const int view = loaded_views().at("setup");
    // Besides the setup page and its script and style, two keys lie in a subfolder, so names with
    // a second slash are covered as well.
    for (const char* key : {"/setup.html", "/setup.js", "/setup.css", "/logos/edge.svg", "/logos/README.md"}) {
        SCOPED_TRACE(key);
        const Json answer = m_runtime.request(view, L"https://corvane.localhost" + os::win32::to_wide(key));
        // The expected body and type come from the content table under the same key, so an edited
        // page needs no change here.
        const auto asset = content::load(key);
        ASSERT_TRUE(asset.has_value());
        EXPECT_EQ(answer["status"], 200);
        EXPECT_EQ(answer["body"], asset->bytes);
        const std::string headers = answer["headers"];
        EXPECT_NE(headers.find("Content-Type: " + std::string(asset->content_type)), std::string::npos) << headers;
        // Only the start of the policy is compared. Directives after script-src can change without
        // failing this line.
        EXPECT_NE(headers.find("Content-Security-Policy: default-src 'none'; script-src 'self'"), std::string::npos);
        EXPECT_NE(headers.find("X-Content-Type-Options: nosniff"), std::string::npos);
    }
    // A path must match a key exactly as it is written. /setup.html is served, yet the same name
    // with a query, a fragment, a second slash, an encoded slash or a dot segment is not found,
    // and a bare slash leads to no default page.
    for (const wchar_t* outside : {L"/nothing.html", L"/../setup.html", L"/%2Fsetup.html", L"/%2e%2e/setup.html",
                                   L"/\\setup.html", L"/setup.html?x=1", L"/setup.html#top", L"/", L"//setup.html"}) {
        SCOPED_TRACE(os::win32::to_utf8(outside));
        const Json answer = m_runtime.request(view, std::wstring(L"https://corvane.localhost") + outside);
        EXPECT_EQ(answer["status"], 404);
        EXPECT_EQ(answer["body"], "");
    }
}

TEST_F(WebViews, PageCallsRunOffTheUiThreadAndAnswersCarryTheirId)
{
    const int view = loaded_views().at("toast");
    // Picks the answers out of all that was posted to the page: an answer has an "id", an event
    // does not. Parsing without exceptions turns bad text into a discarded value, for which
    // contains() is false. The state is read anew on each call, because pump_until polls this.
    const auto answers = [&] {
        std::vector<Json> found;
        const Json state = m_runtime.state();
        for (const auto& posted : state["views"][static_cast<std::size_t>(view)]["posted"]) {
            const Json message = Json::parse(posted.get<std::string>(), nullptr, false);
            if (message.contains("id")) {
                found.push_back(message);
            }
        }
        return found;
    };
    m_runtime.post(view, L"https://corvane.localhost/toast.html", LR"({"id":41,"name":"toast_payload","args":{}})");
    // This call has no "args" at all, and it must still be answered.
    m_runtime.post(view, L"https://corvane.localhost/toast.html", LR"({"id":42,"name":"no_such_command"})");
    ASSERT_TRUE(pump_until([&] { return answers().size() == 2; }));
    const auto got = answers();
    // The calls run off the UI thread, so their answers may come in either order. They are sorted
    // by id before they are compared; a missing id would give a null value and fail the comparison
    // instead of crashing.
    std::map<std::uint64_t, Json> by_id;
    for (const auto& answer : got) {
        by_id[answer["id"].get<std::uint64_t>()] = answer;
    }
    EXPECT_EQ(by_id[41], (Json{{"id", 41}, {"ok", true}, {"value", {{"title", ""}, {"body", ""}}}}));
    // An unknown command is answered with ok false and an error text, so the page is not left
    // waiting for id 42.
    EXPECT_EQ(by_id[42], (Json{{"id", 42}, {"ok", false}, {"error", "Unknown command: no_such_command"}}));
    const auto made = calls();
    // The unknown command counts here too: both calls got as far as the recorded handler, and the
    // refusal came from there on.
    ASSERT_EQ(made.size(), 2U);
    for (const auto& call : made) {
        // The test's own thread pumps the messages and so is the UI thread that the calls must
        // stay off.
        EXPECT_NE(call.thread, GetCurrentThreadId()) << call.name << " ran on the UI thread";
    }

    // Foreign pages, and messages that are no call of the hub's, get no answer and reach nothing.
    struct Bad {
        const wchar_t* source;
        std::wstring message;
        // False posts the text in the other message form, not as a string. The drag message
        // further down is sent that way, while page calls count only as strings.
        bool as_string;
    };
    // Each entry breaks one rule: a foreign origin, a host that merely begins with the hub's name,
    // text that is not JSON, a missing id, an id that is a string, a call not sent as a string,
    // and a call that is well formed but carries 3 << 20 = 3,145,728 letters in its argument.
    const std::vector<Bad> bad{
        {L"https://evil.example/page.html", LR"({"id":50,"name":"toast_payload"})", true},
        {L"https://corvane.localhost.evil/x.html", LR"({"id":51,"name":"toast_payload"})", true},
        {own_source, L"not json", true},
        {own_source, LR"({"name":"toast_payload"})", true},
        {own_source, LR"({"id":"52","name":"toast_payload"})", true},
        {own_source, LR"({"id":53,"name":"toast_payload"})", false},
        {own_source, LR"({"id":54,"name":"toast_payload","args":{"x":")" + std::wstring(3U << 20U, L'a') + L"\"}}",
         true},
    };
    for (const auto& message : bad) {
        m_runtime.post(view, message.source, message.message, message.as_string);
    }
    // A good call goes last. Its answer shows that the page's channel still works after the
    // refused messages and gives the wait below something definite to end on.
    m_runtime.post(view, own_source, LR"({"id":60,"name":"toast_payload"})");
    ASSERT_TRUE(pump_until([&] { return answers().size() == 3; }));
    // A predicate that stays false makes this a plain wait with the message loop running, so a
    // late answer to a refused message would still be counted below.
    pump_until([] { return false; }, 300ms);
    EXPECT_EQ(answers().size(), 3U);
    EXPECT_EQ(answers().back()["id"], 60);
    // Two calls from the first part and id 60 make three, so none of the refused messages reached
    // the handler.
    EXPECT_EQ(calls().size(), 3U);
}

// emit() names an event and not a window, so even the "toast" event must arrive in the views of
// the other windows.
TEST_F(WebViews, EventsReachEveryPage)
{
    const auto views = loaded_views();
    m_shell->emit("toast", Json{{"title", "Download started"}, {"body", "The browser download starts on its own."}});
    m_shell->emit("tray-menu-opened", true);
    // The counterpart of the answers filter above: keeps the names of messages that have an
    // "event", in the order they were posted.
    const auto events_of = [&](int view) {
        std::vector<std::string> found;
        const Json state = m_runtime.state();
        for (const auto& posted : state["views"][static_cast<std::size_t>(view)]["posted"]) {
            if (const Json message = Json::parse(posted.get<std::string>(), nullptr, false);
                message.contains("event")) {
                found.push_back(message["event"]);
            }
        }
        return found;
    };
    ASSERT_TRUE(pump_until([&] {
        return std::ranges::all_of(views, [&](const auto& entry) { return events_of(entry.second).size() == 2; });
    }));
    for (const auto& [label, view] : views) {
        // The vectors are compared as a whole, so the order of the two emits must be kept in each
        // view.
        EXPECT_EQ(events_of(view), (std::vector<std::string>{"toast", "tray-menu-opened"})) << label;
    }
    // back() is the later of the two events. Its payload is a bare boolean, which must arrive as
    // true and not wrapped in an object.
    const Json first = Json::parse(
        m_runtime.state()["views"][static_cast<std::size_t>(views.at("toast"))]["posted"].back().get<std::string>());
    EXPECT_EQ(first, (Json{{"event", "tray-menu-opened"}, {"payload", true}}));
}

TEST_F(WebViews, ShowsNothingButTheOwnPagesAndTakesAltF4AsACloseRequest)
{
    const int view = loaded_views().at("setup");
    EXPECT_EQ(m_runtime.navigate(view, L"https://example.com/"), 1);
    // The own host name followed by more text is a different host, so comparing only the beginning
    // of the address would let this one through.
    EXPECT_EQ(m_runtime.navigate(view, L"https://corvane.localhost.evil/setup.html"), 1);
    EXPECT_EQ(m_runtime.navigate(view, L"about:blank"), 1);
    // The result is 1 where the shell cancelled the navigation and 0 where it let it go on.
    EXPECT_EQ(m_runtime.navigate(view, L"https://corvane.localhost/setup.html"), 0);
    EXPECT_EQ(m_runtime.new_window(view, L"https://example.com/"), 1);
    // Even the hub's own page is refused here, because a page may not open further windows at all.
    EXPECT_EQ(m_runtime.new_window(view, L"https://corvane.localhost/setup.html"), 1);

    EXPECT_EQ(m_runtime.key(view, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'A'), 0);
    // With Alt held, F4 arrives as a system key press. The result 1 means that the shell took the
    // key; the plain letter above is left to the page.
    EXPECT_EQ(m_runtime.key(view, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F4), 1);
    // The close request is waited for with the loop running, since it need not have been reported
    // by the time key() returns.
    ASSERT_TRUE(pump_until([&] { return !m_events.empty(); }));
    EXPECT_EQ(m_events.front().label, window_label::setup);
    EXPECT_EQ(m_events.front().kind, WindowEventKind::CloseRequested);
}

TEST_F(WebViews, FocusGoesIntoTheViewOfAnActivatedWindowButNeverToTheToast)
{
    const auto views = loaded_views();
    const auto focus_moves = [&](const std::string& label) {
        return m_runtime.state()["views"][static_cast<std::size_t>(views.at(label))]["focus_moves"].get<int>();
    };
    m_shell->set_focusable(window_label::toast, false);
    m_shell->show_topmost_without_activating(window_label::toast);
    m_shell->show_window(window_label::setup);
    m_shell->focus_window(window_label::setup);
    // The toast's count is read only after the setup view has received the focus, so a wrong move
    // into the toast has had time to show.
    ASSERT_TRUE(pump_until([&] { return focus_moves("setup") > 0; }));
    EXPECT_EQ(focus_moves("toast"), 0);
}

TEST_F(WebViews, AFailedPageProcessReloadsAndAFailedBrowserMakesTheViewsAnew)
{
    auto views = loaded_views();
    const int setup = views.at("setup");
    // A failed page process costs only a reload: the view stays the same one, so its number
    // remains valid.
    m_runtime.process_failed(setup, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    ASSERT_TRUE(
        pump_until([&] { return m_runtime.state()["views"][static_cast<std::size_t>(setup)]["reloads"] == 1; }));

    // Taken after the reload, so the differences below belong to the browser's failure alone.
    const Json before = m_runtime.state();
    m_runtime.process_failed(setup, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    // The old numbers now point at the views of the ended browser, so the map has to be fetched
    // again.
    views = loaded_views();
    const Json after = m_runtime.state();
    EXPECT_EQ(after["environments"].size(), before["environments"].size() + 1)
        << "one new environment for all three views";
    EXPECT_EQ(after["views"].size(), before["views"].size() + 3);
    for (const auto& [label, view] : views) {
        // Old views stay in the double's list and new ones are added behind them. With three views
        // before, numbered 0 to 2, the new ones are 3 to 5.
        EXPECT_GE(view, static_cast<int>(before["views"].size())) << label << " is a new view";
    }
    // Events go to the new views.
    m_shell->emit("tray-menu-opened", true);
    EXPECT_TRUE(pump_until([&] {
        return !m_runtime.state()["views"][static_cast<std::size_t>(views.at("tray-menu"))]["posted"].empty();
    }));
}

TEST_F(WebViews, TheViewFollowsItsWindowThroughAScaleChangeAndADrag)
{
    const int view = loaded_views().at("setup");
    // The third entry of windows must be the setup window, since its title finds the host whose
    // view is looked up as "setup" above.
    const HWND host = FindWindowW(L"CorvaneStableWindow", os::win32::to_wide(windows[2].title).c_str());
    const auto bounds = [&] { return m_runtime.state()["views"][static_cast<std::size_t>(view)]["bounds"]; };

    // Moved onto a monitor of twice the scale: the window takes the suggested size, the view too.
    RECT suggested{100, 50, 100 + 1000, 50 + 1432};
    // 192 is twice the usual 96 DPI. The suggested rectangle is passed by address, which works
    // because SendMessageW returns only after the window has handled it. The view gets the full
    // 1000 by 1432, so the window has no frame that takes part of its size.
    SendMessageW(host, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_TRUE(pump_until([&] { return bounds() == Json::array({0, 0, 1000, 1432}); })) << bounds().dump();

    // A press on the page's drag region: the window follows the pointer until it is released.
    m_shell->show_window(window_label::setup);
    m_shell->focus_window(window_label::setup);
    RECT start{};
    GetWindowRect(host, &start);
    SetCursorPos(start.left + 200, start.top + 20);
    // Sends one mouse event with no offset of its own, so a move event reports the pointer where
    // SetCursorPos has just put it.
    const auto mouse = [](DWORD flags) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        SendInput(1, &input, sizeof(input));
    };
    mouse(MOUSEEVENTF_LEFTDOWN);
    // The press must have reached the system's key state before the drag is asked for, since a
    // window follows the pointer only while the button is down.
    pump_until([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }, 2s);
    // Read here because inside the thread below the same call would give that thread's own id.
    const DWORD ui_thread = GetCurrentThreadId();
    std::atomic<bool> saw_move_loop{false};
    // The system's move loop keeps the UI thread busy until the button is released, so a second
    // thread has to play the user's hand.
    std::thread user([&] {
        // The pointer moves once the window follows it (the system's move loop has begun).
        saw_move_loop = testing::eventually(
            [&] {
                GUITHREADINFO info{};
                // GetGUIThreadInfo fails unless the structure's size is filled in first.
                info.cbSize = sizeof(info);
                return GetGUIThreadInfo(ui_thread, &info) != FALSE && (info.flags & GUI_INMOVESIZE) != 0;
            },
            5s);
        // Six steps of 10 and 5 pixels add up to 60 and 30, the distance the window is expected to
        // have moved below.
        for (int step = 1; step <= 6; ++step) {
            SetCursorPos(start.left + 200 + step * 10, start.top + 20 + step * 5);
            mouse(MOUSEEVENTF_MOVE);
            std::this_thread::sleep_for(30ms);
        }
        // The button is released even if the move loop was never seen within 5 seconds, so the
        // drag ends and the thread can be joined.
        mouse(MOUSEEVENTF_LEFTUP);
    });
    m_runtime.post(view, own_source, LR"({"drag":true})", false);
    const bool moved = pump_until([&] {
        RECT now{};
        GetWindowRect(host, &now);
        return now.left == start.left + 60 && now.top == start.top + 30;
    });
    // The thread uses this test's local variables and sets saw_move_loop, so it must have ended
    // before they are read or go away.
    user.join();
    EXPECT_TRUE(saw_move_loop) << "the window never started following the pointer";
    EXPECT_TRUE(moved);
    EXPECT_TRUE(calls().empty()) << "a drag is no page call";
}

TEST_F(WebViews, AWindowShowsOnlyOnceItsPageHasLoaded)
{
    // Asked for before the environment even exists, as the first run asks for the setup window.
    EXPECT_FALSE(m_shell->show_window(window_label::setup));
    // Show and focus both return false now but are remembered: below, the setup window appears by
    // itself and also comes to the foreground.
    EXPECT_FALSE(m_shell->focus_window(window_label::setup));
    EXPECT_FALSE(m_shell->show_window(window_label::tray_menu));
    // The hide takes back the remembered show, which is why the popup must still be hidden after
    // the pages have loaded.
    EXPECT_TRUE(m_shell->hide_window(window_label::tray_menu)) << "hidden again before its page came";
    EXPECT_FALSE(m_shell->show_topmost_without_activating(window_label::toast)) << "the balloon says it instead";
    // For the toast a false result is final. Nothing is remembered, because by then the message
    // has been given another way.
    EXPECT_FALSE(m_shell->show_window(window_label::toast));
    for (const auto& config : windows) {
        EXPECT_EQ(IsWindowVisible(host_of(config.label)), FALSE) << config.label << " shown without its page";
    }
    loaded_views();
    ASSERT_TRUE(pump_until([] { return IsWindowVisible(host_of(window_label::setup)) != FALSE; }));
    EXPECT_TRUE(pump_until([] { return GetForegroundWindow() == host_of(window_label::setup); }));
    // Gives a popup or toast that was wrongly remembered time to appear before both are checked.
    pump_until([] { return false; }, 300ms);
    EXPECT_EQ(IsWindowVisible(host_of(window_label::tray_menu)), FALSE);
    EXPECT_EQ(IsWindowVisible(host_of(window_label::toast)), FALSE) << "a toast is never shown late";

    // Once the page is there, a show is at once.
    EXPECT_TRUE(m_shell->show_window(window_label::tray_menu));
    EXPECT_TRUE(m_shell->show_topmost_without_activating(window_label::toast));
    EXPECT_TRUE(pump_until([] { return IsWindowVisible(host_of(window_label::toast)) != FALSE; }));
}

TEST_F(WebViews, TheWindowsAreSizedByTheTextSizeTheViewsDrawAt)
{
    const auto views = loaded_views();
    const auto size_of = [&](std::string_view label) {
        RECT area{};
        GetWindowRect(host_of(label), &area);
        return std::pair{area.right - area.left, area.bottom - area.top};
    };
    // Right and bottom edges only: a window that grows from this corner changes its left and top
    // edges.
    const auto corner_of = [&](std::string_view label) {
        RECT area{};
        GetWindowRect(host_of(label), &area);
        return std::pair{area.right, area.bottom};
    };
    // At 100 % the logical sizes (the desktop here is at 96 DPI).
    ASSERT_EQ(size_of(window_label::tray_menu), (std::pair{292L, 260L}));
    EXPECT_EQ(view_state(views.at("tray-menu"))["rasterization_scale"], 1.0);
    const auto popup_corner = corner_of(window_label::tray_menu);
    const auto toast_corner = corner_of(window_label::toast);

    // Text size 150 %: the views draw at 1.5 and the windows take 1.5 times their sizes, the popup
    // and the toast keeping their bottom-right corners, where they are placed from.
    struct Restore {
        // Puts the double's text scale back however the test ends. It holds a reference to the
        // fixture's runtime, which outlives this local object.
        const Runtime& runtime;
        ~Restore() { runtime.text_scale(1.0); }
    } restore{m_runtime};
    // The result 3 is one view for each of the three windows.
    EXPECT_EQ(m_runtime.text_scale(1.5), 3);
    EXPECT_TRUE(pump_until([&] { return size_of(window_label::tray_menu) == std::pair{438L, 390L}; }));
    EXPECT_EQ(size_of(window_label::toast), (std::pair{510L, 126L}));
    // The popup grows by 146 and 130 pixels, all of it to the left and upwards: 292 by 260 becomes
    // 438 by 390 with the same bottom-right corner.
    EXPECT_EQ(corner_of(window_label::tray_menu), popup_corner);
    EXPECT_EQ(corner_of(window_label::toast), toast_corner);
    // What the core places them by.
    EXPECT_EQ(m_shell->outer_size(window_label::tray_menu), (Size{438, 390}));
    EXPECT_EQ(m_shell->outer_size(window_label::toast), (Size{510, 126}));
    // The view fills its window.
    EXPECT_EQ(view_state(views.at("tray-menu"))["bounds"], Json::array({0, 0, 438, 390}));
    // The setup window stays centred on the work area, cut to it where it is taller.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT setup{};
    GetWindowRect(host_of(window_label::setup), &setup);
    // The logical 500 by 716 times 1.5 is 750 by 1074. The desktop's size is not fixed, so the
    // expected size is cut to the work area read above; with 1040 pixels of height, for example,
    // the window is 1040 high and not 1074.
    EXPECT_EQ(setup.right - setup.left, std::min(750L, work.right - work.left));
    EXPECT_EQ(setup.bottom - setup.top, std::min(1074L, work.bottom - work.top));

    // Back to 100 %: the logical sizes again; a view made later starts at the text size of then.
    EXPECT_EQ(m_runtime.text_scale(1.0), 3);
    EXPECT_TRUE(pump_until([&] { return size_of(window_label::tray_menu) == std::pair{292L, 260L}; }));
    EXPECT_EQ(size_of(window_label::toast), (std::pair{340L, 84L}));
}

TEST_F(WebViews, EachToastIsDecidedOnceBetweenTheCardAndTheBalloon)
{
    const Json payload{{"title", "Download started"}, {"body", "The browser download starts on its own."}};
    // Its event comes while the toast's page is still loading: the balloon says it. The page
    // that loads meanwhile does not bring the card as well.
    m_shell->emit("toast", payload);
    loaded_views();
    // The page has loaded by now, yet the answer is still false: the choice fell on the balloon
    // when the event was emitted, and loading does not reopen it.
    EXPECT_FALSE(m_shell->show_topmost_without_activating(window_label::toast));
    EXPECT_FALSE(m_shell->show_window(window_label::toast));
    pump_until([] { return false; }, 200ms);
    EXPECT_EQ(IsWindowVisible(host_of(window_label::toast)), FALSE);
    // The next download is decided anew: the card.
    m_shell->emit("toast", payload);
    // The same call that was refused above now succeeds, because a new event was emitted while the
    // page was there.
    EXPECT_TRUE(m_shell->show_topmost_without_activating(window_label::toast));
    EXPECT_TRUE(pump_until([] { return IsWindowVisible(host_of(window_label::toast)) != FALSE; }));
}

TEST_F(WebViews, ShowingAWindowTellsItsViewItsBoundsAndPlaceAgain)
{
    const int view = loaded_views().at("tray-menu");
    const Json before = view_state(view);
    // Resized while hidden, which a hidden view may not take in.
    const HWND host = host_of(window_label::tray_menu);
    // SWP_NOMOVE makes the two zeros count for nothing, and no flag shows the window, so it
    // changes its size while it stays hidden.
    SetWindowPos(host, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Counted after the resize, so that the wait below can end only through a set made by the show
    // itself.
    const int sets_while_hidden = view_state(view)["bounds_sets"].get<int>();
    ASSERT_TRUE(m_shell->show_window(window_label::tray_menu));
    ASSERT_TRUE(pump_until([&] { return view_state(view)["bounds_sets"].get<int>() > sets_while_hidden; }));
    const Json after = view_state(view);
    EXPECT_EQ(after["bounds"], Json::array({0, 0, 300, 200}));
    // The bounds are relative to the window, so the view is also told that its parent moved, which
    // is counted separately.
    EXPECT_GT(after["parent_moves"].get<int>(), before["parent_moves"].get<int>());
    // A hide alone tells the view nothing of its place.
    const Json shown = view_state(view);
    m_shell->hide_window(window_label::tray_menu);
    pump_until([] { return false; }, 200ms);
    EXPECT_EQ(view_state(view)["bounds_sets"], shown["bounds_sets"]);
}

// No runtime: the loader beside the program answers that none is installed, or is not there.
class WithoutRuntime : public WebViews {
protected:
    // Builds no shell, because each case of the test needs its own loader folder. GTEST_SKIP
    // returns from here, and the test body is then not run.
    void SetUp() override
    {
        if (testing::real_runtime_installed()) {
            GTEST_SKIP() << testing::needs_the_double;
        }
    }
};

TEST_F(WithoutRuntime, TheWindowsAreReplacedByOneMessageAboutTheRuntime)
{
    enum class Case { NoLoader, NoRuntime, RealLoader };
    for (const Case missing : {Case::NoLoader, Case::NoRuntime, Case::RealLoader}) {
        SCOPED_TRACE(static_cast<int>(missing));
        if (missing == Case::NoLoader) {
            build(m_data.path()); // a folder without WebView2Loader.dll
        } else if (missing == Case::NoRuntime) {
            // Set only around build(), since the variable holds for the whole process and would
            // otherwise reach the next case too.
            SetEnvironmentVariableW(L"BRENVIK_WEBVIEW2_DOUBLE_NO_RUNTIME", L"1");
            build(double_folder());
            SetEnvironmentVariableW(L"BRENVIK_WEBVIEW2_DOUBLE_NO_RUNTIME", nullptr);
        } else {
            // The SDK's own loader, as shipped: no runtime can be found under Wine.
            build(testing::built_file(BRENVIK_WEBVIEW2_REAL_LOADER).parent_path());
        }
        // Checked straight after build() without running the message loop: a missing loader or
        // runtime is known at once and is not tried again through pauses first.
        ASSERT_FALSE(m_shell->shows_pages());
        // Five requests in a row, for all three windows, must together lead to the single message
        // counted below.
        EXPECT_FALSE(m_shell->show_window(window_label::setup));
        EXPECT_FALSE(m_shell->focus_window(window_label::setup));
        EXPECT_FALSE(m_shell->show_window(window_label::tray_menu));
        EXPECT_FALSE(m_shell->show_topmost_without_activating(window_label::toast));
        EXPECT_FALSE(m_shell->show_window(window_label::toast));

        std::atomic<bool> hub_windows_hidden{true};
        std::atomic<bool> offers_download{false};
        // The callback looks around while the message is still up, which is the only time its
        // button can be found.
        const int seen = close_runtime_message([&] {
            for (const auto& config : windows) {
                if (IsWindowVisible(host_of(config.label)) != FALSE) {
                    hub_windows_hidden = false;
                }
            }
            offers_download = testing::descendant_titled(FindWindowW(nullptr, L"Corvane Stable"),
                                                         std::wstring(RuntimeNotice::download_button)) != nullptr;
        });
        EXPECT_EQ(seen, 1) << "one message however often a window was asked for";
        EXPECT_TRUE(hub_windows_hidden);
        EXPECT_TRUE(offers_download);
        // Checked once more after the message was closed: it must neither remain nor come up again
        // for the other requests.
        EXPECT_EQ(messages_shown(), 0);
        // Called by hand so that the next case starts without this shell. The test framework calls
        // it again after the body, so it must bear running twice.
        TearDown();
    }
}

} // namespace
} // namespace brenvik_hub::windows_shell
