#include "content/builtin_content.hpp"

#include "content/content_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

namespace brenvik_hub::content {

std::string_view content_type_for(std::string_view path)
{
    const auto dot = path.rfind('.');
    const auto extension = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    if (extension == "html") {
        return "text/html; charset=utf-8";
    }
    if (extension == "css") {
        return "text/css; charset=utf-8";
    }
    if (extension == "js") {
        return "text/javascript; charset=utf-8";
    }
    if (extension == "svg") {
        return "image/svg+xml";
    }
    if (extension == "txt") {
        return "text/plain; charset=utf-8";
    }
    if (extension == "md") {
        return "text/markdown; charset=utf-8";
    }
    return "application/octet-stream";
}

std::optional<Asset> load(std::string_view path)
{
    const auto table = entries();
    const auto found = std::ranges::lower_bound(table, path, {}, &TableEntry::key);
    if (found == table.end() || found->key != path) {
        return std::nullopt;
    }
    std::string bytes(found->plain_size, '\0');
    std::size_t size = bytes.size();
    if (BrotliDecoderDecompress(found->size, found->data, &size, reinterpret_cast<std::uint8_t*>(bytes.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        size != found->plain_size) {
        return std::nullopt;
    }
    return Asset{std::move(bytes), content_type_for(path)};
}

} // namespace brenvik_hub::content
