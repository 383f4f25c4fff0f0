/*
 * Holds the hub's texts in the chosen language over English, and turns finished English messages
 * back into their template and values so they can be said in that language. Construction merges
 * the two catalogues and cuts the English core texts into patterns; `localize` tries these in
 * order and fills the translated text with the values it recovered. The texts in use are published
 * through one atomic pointer, while the objects behind it are kept for good, so readers take no
 * lock. Until something is published, readers get the built-in English.
 */
#include "core/texts/texts.hpp"

#include "content/builtin_content.hpp"
#include "content/content_table.hpp"
#include "core/json.hpp"
#include "core/texts/language.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace brenvik_hub::texts {

namespace {

constexpr std::string_view messages_folder = "/messages/";
constexpr std::string_view messages_suffix = ".txt";
// The native section's texts that the core's messages are made from.
constexpr std::string_view message_prefix = "core.";
// A message inside a message inside a message is as deep as any the hub makes.
constexpr int deepest_message = 3;

// Splits a text into literal, name, literal, ... at its placeholders.
std::vector<std::string> pieces_of(std::string_view text)
{
    // Starts with an empty literal and adds one after each name, so even indexes are literals even
    // when a text begins with a placeholder or has two in a row. "Open {path}: {why}" becomes
    // "Open ", "path", ": ", "why", "".
    std::vector<std::string> pieces{std::string()};
    std::size_t from = 0;
    while (from < text.size()) {
        const auto open = text.find('{', from);
        const auto close = open == std::string_view::npos ? open : text.find('}', open + 1);
        if (close == std::string_view::npos) {
            pieces.back().append(text.substr(from));
            break;
        }
        const auto name = text.substr(open + 1, close - open - 1);
        // Braces around something that is no name, such as "{ }", stay part of the literal.
        if (placeholder_names(text.substr(open, close - open + 1)).empty()) {
            pieces.back().append(text.substr(from, open + 1 - from));
            from = open + 1;
            continue;
        }
        pieces.back().append(text.substr(from, open - from));
        pieces.emplace_back(name);
        pieces.emplace_back();
        from = close + 1;
    }
    return pieces;
}

// Matches `message` against the pieces from `index` on, filling `values` (name, value).
bool match(const std::vector<std::string>& pieces, std::size_t index, std::string_view message,
           std::vector<std::pair<std::string_view, std::string_view>>& values)
{
    if (index % 2 == 0) {
        const std::string& literal = pieces[index];
        if (!message.starts_with(literal)) {
            return false;
        }
        message.remove_prefix(literal.size());
        // After the last literal nothing of the message may be left over, so a pattern has to
        // explain the whole message.
        return index + 1 == pieces.size() ? message.empty() : match(pieces, index + 1, message, values);
    }
    const std::string& next = pieces[index + 1];
    const bool last = index + 2 == pieces.size();
    if (last) {
        // The last placeholder takes everything up to the closing literal, but never an empty
        // value.
        if (message.size() <= next.size() || !message.ends_with(next)) {
            return false;
        }
        values.emplace_back(pieces[index], message.substr(0, message.size() - next.size()));
        return true;
    }
    // The shortest value first: the literal after a placeholder ends it at its first appearance.
    for (auto at = message.find(next, 1); at != std::string_view::npos; at = message.find(next, at + 1)) {
        // A guess that is undone if the rest does not fit, after which the next appearance of the
        // literal is tried. With "Open {path}: {why}", the message "Open a: b: c" gives path "a"
        // and why "b: c".
        values.emplace_back(pieces[index], message.substr(0, at));
        if (match(pieces, index + 1, message.substr(at), values)) {
            return true;
        }
        values.pop_back();
    }
    return false;
}

// `text` with each `{name}` that `value_of` knows replaced by its value; the others stay.
template <class ValueOf> std::string fill_with(std::string_view text, const ValueOf& value_of)
{
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t from = 0;
    while (from < text.size()) {
        const auto open = text.find('{', from);
        const auto close = open == std::string_view::npos ? open : text.find('}', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(from));
            break;
        }
        const std::optional<std::string_view> value = value_of(text.substr(open + 1, close - open - 1));
        if (!value) {
            // Keeps the opening brace and goes on right behind it, so a known placeholder further
            // inside is still found.
            out.append(text.substr(from, open + 1 - from));
            from = open + 1;
            continue;
        }
        out.append(text.substr(from, open - from));
        // The value goes straight to the output and is not scanned again, so braces inside a value
        // are never expanded.
        out.append(*value);
        from = close + 1;
    }
    return out;
}

std::string read_catalogue_text(std::string_view tag)
{
    std::string key(messages_folder);
    key.append(tag);
    key.append(messages_suffix);
    auto asset = content::load(key);
    // A missing asset reads as empty text, which parses to a catalogue without entries; the texts
    // built from it then read in English.
    return asset ? std::move(asset->bytes) : std::string();
}

// Every Texts ever made current stays: a reader may hold a text of an older one.
std::mutex kept_lock;
std::deque<std::unique_ptr<const Texts>> kept;
std::atomic<const Texts*> current_texts{nullptr};

const Texts& english_texts()
{
    // Built on first use; the language guarantees that threads arriving together wait for a single
    // initialisation.
    static const Texts english = embedded_texts("en");
    return english;
}

} // namespace

std::string fill(std::string_view text, std::initializer_list<Value> values)
{
    return fill_with(text, [&](std::string_view name) -> std::optional<std::string_view> {
        const auto value = std::ranges::find(values, name, &Value::first);
        return value == values.end() ? std::nullopt : std::optional(value->second);
    });
}

