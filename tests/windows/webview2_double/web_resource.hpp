#pragma once

// A page's request for a resource, as the host's WebResourceRequested handler sees it, and the
// response the host makes with the environment's CreateWebResourceResponse.

#include "com_object.hpp"

#include <optional>
#include <string>

namespace brenvik_double {

// Always a GET without content; headers are not imitated.
class WebResourceRequest final : public ComObject<ICoreWebView2WebResourceRequest> {
public:
    explicit WebResourceRequest(std::wstring uri) : m_uri(std::move(uri)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(m_uri, uri); }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return give(L"GET", method); }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return give(ComPtr<IStream>(), content); }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }

private:
    std::wstring m_uri;
};

// Keeps what it was made with; its headers are the text given to CreateWebResourceResponse.
class WebResourceResponse final : public ComObject<ICoreWebView2WebResourceResponse> {
public:
    WebResourceResponse(IStream* content, int status, std::wstring reason, std::wstring headers)
        : m_content(content), m_status(status), m_reason(std::move(reason)), m_headers(std::move(headers))
    {
    }

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return give(m_content, content); }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override
    {
        m_content = content;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override { return give(m_status, status); }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override
    {
        m_status = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return give(m_reason, reason); }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;

    [[nodiscard]] const std::wstring& headers() const { return m_headers; }

private:
    ComPtr<IStream> m_content;
    int m_status;
    std::wstring m_reason;
    std::wstring m_headers;
};

class WebResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    WebResourceRequestedArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override
    {
        return give(m_request, request);
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override
    {
        return give(m_response, response);
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override
    {
        m_response = response;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override
    {
        return give(m_context, context);
    }

    [[nodiscard]] ICoreWebView2WebResourceResponse* response() const { return m_response.Get(); }

private:
    ComPtr<ICoreWebView2WebResourceRequest> m_request;
    ComPtr<ICoreWebView2WebResourceResponse> m_response;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT m_context;
};

// What the page got for its request.
struct ResourceAnswer {
    bool filtered = false; // a filter matched, so the host was asked
    bool answered = false; // the host set a response
    int status = 0;
    std::wstring reason;
    std::wstring headers;
    std::string body;
};

// Reads the host's response, its content stream to the end.
ResourceAnswer read_answer(ICoreWebView2WebResourceResponse* response);

} // namespace brenvik_double
