#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brenvik_hub::shell_common {

// The pages load only their own files; the bridge is injected by the shell, not by a script of
// the page, so no script source beyond 'self' is needed.
inline constexpr std::string_view content_security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'none'; media-src 'none'; object-src 'none'; frame-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// The built-in content's key for a URI of the pages' origin ("<origin>/setup.html" gives
// "/setup.html"); nothing for a URI of any other origin, or with a query or fragment, which no
// page asks for. The key is looked up as it stands: no decoding, so an encoded or back-slashed
// path is simply not in the table.
[[nodiscard]] std::optional<std::string> content_key(std::string_view uri, std::string_view origin);

// True for a URI of the pages' own origin.
[[nodiscard]] bool is_origin_uri(std::string_view uri, std::string_view origin) noexcept;

// The headers every served file carries besides its content type.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> page_headers{{
    {"Content-Security-Policy", content_security_policy},
    {"X-Content-Type-Options", "nosniff"},
    {"Cache-Control", "no-store"},
}};

} // namespace brenvik_hub::shell_common
