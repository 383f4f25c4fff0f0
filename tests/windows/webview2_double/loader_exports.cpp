// The loader's two entry points, with the signatures WebView2.h declares for them.

#include "double_state.hpp"
#include "environment.hpp"
#include "message_window.hpp"
#include "text.hpp"

namespace brenvik_double {

namespace {

const HRESULT no_runtime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

bool runtime_missing()
{
    return environment_variable(L"BRENVIK_WEBVIEW2_DOUBLE_NO_RUNTIME") == L"1";
}

std::optional<std::wstring> browser_arguments(ICoreWebView2EnvironmentOptions* options)
{
    LPWSTR arguments = nullptr;
    if (options == nullptr || FAILED(options->get_AdditionalBrowserArguments(&arguments)) || arguments == nullptr) {
        return std::nullopt;
    }
    std::wstring copy(arguments);
    CoTaskMemFree(arguments);
    return copy;
}

} // namespace

} // namespace brenvik_double

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    using namespace brenvik_double;
    if (handler == nullptr) {
        return E_POINTER;
    }
    const HWND window = thread_window();
    if (window == nullptr) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    // Read now: the host may change its options once the call returns.
    EnvironmentRecord record{text_or_null(browser_folder), text_or_null(user_data_folder), options != nullptr,
                             browser_arguments(options)};
    using Handler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
    const bool posted =
        post_work(window, [done = ComPtr<Handler>(handler), record, window, missing = runtime_missing()] {
            // Without a runtime the failure, too, arrives through the handler.
            if (missing) {
                done->Invoke(no_runtime, nullptr);
                return;
            }
            if (const HRESULT refused = state().take_refusal(Creation::Environment); FAILED(refused)) {
                log_event({{"event", "environment_refused"}, {"result", static_cast<long>(refused)}});
                done->Invoke(refused, nullptr);
                return;
            }
            const auto environment = make<Environment>(record, window);
            log_event({{"event", "environment"},
                       {"environment", environment->index()},
                       {"user_data_folder", to_utf8(record.user_data_folder.value_or(L""))}});
            done->Invoke(S_OK, environment.Get());
        });
    return posted ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR /*browser_folder*/, LPWSTR* version)
{
    using namespace brenvik_double;
    if (version == nullptr) {
        return E_POINTER;
    }
    if (runtime_missing()) {
        *version = nullptr;
        return no_runtime;
    }
    return give(runtime_version, version);
}
