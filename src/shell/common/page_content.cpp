#include "shell/common/page_content.hpp"

namespace brenvik_hub::shell_common {

bool is_origin_uri(std::string_view uri, std::string_view origin) noexcept
{
    return uri.size() > origin.size() && uri.starts_with(origin) && uri[origin.size()] == '/';
}

std::optional<std::string> content_key(std::string_view uri, std::string_view origin)
{
    if (!is_origin_uri(uri, origin)) {
        return std::nullopt;
    }
    const std::string_view path = uri.substr(origin.size());
    if (path.find_first_of("?#") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(path);
}

} // namespace brenvik_hub::shell_common
