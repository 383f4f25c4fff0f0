#include "text.hpp"

#include "com_object.hpp"

#include <cstring>
#include <vector>

namespace brenvik_double {

std::string to_utf8(std::wstring_view text)
{
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring to_wide(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
    return out;
}

std::wstring text_or_empty(LPCWSTR text)
{
    return text == nullptr ? std::wstring() : std::wstring(text);
}

std::optional<std::wstring> text_or_null(LPCWSTR text)
{
    return text == nullptr ? std::nullopt : std::optional<std::wstring>(text);
}

std::string json_text(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::wstring json_string(std::wstring_view text)
{
    return to_wide(json_text(to_utf8(text)));
}

std::wstring environment_variable(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

bool wildcard_match(std::wstring_view pattern, std::wstring_view uri)
{
    // The pattern's elements: `*`, `?` or a literal character (a backslash makes `*` or `?` one).
    struct Element {
        wchar_t character;
        bool literal;
    };
    std::vector<Element> elements;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool escaped =
            pattern[i] == L'\\' && i + 1 < pattern.size() && (pattern[i + 1] == L'*' || pattern[i + 1] == L'?');
        if (escaped) {
            ++i;
        }
        elements.push_back({pattern[i], escaped || (pattern[i] != L'*' && pattern[i] != L'?')});
    }
    const auto is_star = [&](std::size_t p) { return !elements[p].literal && elements[p].character == L'*'; };
    // Filters are compared with the uri less its fragment.
    const std::wstring_view text = uri.substr(0, uri.find(L'#'));
    // Greedy with one backtrack point: the last `*` seen takes one more character on a mismatch.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = elements.size();
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < elements.size() && is_star(p)) {
            star = p++;
            star_text = t;
        } else if (p < elements.size() && (!elements[p].literal || elements[p].character == text[t])) {
            ++p;
            ++t;
        } else if (star < elements.size()) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < elements.size() && is_star(p)) {
        ++p;
    }
    return p == elements.size();
}

HRESULT give(std::wstring_view text, LPWSTR* out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*out == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*out, text.data(), text.size() * sizeof(wchar_t));
    (*out)[text.size()] = L'\0';
    return S_OK;
}

} // namespace brenvik_double
