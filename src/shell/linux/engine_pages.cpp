#include "shell/linux/engine_pages.hpp"

#include "shell/common/bridge_script.hpp"
#include "shell/linux/bridge.hpp"
#include "shell/linux/page_view.hpp"
#include "shell/linux/web_engine.hpp"

#ifdef BRENVIK_TEST_AUTOMATION
#include "shell/linux/test_automation.hpp"
#endif

namespace brenvik_hub::linux_shell {

namespace {

class EnginePages final : public WebPages {
public:
    EnginePages(const WebPagesSetup& setup, std::unique_ptr<WebEngine> engine)
        : m_engine(std::move(engine)), m_bridge(std::make_unique<Bridge>(setup.ui)), m_process_log(setup.log),
          m_script(shell_common::bridge_script(shell_common::Transport::WebKit))
    {
        m_bridge->set_handler(setup.page_calls);
        m_bridge->attach(m_engine->context());
#ifdef BRENVIK_TEST_AUTOMATION
        if (setup.page_of) {
            // Every page here is a PageView: this module made it.
            m_automation = TestAutomation::start([page_of = setup.page_of](std::string_view label) -> WebKitWebView* {
                Page* page = page_of(label);
                return page == nullptr ? nullptr : static_cast<PageView*>(page)->view();
            });
        }
#endif
    }
    EnginePages(const EnginePages&) = delete;
    EnginePages& operator=(const EnginePages&) = delete;
    ~EnginePages() override
    {
#ifdef BRENVIK_TEST_AUTOMATION
        m_automation.reset();
#endif
        m_bridge->shut_down();
    }

    std::unique_ptr<Page> create_page(bool transparent) override
    {
        auto page =
            std::make_unique<PageView>(*m_engine, m_first_view, *m_bridge, m_script, transparent, m_process_log);
        if (m_first_view == nullptr) {
            m_first_view = page->view();
        }
        return page;
    }

    void shut_down() override
    {
        m_bridge->shut_down();
    }

private:
    std::unique_ptr<WebEngine> m_engine;
    std::unique_ptr<Bridge> m_bridge;
    // Before the views, which report to it as long as they live.
    WebProcessLog m_process_log;
    std::string m_script;
    WebKitWebView* m_first_view = nullptr; // held by its window
#ifdef BRENVIK_TEST_AUTOMATION
    std::unique_ptr<TestAutomation> m_automation;
#endif
};

} // namespace

WebPagesResult open_engine_pages(const WebPagesSetup& setup)
{
    auto engine = WebEngine::create(setup.content, setup.data_dir, setup.cache_dir, setup.page_modules_dir);
    if (!engine) {
        return std::unexpected(engine.error());
    }
    return std::make_unique<EnginePages>(setup, std::move(*engine));
}

} // namespace brenvik_hub::linux_shell
