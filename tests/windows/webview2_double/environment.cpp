#include "environment.hpp"

#include "controller.hpp"
#include "event_args.hpp"
#include "message_window.hpp"
#include "text.hpp"
#include "web_resource.hpp"

namespace brenvik_double {

Environment::Environment(EnvironmentRecord record, HWND window)
    : m_index(state().add_environment(std::move(record), window, this)), m_window(window),
      m_browser_to_fail(state().take_browser_failure())
{
}

HRESULT Environment::QueryInterface(REFIID id, void** object)
{
    const bool newer = id == __uuidof(ICoreWebView2Environment2) || id == __uuidof(ICoreWebView2Environment3) ||
                       id == __uuidof(ICoreWebView2Environment4) || id == __uuidof(ICoreWebView2Environment5);
    if (newer && state().browser_exit() == BrowserExit::NotAnnounced) {
        if (object != nullptr) {
            *object = nullptr;
        }
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(id, object);
}

void Environment::announce_browser_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind)
{
    log_event({{"event", "browser_exited"}, {"environment", m_index}});
    const auto args = make<BrowserProcessExitedArgs>(kind);
    m_browser_process_exited.raise(static_cast<ICoreWebView2Environment*>(this), args.Get());
}

void view_closed(std::size_t environment, HWND window, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind)
{
    if (state().browser_exit() != BrowserExit::Soon || state().has_open_view(environment)) {
        return;
    }
    post_work(window, [environment, kind] {
        // Looked up on the environment's thread, where the host releases it.
        if (const ComPtr<Environment> live = state().environment(environment)) {
            live->announce_browser_exited(kind);
        }
    });
}

Environment::~Environment()
{
    state().forget_environment(m_index);
}

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
{
    if (handler == nullptr) {
        return E_POINTER;
    }
    using Handler = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
    const bool posted =
        post_work(m_window, [done = ComPtr<Handler>(handler), parent, index = m_index, window = m_window] {
            if (IsWindow(parent) == FALSE) {
                done->Invoke(E_INVALIDARG, nullptr);
                return;
            }
            if (const HRESULT refused = state().take_refusal(Creation::Controller); FAILED(refused)) {
                done->Invoke(refused, nullptr);
                return;
            }
            const auto controller = make<Controller>(index, parent, window);
            done->Invoke(S_OK, controller.Get());
            // A browser that dies at start: after the creations already under way, every view of
            // the environment closes and hears why.
            if (const ComPtr<Environment> live = state().environment(index); live && live->browser_to_fail()) {
                live->browser_failed();
                post_work(window, [view = controller->index()] { fail_browser_of(view); });
            }
        });
    return posted ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response)
{
    return give(ComPtr<ICoreWebView2WebResourceResponse>(
                    make<WebResourceResponse>(content, status, text_or_empty(reason), text_or_empty(headers))),
                response);
}

} // namespace brenvik_double
