#pragma once

// Texts between the SDK's UTF-16 and the double's UTF-8 JSON.

#include <windows.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace brenvik_double {

std::string to_utf8(std::wstring_view text);
std::wstring to_wide(std::string_view text);

// A caller's string argument; null reads as no text.
std::wstring text_or_empty(LPCWSTR text);
std::optional<std::wstring> text_or_null(LPCWSTR text);

// UTF-8 JSON text; text that is not UTF-8 is replaced rather than failing.
std::string json_text(const nlohmann::json& value);

// The JSON text of a string value, as a page's postMessage("…") arrives.
std::wstring json_string(std::wstring_view text);

// The value of an environment variable, empty when unset.
std::wstring environment_variable(const wchar_t* name);

// The SDK's filter patterns, matched against the uri less its fragment: `*` stands for any run
// of characters, `?` for one, and a backslash makes either literal.
bool wildcard_match(std::wstring_view pattern, std::wstring_view uri);

} // namespace brenvik_double
