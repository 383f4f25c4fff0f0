#pragma once

#include "core/texts/catalogue.hpp"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brenvik_hub::texts {

// A `{name}` placeholder's value.
using Value = std::pair<std::string_view, std::string_view>;

// The texts of one language with English under them: a key the language lacks reads in English,
// and a key English lacks reads as the key itself (a test finds it).
class Texts {
public:
    Texts(Catalogue english, Catalogue chosen, std::string tag);

    [[nodiscard]] const std::string& tag() const { return m_tag; }
    [[nodiscard]] const std::string& direction() const { return m_direction; }
    [[nodiscard]] bool is_english() const { return m_tag == "en"; }

    // Lives as long as these texts; a missing key's text is `key` itself, so keep it alive too.
    [[nodiscard]] std::string_view text(std::string_view key) const;
    // The text with each `{name}` of `values` put in; a placeholder without a value stays.
    [[nodiscard]] std::string format(std::string_view key, std::initializer_list<Value> values) const;

    // The English text of `key` with its values put in, whatever the language: the core makes its
    // messages so, one source with the catalogue, and `localize` turns them where they leave.
    [[nodiscard]] std::string english(std::string_view key, std::initializer_list<Value> values = {}) const;

    // The core's messages are English values inside the hub (hub.log keeps them so). Where one
    // leaves the hub for a person, this finds the English text of the native section
    // (`core.*`) it was made from, with the values it was made with, and gives the same message
    // in this language, its values turned the same way (a message may hold another). A message
    // that no text made comes back as it is.
    [[nodiscard]] std::string localize(std::string_view english_message) const;

    // What the pages get: {"lang","dir","messages"} with every English key, each in this
    // language where it has the text.
    [[nodiscard]] std::string page_json() const;

private:
    struct Pattern {
        std::string_view key;
        std::vector<std::string> pieces; // literal, name, literal, name, ... (even index: literal)
        std::size_t literal_size = 0;
    };

    [[nodiscard]] std::string localize(std::string_view message, int depth) const;

    std::string m_tag;
    std::string m_direction;
    Catalogue m_english;
    std::unordered_map<std::string, std::string> m_merged;
    std::vector<Pattern> m_patterns; // most literal text first, so the most specific text wins
};

// `{name}` replaced by its value in `text`.
[[nodiscard]] std::string fill(std::string_view text, std::initializer_list<Value> values);

// The tags of the catalogues built into the executable ("ar", "de", ..., "zh-CN").
[[nodiscard]] std::vector<std::string> embedded_tags();
// The built-in catalogue of `tag`, parsed; empty when there is none.
[[nodiscard]] Catalogue embedded_catalogue(std::string_view tag);
// The built-in texts of `tag` over English.
[[nodiscard]] Texts embedded_texts(std::string_view tag);

// The hub's texts: English until `choose_texts` ran, then the chosen language's. Read from any
// thread; what it returns lives as long as the process.
[[nodiscard]] const Texts& current();
// Chooses among the built-in catalogues for the user's languages, most preferred first, and
// makes that the hub's texts. Called once at start, before any thread reads them.
void choose_texts(std::span<const std::string> preferred_languages);
// The same with texts already made (a test's, or English again).
void use_texts(Texts texts);

// Shorthands for the current texts.
[[nodiscard]] inline std::string_view text(std::string_view key)
{
    return current().text(key);
}
[[nodiscard]] inline std::string format(std::string_view key, std::initializer_list<Value> values)
{
    return current().format(key, values);
}
[[nodiscard]] inline std::string english(std::string_view key, std::initializer_list<Value> values = {})
{
    return current().english(key, values);
}
[[nodiscard]] inline std::string localize(std::string_view english_message)
{
    return current().localize(english_message);
}
// A native window's title ("window.title.<label>").
[[nodiscard]] inline std::string window_title(std::string_view label)
{
    return std::string(current().text("window.title." + std::string(label)));
}

} // namespace brenvik_hub::texts
