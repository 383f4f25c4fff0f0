#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenvik_hub::texts {

// A language as the system names it ("pt_BR.UTF-8", "de-DE", "sr@latin", "zh-Hans-CN") in the
// catalogues' form: subtags joined by "-", the language in lower case, a script in title case, a
// region in upper case, encoding and modifier dropped ("pt-BR", "de-DE", "sr", "zh-Hans-CN").
// No value for "C", "POSIX" and anything that does not start with a language.
[[nodiscard]] std::optional<std::string> normalise_language_tag(std::string_view raw);

// The catalogue for the user's languages, most preferred first: the first preferred language
// that any catalogue matches wins, matched by its exact tag, then the tag cut back a subtag at a
// time ("pt-BR" → "pt"), then a catalogue of the same language ("pt" → "pt-BR", "zh-SG" →
// "zh-CN"), though never a Chinese catalogue of the other script ("zh-TW" is not "zh-CN").
// "en" when nothing matches. `available` holds the catalogues' tags.
[[nodiscard]] std::string choose_language(std::span<const std::string> preferred,
                                          std::span<const std::string> available);

} // namespace brenvik_hub::texts
