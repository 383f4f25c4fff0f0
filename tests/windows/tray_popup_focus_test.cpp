// The tray's clicks and the popup's focus as Windows sends them, message by message: a press on
// the taskbar takes the popup's focus before the icon hears of the press. A double click leaves
// the popup as its first click left it, a click on the icon while the popup is open closes it,
// and a focus loss elsewhere still hides it.

#include "shell/windows/tray_popup_focus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brenvik_hub::windows_shell {
namespace {

constexpr ULONGLONG double_click = 500;

// One step of a sequence: an icon message, the popup's focus loss, or the hold's time running out.
struct Step {
    enum Kind { Down, Up, DoubleClick, FocusLoss, HoldEnds } kind;
    ULONGLONG at;
    bool taskbar_in_front = true;
};

// What the shell does, step by step, starting with the popup closed.
struct Outcome {
    bool open = false;
    int refocused = 0;
    std::vector<std::string> log;
};

Outcome play(const std::vector<Step>& steps)
{
    TrayPopupFocus focus;
    Outcome out;
    for (const Step& step : steps) {
        const TrayMoment at{step.at, double_click, step.taskbar_in_front};
        if (step.kind == Step::FocusLoss) {
            if (!out.open) {
                continue; // only a shown popup loses the focus
            }
            switch (focus.focus_lost(at)) {
            case TrayPopupFocus::FocusLoss::Hide:
                out.open = false;
                out.log.emplace_back("hidden by focus loss");
                break;
            case TrayPopupFocus::FocusLoss::Keep:
                ++out.refocused;
                break;
            case TrayPopupFocus::FocusLoss::Hold:
                out.log.emplace_back("held");
                break;
            }
            continue;
        }
        if (step.kind == Step::HoldEnds) {
            if (focus.hold_ended()) {
                out.open = false;
                out.log.emplace_back("hidden after the hold");
            }
            continue;
        }
        TrayEvent event;
        event.kind = step.kind == Step::DoubleClick ? TrayEventKind::DoubleClick : TrayEventKind::Click;
        event.state = step.kind == Step::Down ? ButtonState::Down : ButtonState::Up;
        const auto verdict = focus.icon_event(event, at);
        if (verdict.hide_held) {
            out.open = false;
            out.log.emplace_back("hidden by the held focus loss");
        }
        if (verdict.refocus && out.open) {
            ++out.refocused;
        }
        // The click handler: a released click toggles the popup.
        if (verdict.pass && step.kind == Step::Up) {
            out.open = !out.open;
            out.log.emplace_back(out.open ? "opened" : "closed by the click");
            if (out.open) {
                focus.opened(at);
            }
        }
    }
    return out;
}

TEST(TrayPopupFocus, ADoubleClickLeavesThePopupAsItsFirstClickLeftIt)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool open;
    };
    const std::vector<Case> cases{
        {"the second press takes the focus before the icon hears of it, as on Windows",
         {{Step::Down, 0}, {Step::Up, 90}, {Step::FocusLoss, 200}, {Step::DoubleClick, 205}, {Step::Up, 290}},
         true},
        {"the icon hears of the second press before the focus goes",
         {{Step::Down, 0}, {Step::Up, 90}, {Step::DoubleClick, 200}, {Step::FocusLoss, 205}, {Step::Up, 290}},
         true},
        {"the hold's timer comes after the double click was seen",
         {{Step::Down, 0},
          {Step::Up, 90},
          {Step::FocusLoss, 200},
          {Step::DoubleClick, 205},
          {Step::Up, 290},
          {Step::HoldEnds, 700}},
         true},
        {"a Wine tray, which moves no focus",
         {{Step::Down, 0}, {Step::Up, 90}, {Step::DoubleClick, 200}, {Step::Up, 290}},
         true},
        {"a double click on the icon of an open popup closes it and leaves it closed",
         {{Step::Up, 0},
          {Step::Down, 3000},
          {Step::FocusLoss, 3001},
          {Step::Up, 3090},
          {Step::DoubleClick, 3200},
          {Step::FocusLoss, 3201},
          {Step::Up, 3290}},
         false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Outcome out = play(each.steps);
        EXPECT_EQ(out.open, each.open);
        if (each.open) {
            EXPECT_GE(out.refocused, 1) << "the taskbar kept the focus";
            EXPECT_EQ(std::count(out.log.begin(), out.log.end(), "opened"), 1);
        }
    }
}

TEST(TrayPopupFocus, AClickWhileOpenAndAFocusLossElsewhereStillHideIt)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases{
        {"a click on the icon while open: the focus loss hides, the release only confirms",
         {{Step::Up, 0}, {Step::FocusLoss, 3000}, {Step::Down, 3001}, {Step::Up, 3090}},
         {"opened", "hidden by focus loss"}},
        {"the same click soon after opening: held, then the plain press hides",
         {{Step::Up, 0}, {Step::FocusLoss, 300}, {Step::Down, 301}, {Step::Up, 390}},
         {"opened", "held", "hidden by the held focus loss"}},
        {"the icon hears of the press first",
         {{Step::Up, 0}, {Step::Down, 300}, {Step::FocusLoss, 301}, {Step::Up, 390}},
         {"opened", "hidden by focus loss"}},
        {"a press elsewhere on the taskbar soon after opening: hidden once the hold is over",
         {{Step::Up, 0}, {Step::FocusLoss, 300}, {Step::HoldEnds, 800}},
         {"opened", "held", "hidden after the hold"}},
        {"the focus goes to another program: hidden at once",
         {{Step::Up, 0}, {Step::FocusLoss, 100, false}},
         {"opened", "hidden by focus loss"}},
        {"the press that hid it, held long: its release still only confirms",
         {{Step::Up, 0}, {Step::FocusLoss, 3000}, {Step::Down, 3001}, {Step::Up, 5000}},
         {"opened", "hidden by focus loss"}},
        {"a taskbar that reports no press: the release within the double-click time confirms",
         {{Step::Up, 0}, {Step::FocusLoss, 3000}, {Step::Up, 3090}},
         {"opened", "hidden by focus loss"}},
        {"a press long after the hide opens it again",
         {{Step::Up, 0}, {Step::FocusLoss, 3000}, {Step::Down, 4000}, {Step::Up, 4090}},
         {"opened", "hidden by focus loss", "opened"}},
        {"two clicks where Wine moves no focus: open, then close",
         {{Step::Down, 0}, {Step::Up, 90}, {Step::Down, 3000}, {Step::Up, 3090}},
         {"opened", "closed by the click"}},
        {"the double click's last press seen long ago keeps no later focus loss",
         {{Step::Down, 0}, {Step::Up, 90}, {Step::DoubleClick, 200}, {Step::FocusLoss, 5000, false}},
         {"opened", "hidden by focus loss"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(play(each.steps).log, each.log);
    }
}

} // namespace
} // namespace brenvik_hub::windows_shell
