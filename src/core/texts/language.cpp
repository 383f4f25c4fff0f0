/*
 * Picks a catalogue tag for a list of system language names. Each name is first normalised, then
 * matched against the available tags, first by cutting subtags off its end and then by language
 * alone, where Chinese also has to agree on the script. A name that cannot be normalised or
 * matched is passed over for the next one. The character helpers work on ASCII only, so the result
 * does not depend on the process's locale.
 */
#include "core/texts/language.hpp"

#include <algorithm>
#include <iterator>
#include <ranges>
#include <vector>

namespace brenvik_hub::texts {

namespace {

bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::vector<std::string_view> subtags(std::string_view tag)
{
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    // Runs once more when `from` equals the size, so an empty tag gives one empty part and "pt-"
    // gives "pt" and an empty part. The normaliser relies on this to refuse stray dashes.
    while (from <= tag.size()) {
        const auto dash = std::min(tag.find('-', from), tag.size());
        parts.push_back(tag.substr(from, dash - from));
        from = dash + 1;
    }
    return parts;
}

bool same_tag(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view primary(std::string_view tag)
{
    return tag.substr(0, tag.find('-'));
}

// The script a Chinese tag is written in, said or implied by its region; empty when neither.
std::string chinese_script(std::string_view tag)
{
    std::string script;
    for (const auto part : subtags(tag) | std::views::drop(1)) {
        if (same_tag(part, "Hans") || same_tag(part, "Hant")) {
            // A script that is written out wins over one implied by a region: "zh-Hant-CN" is
            // Hant. It is returned as the tag spells it, and `match` compares scripts exactly, so
            // catalogue tags must write it in title case.
            return std::string(part);
        }
        if (same_tag(part, "TW") || same_tag(part, "HK") || same_tag(part, "MO")) {
            script = "Hant";
        } else if (same_tag(part, "CN") || same_tag(part, "SG") || same_tag(part, "MY")) {
            script = "Hans";
        }
    }
    return script;
}

// Expects `wanted` in normalised form, because the test for "zh" is case-sensitive. The result is
// the catalogue's own spelling of the tag.
std::optional<std::string> match(std::string_view wanted, std::span<const std::string> available)
{
    std::string_view cut = wanted;
    // "zh-Hans-CN" is tried whole, then as "zh-Hans", then as "zh".
    while (!cut.empty()) {
        for (const auto& tag : available) {
            if (same_tag(tag, cut)) {
                return tag;
            }
        }
        const auto dash = cut.rfind('-');
        cut = dash == std::string_view::npos ? std::string_view{} : cut.substr(0, dash);
    }
    const std::string_view language = primary(wanted);
    const std::string script = language == "zh" ? chinese_script(wanted) : std::string();
    // The first fitting tag wins, so the order of `available` decides between, say, "pt-BR" and
    // "pt-PT" for "pt".
    for (const auto& tag : available) {
        if (!same_tag(primary(tag), language)) {
            continue;
        }
        const std::string other = language == "zh" ? chinese_script(tag) : std::string();
        // Scripts clash only when both are known: "zh-SG" and "zh-CN" are both Hans and match,
        // while "zh-TW" is Hant and passes "zh-CN" by.
        if (script.empty() || other.empty() || script == other) {
            return tag;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> normalise_language_tag(std::string_view raw)
{
    // A missing mark gives npos, the largest value, so the smaller position is the first mark
    // present, or the whole name is kept.
    std::string_view tag = raw.substr(0, std::min(raw.find('.'), raw.find('@')));
    std::string joined(tag);
    std::ranges::replace(joined, '_', '-');
    std::string result;
    bool first = true;
    for (const auto part : subtags(joined)) {
        if (part.empty() || !std::ranges::all_of(part, [](char c) { return is_alpha(c) || is_digit(c); })) {
            return std::nullopt;
        }
        if (first) {
            // The length limit is what refuses "C" and "POSIX".
            if (part.size() < 2 || part.size() > 3 || !std::ranges::all_of(part, is_alpha)) {
                return std::nullopt;
            }
            std::ranges::transform(part, std::back_inserter(result), lower);
            first = false;
            continue;
        }
        result.push_back('-');
        // The shape of a subtag decides its case: four letters are a script, two letters or three
        // digits a region, and the rest goes to lower case.
        if (part.size() == 4 && std::ranges::all_of(part, is_alpha)) {
            result.push_back(upper(part[0]));
            std::ranges::transform(part.substr(1), std::back_inserter(result), lower);
        } else if ((part.size() == 2 && std::ranges::all_of(part, is_alpha)) ||
                   (part.size() == 3 && std::ranges::all_of(part, is_digit))) {
            std::ranges::transform(part, std::back_inserter(result), upper);
        } else {
            std::ranges::transform(part, std::back_inserter(result), lower);
        }
    }
    if (first) {
        return std::nullopt;
    }
    return result;
}

std::string choose_language(std::span<const std::string> preferred, std::span<const std::string> available)
{
    for (const auto& raw : preferred) {
        const auto tag = normalise_language_tag(raw);
        if (!tag) {
            continue;
        }
        // One preferred language goes through all its fallbacks before the next is looked at: for
        // "pt-BR" then "de", an available "pt-PT" beats "de".
        if (auto found = match(*tag, available)) {
            return *found;
        }
    }
    return "en";
}

} // namespace brenvik_hub::texts
