#include "shell/windows/web_engine.hpp"

#include "shell/common/bridge_script.hpp"

#include <system_error>

namespace brenvik_hub::windows_shell {

WebEngine::WebEngine(std::unique_ptr<webview2::Loader> loader, std::filesystem::path user_data)
    : m_loader(std::move(loader)), m_user_data(std::move(user_data)),
      m_bridge(shell_common::bridge_script(shell_common::Transport::WebView2))
{
}

WebEngine::~WebEngine()
{
    // Views first: they close their controllers while the environment still exists.
    m_views.clear();
}

Result<std::unique_ptr<WebEngine>> WebEngine::create(const std::filesystem::path& loader_folder,
                                                     std::filesystem::path user_data)
{
    auto loader = webview2::Loader::load(loader_folder);
    if (!loader) {
        return std::unexpected(loader.error());
    }
    // Asked of the loader, not the registry: a per-user runtime leaves no machine-wide keys.
    if (auto version = (*loader)->runtime_version(); !version) {
        return std::unexpected(version.error());
    }
    std::error_code error;
    std::filesystem::create_directories(user_data, error);
    return std::unique_ptr<WebEngine>(new WebEngine(std::move(*loader), std::move(user_data)));
}

void WebEngine::add_view(HostWindow& host, std::string page, UiThread& ui, shell_common::PageCalls& calls)
{
    m_views.push_back(
        std::make_unique<PageView>(host, std::move(page), ui, calls, m_bridge, [this] { browser_gone(); }));
    if (m_environment) {
        m_views.back()->attach(m_environment);
    }
}

void WebEngine::start()
{
    if (m_starting) {
        return;
    }
    m_starting = true;
    const auto done = webview2::handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this, alive = std::weak_ptr<int>(m_alive)](HRESULT result, ICoreWebView2Environment* environment) {
            return alive.expired() ? S_OK : environment_created(result, environment);
        });
    if (FAILED(m_loader->create_environment(m_user_data, done.Get()))) {
        m_starting = false;
    }
}

HRESULT WebEngine::environment_created(HRESULT result, ICoreWebView2Environment* environment)
{
    m_starting = false;
    if (FAILED(result) || environment == nullptr) {
        return S_OK; // the windows stay without pages; the hub still supervises the companion
    }
    m_environment = environment;
    for (auto& view : m_views) {
        view->attach(m_environment);
    }
    return S_OK;
}

void WebEngine::browser_gone()
{
    // Every view of the old environment reports it; one new environment serves them all.
    if (!m_environment) {
        return;
    }
    m_environment.Reset();
    start();
}

void WebEngine::emit(const std::string& event_json)
{
    for (auto& view : m_views) {
        view->deliver(event_json);
    }
}

} // namespace brenvik_hub::windows_shell
