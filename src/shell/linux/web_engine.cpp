#include "shell/linux/web_engine.hpp"

#include "shell/common/page_content.hpp"

#include <libsoup/soup.h>

namespace brenvik_hub::linux_shell {

void WebEngine::serve_page_file(WebKitURISchemeRequest* request, gpointer self)
{
    const ContentLoader content = static_cast<const WebEngine*>(self)->m_content;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const auto key = uri == nullptr ? std::nullopt : shell_common::content_key(uri, page_origin);
    const auto asset = key ? content(*key) : std::nullopt;
    if (!asset) {
        const GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not part of the hub's pages: %s",
                                          uri == nullptr ? "" : uri));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    const auto length = static_cast<gint64>(asset->bytes.size());
    auto bytes = GBytesPtr(g_bytes_new(asset->bytes.data(), asset->bytes.size()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
    // The response wants the bare MIME type; "text/css; charset=utf-8" would not count as CSS.
    const std::string_view full = asset->content_type;
    const std::string type(full.substr(0, full.find(';')));
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(full).c_str());
    for (const auto& [name, value] : shell_common::page_headers) {
        soup_message_headers_append(headers, std::string(name).c_str(), std::string(value).c_str());
    }
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string page_uri(std::string_view page)
{
    return std::string(page_origin) + "/" + std::string(page);
}

bool is_page_uri(std::string_view uri) noexcept
{
    return shell_common::is_origin_uri(uri, page_origin);
}

WebEngine::~WebEngine() = default;

Result<std::unique_ptr<WebEngine>> WebEngine::create(ContentLoader content, const std::filesystem::path& data_dir,
                                                     const std::filesystem::path& cache_dir,
                                                     const std::filesystem::path& page_modules_dir)
{
    std::unique_ptr<WebEngine> engine(new WebEngine(content));
    const std::string data = (data_dir / "webkit").string();
    const std::string cache = (cache_dir / "webkit").string();
    engine->m_data = adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                           cache.c_str(), nullptr));
    engine->m_context = adopt(webkit_web_context_new_with_website_data_manager(engine->m_data.get()));
    if (!engine->m_context) {
        return fail("the web engine could not be started");
    }
    WebKitWebContext* context = engine->m_context.get();
    // Three small local pages: no page cache of documents, no shared disk cache worth keeping.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(context, FALSE);
    const std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &WebEngine::serve_page_file, engine.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Module scripts need a secure, CORS-enabled origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // The pages' calls travel through the hub's own module in the page process, which gives a
    // port only to pages of this origin.
    webkit_web_context_set_web_extensions_directory(context, page_modules_dir.c_str());
    const std::string origin(page_origin);
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(origin.c_str()));

    engine->m_settings = adopt(webkit_settings_new());
    WebKitSettings* settings = engine->m_settings.get();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_html5_local_storage(settings, TRUE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_media_capabilities(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_smooth_scrolling(settings, TRUE);
    // Software rendering: no GPU process and far less memory for three small pages.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef BRENVIK_TEST_AUTOMATION
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
    return engine;
}

} // namespace brenvik_hub::linux_shell
