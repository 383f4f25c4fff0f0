#include "web_resource.hpp"

#include "text.hpp"

#include <array>

namespace brenvik_double {

HRESULT WebResourceResponse::put_ReasonPhrase(LPCWSTR reason)
{
    m_reason = text_or_empty(reason);
    return S_OK;
}

WebResourceRequestedArgs::WebResourceRequestedArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
    : m_request(make<WebResourceRequest>(std::move(uri))), m_context(context)
{
}

ResourceAnswer read_answer(ICoreWebView2WebResourceResponse* response)
{
    ResourceAnswer answer;
    answer.filtered = true;
    if (response == nullptr) {
        return answer;
    }
    answer.answered = true;
    response->get_StatusCode(&answer.status);
    LPWSTR reason = nullptr;
    if (SUCCEEDED(response->get_ReasonPhrase(&reason)) && reason != nullptr) {
        answer.reason = reason;
        CoTaskMemFree(reason);
    }
    // Our own responses keep the headers' text; a response of the host's own making has none here.
    if (const auto* own = dynamic_cast<const WebResourceResponse*>(response)) {
        answer.headers = own->headers();
    }
    ComPtr<IStream> content;
    if (FAILED(response->get_Content(&content)) || !content) {
        return answer;
    }
    std::array<char, 4096> chunk{};
    for (ULONG read = 0; SUCCEEDED(content->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &read)) && read > 0;) {
        answer.body.append(chunk.data(), read);
    }
    return answer;
}

} // namespace brenvik_double
