#pragma once

// The WebView2 SDK as this shell uses it from MinGW: the SDK's header with its interface
// identifiers, smart pointers for its objects and completion/event handlers made from lambdas.

#include <webview2_uuids.hpp>

#include <objbase.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace brenvik_hub::windows_shell::webview2 {

using Microsoft::WRL::ComPtr;

// A string the runtime allocated for the caller, freed with CoTaskMemFree.
struct CoTaskMemFreer {
    void operator()(wchar_t* text) const noexcept { CoTaskMemFree(text); }
};
using CoTaskString = std::unique_ptr<wchar_t, CoTaskMemFreer>;

// Takes over an LPWSTR out-parameter: `CoTaskString text; const HRESULT got = get(OutString(text));`.
// The string is handed over when the temporary ends, at the end of the whole expression: test
// `text` only in a later statement.
class OutString {
public:
    explicit OutString(CoTaskString& owner) : m_owner(owner) {}
    OutString(const OutString&) = delete;
    OutString& operator=(const OutString&) = delete;
    OutString(OutString&&) = delete;
    OutString& operator=(OutString&&) = delete;
    ~OutString() { m_owner.reset(m_raw); }
    operator LPWSTR*() noexcept { return &m_raw; } // NOLINT(google-explicit-constructor): an out-parameter

private:
    CoTaskString& m_owner;
    LPWSTR m_raw = nullptr;
};

[[nodiscard]] inline std::wstring text_of(const CoTaskString& text)
{
    return text ? std::wstring(text.get()) : std::wstring();
}

// Takes over a reference the caller already owns (MinGW's ComPtr::Attach adds one of its own).
template <class Interface> [[nodiscard]] ComPtr<Interface> adopt(Interface* owned)
{
    ComPtr<Interface> pointer;
    *pointer.GetAddressOf() = owned;
    return pointer;
}

namespace detail {

// COM interfaces have no virtual destructor by design: an object deletes itself in Release, as
// its own final type, so none is needed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <class Method> struct InvokeOf;
template <class Interface, class... Args> struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
    template <class F> class Handler final : public Interface {
    public:
        explicit Handler(F function) : m_function(std::move(function)) {}
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;
        Handler(Handler&&) = delete;
        Handler& operator=(Handler&&) = delete;
        ~Handler() = default;

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
        {
            if (object == nullptr) {
                return E_POINTER;
            }
            if (id == __uuidof(Interface) || id == __uuidof(IUnknown)) {
                *object = static_cast<Interface*>(this);
                AddRef();
                return S_OK;
            }
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
        ULONG STDMETHODCALLTYPE Release() override
        {
            const ULONG left = --m_references;
            if (left == 0) {
                delete this;
            }
            return left;
        }
        HRESULT STDMETHODCALLTYPE Invoke(Args... arguments) override { return m_function(arguments...); }

    private:
        F m_function;
        std::atomic<ULONG> m_references{1};
    };
};

#pragma GCC diagnostic pop

} // namespace detail

// A COM handler of the SDK's one-method handler interfaces, calling `function` with Invoke's
// arguments: handler<ICoreWebView2WebMessageReceivedEventHandler>([](auto* view, auto* args) {…}).
template <class Interface, class F> [[nodiscard]] ComPtr<Interface> handler(F function)
{
    using Made = typename detail::InvokeOf<decltype(&Interface::Invoke)>::template Handler<F>;
    return adopt<Interface>(new Made(std::move(function)));
}

} // namespace brenvik_hub::windows_shell::webview2