Texts::Texts(Catalogue english, Catalogue chosen, std::string tag)
    : m_tag(std::move(tag)), m_direction(chosen.direction), m_english(std::move(english))
{
    // The chosen language goes in first, because `emplace` leaves an existing key alone: the
    // English pass below then only fills the gaps. Swapping the two loops would make English win
    // everywhere.
    for (auto& entry : chosen.entries) {
        m_merged.emplace(entry.key, std::move(entry.text));
    }
    for (const auto& entry : m_english.entries) {
        m_merged.emplace(entry.key, entry.text);
        if (entry.key.starts_with(message_prefix)) {
            // The pattern's key is a view into `m_english`, so those entries must not be changed
            // or reallocated once the patterns exist.
            Pattern pattern{entry.key, pieces_of(entry.text)};
            // Steps over the names and counts literals only: "Open {path}: {why}" has 5 + 2 = 7.
            for (std::size_t i = 0; i < pattern.pieces.size(); i += 2) {
                pattern.literal_size += pattern.pieces[i].size();
            }
            m_patterns.push_back(std::move(pattern));
        }
    }
    // Longest literal first; the key decides between equals, so the order is the same every run.
    std::ranges::sort(m_patterns, [](const Pattern& a, const Pattern& b) {
        return a.literal_size != b.literal_size ? a.literal_size > b.literal_size : a.key < b.key;
    });
}

std::string_view Texts::text(std::string_view key) const
{
    const auto found = m_merged.find(std::string(key));
    // The fallback returns the caller's own view, not a stored string.
    return found == m_merged.end() ? key : std::string_view(found->second);
}

std::string Texts::format(std::string_view key, std::initializer_list<Value> values) const
{
    return fill(text(key), values);
}

std::string Texts::english(std::string_view key, std::initializer_list<Value> values) const
{
    // Looks in the English catalogue and not in the merged map, because `localize` can only
    // recognise messages made from the texts its patterns were cut from.
    const CatalogueEntry* entry = m_english.find(key);
    return fill(entry != nullptr ? std::string_view(entry->text) : key, values);
}

std::string Texts::localize(std::string_view english_message) const
{
    if (is_english()) {
        return std::string(english_message);
    }
    return localize(english_message, 0);
}

// The first pattern that fits the whole message decides, which is why their sort order matters.
// The recovered values are views into `message`, so it must stay alive until the result is built.
std::string Texts::localize(std::string_view message, int depth) const
{
    std::vector<std::pair<std::string_view, std::string_view>> values;
    for (const auto& pattern : m_patterns) {
        values.clear();
        if (!match(pattern.pieces, 0, message, values)) {
            continue;
        }
        std::vector<std::string> turned;
        turned.reserve(values.size());
        for (const auto& [name, value] : values) {
            // The message is depth 0 and its values are localized at depths 1 and 2; values found
            // at depth 2 are copied as they are, which bounds the recursion.
            turned.push_back(depth + 1 < deepest_message ? localize(value, depth + 1) : std::string(value));
        }
        // The same placeholders as the English text: each value goes in by name.
        return fill_with(text(pattern.key), [&](std::string_view name) -> std::optional<std::string_view> {
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (values[i].first == name) {
                    // The view points into `turned`, which outlives the filling.
                    return turned[i];
                }
            }
            return std::nullopt;
        });
    }
    return std::string(message);
}

std::string Texts::page_json() const
{
    Json messages = Json::object();
    // Walks the English entries, not the merged map, so a key that only the chosen language has
    // does not reach the pages.
    for (const auto& entry : m_english.entries) {
        messages[entry.key] = std::string(text(entry.key));
    }
    Json page = Json::object();
    page["lang"] = m_tag;
    page["dir"] = m_direction;
    page["messages"] = std::move(messages);
    return page.dump();
}

std::vector<std::string> embedded_tags()
{
    std::vector<std::string> tags;
    for (const auto& entry : content::entries()) {
        if (entry.key.starts_with(messages_folder) && entry.key.ends_with(messages_suffix)) {
            // "/messages/de.txt" is 16 characters, less 10 for the folder and 4 for the suffix,
            // which leaves "de".
            tags.emplace_back(entry.key.substr(messages_folder.size(),
                                               entry.key.size() - messages_folder.size() - messages_suffix.size()));
        }
    }
    return tags;
}

Catalogue embedded_catalogue(std::string_view tag)
{
    return parse_catalogue(read_catalogue_text(tag));
}

Texts embedded_texts(std::string_view tag)
{
    Catalogue english = embedded_catalogue("en");
    // Copied before `english` is moved from below; for English both roles hold the same catalogue.
    Catalogue chosen = tag == "en" ? english : embedded_catalogue(tag);
    return Texts(std::move(english), std::move(chosen), std::string(tag));
}

const Texts& current()
{
    // The acquire pairs with the release in `use_texts`, so a reader that sees the pointer also
    // sees the finished object behind it.
    const Texts* chosen = current_texts.load(std::memory_order_acquire);
    return chosen != nullptr ? *chosen : english_texts();
}

void choose_texts(std::span<const std::string> preferred_languages)
{
    const auto tags = embedded_tags();
    const std::string tag = choose_language(preferred_languages, tags);
    // With nothing published yet, `current` already answers in English. If other texts are in use,
    // English has to be published to replace them.
    if (tag == "en" && current_texts.load(std::memory_order_acquire) == nullptr) {
        return;
    }
    use_texts(embedded_texts(tag));
}

void use_texts(Texts texts)
{
    const std::scoped_lock hold(kept_lock);
    // Stored before the pointer is published. Each object has its own allocation, so its address
    // holds while the queue grows, and removing one would break the promise that returned texts
    // last.
    kept.push_back(std::make_unique<const Texts>(std::move(texts)));
    current_texts.store(kept.back().get(), std::memory_order_release);
}

} // namespace brenvik_hub::texts
