#pragma once

// What the hub's executable and its web pages module share. The executable links GTK only; the
// web engine's libraries come with the module, which the hub loads once its tray icon is up
// (loading those libraries takes longer than the whole rest of start-up). Both sides are built
// together, so C++ types may cross.

#include "content/builtin_content.hpp"
#include "core/panel_outline.hpp"
#include "core/result.hpp"
#include "core/shell.hpp"
#include "shell/linux/ui_thread.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik_hub::linux_shell {

// Where the page is not drawn yet, or is clear: its darkest base colour where the desktop cannot
// show through (no compositor), else nothing.
inline constexpr GdkRGBA page_opaque_background{5.0 / 255.0, 12.0 / 255.0, 10.0 / 255.0, 1.0};
inline constexpr GdkRGBA page_clear_background{0.0, 0.0, 0.0, 0.0};

// A window's page as the shell sees it. Every method runs on the UI thread.
class Page {
public:
    using MoveRequest = std::function<void(const GdkEventButton& press)>;
    using OutlineSink = std::function<void(std::optional<PanelOutline> outline)>;

    Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    virtual ~Page() = default;

    [[nodiscard]] virtual GtkWidget* widget() const noexcept = 0;
    // Loads one of the built-in pages ("setup.html").
    virtual void load(std::string_view page) = 0;
    // Hands the event ({"event":…,"payload":…}) to the page's bridge, or keeps it until the
    // page has finished loading.
    virtual void deliver(const std::string& event_json) = 0;
    // The page's drag region asks the window to follow the pointer.
    virtual void on_move_request(MoveRequest request) = 0;
    // Called each time the page has finished loading.
    virtual void on_loaded(std::function<void()> loaded) = 0;
    // Reads the outline of the page's panel (its element marked data-panel) as laid out, without
    // its transforms, in CSS pixels, once the page's viewport has the given size (a window just
    // resized, or zoomed anew, lays its page out a moment later; after a second it is read as it
    // stands); none when the page has no panel or cannot answer. Never called back after the page
    // is gone.
    virtual void read_panel_outline(Size viewport, OutlineSink done) = 0;
};

// The built-in content, which stays in the executable.
using ContentLoader = std::optional<content::Asset> (*)(std::string_view path);

struct WebPagesSetup {
    UiThread& ui;
    PageCallHandler page_calls;
    ContentLoader content;
    std::filesystem::path data_dir;
    std::filesystem::path cache_dir;
    // The folder of the hub's module for the engine's page process.
    std::filesystem::path page_modules_dir;
    // Test builds: the page of a window, by label, for the tests' page automation.
    std::function<Page*(std::string_view label)> page_of;
    // The hub's log: told when the web process ends and when the pages are back.
    LogSink log;
};

// The engine's side of the hub: one web context, the page bridge, and a view per window, all
// sharing one web process. Lives on the UI thread.
class WebPages {
public:
    WebPages() = default;
    WebPages(const WebPages&) = delete;
    WebPages& operator=(const WebPages&) = delete;
    virtual ~WebPages() = default;

    // A view for one window's page; the first one starts the web process.
    [[nodiscard]] virtual std::unique_ptr<Page> create_page(bool transparent) = 0;
    // Waits for running page calls; queued ones are dropped. Called after the loop has ended.
    virtual void shut_down() = 0;
};

using WebPagesResult = Result<std::unique_ptr<WebPages>>;

// The module's one exported function, looked up by name: fills result with the hub's web pages
// or why they could not be made. Must run on the UI thread, after GTK is initialised.
using OpenWebPages = void (*)(const WebPagesSetup* setup, WebPagesResult* result);
inline constexpr const char* open_web_pages_entry = "brenvik_open_web_pages";

// The module, in a folder of its own beside the executable: a shared object right in a folder
// under /usr/lib would make the package run ldconfig for a module no one links against.
inline constexpr std::string_view web_pages_module_path = "web-pages/brenvik-web-pages.so";

} // namespace brenvik_hub::linux_shell
