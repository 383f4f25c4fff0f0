#include "environment.hpp"

#include "controller.hpp"
#include "message_window.hpp"
#include "text.hpp"
#include "web_resource.hpp"

namespace brenvik_double {

Environment::Environment(EnvironmentRecord record, HWND window)
    : m_index(state().add_environment(std::move(record), window, this)), m_window(window)
{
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
