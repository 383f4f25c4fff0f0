// The hub's texts: the catalogue reader over malformed and edge lines, the language choice for
// what systems name their languages, placeholders, the core's messages turned into another
// language, the pages' record, and the catalogues as the executable carries them.

#include "core/command_line/answers.hpp"
#include "core/command_line/options.hpp"
#include "core/companion/answer.hpp"
#include "core/companion/status.hpp"
#include "core/identity.hpp"
#include "core/texts/catalogue.hpp"
#include "core/texts/language.hpp"
#include "core/texts/replies.hpp"
#include "core/texts/texts.hpp"
#include "core/tray_name.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brenvik_hub::texts {
namespace {

// Keys the entries by name and drops their order and section. A key that occurs twice would keep
// its later text here, so the case with a second text for "a" also fails if the reader lets both
// through.
std::map<std::string, std::string> entries_of(const Catalogue& catalogue)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : catalogue.entries) {
        entries[entry.key] = entry.text;
    }
    return entries;
}

struct LineCase {
    const char* name;
    std::string text;
    std::map<std::string, std::string> entries;
    // Lines count from 1 and are compared in the order the reader reports them.
    std::vector<int> problem_lines;
};

TEST(CatalogueReader, ReadsTextsAndNotesEveryLineItLeavesOut)
{
    // The separator needs spaces around it, so "a=b" is refused, and only the first one splits, so
    // "x = y" survives as a text. Escapes are decoded from left to right in one go: in "C:\\new"
    // the two backslashes become one and the n stays a letter. The byte order mark is a string
    // literal of its own because the "a" after it would otherwise be read as one more hex digit of
    // the escape.
    const std::vector<LineCase> cases{
        {"a plain text", "a.b = Hello", {{"a.b", "Hello"}}, {}},
        {"split at the first separator", "a = x = y", {{"a", "x = y"}}, {}},
        {"spaces around trimmed", "  a  =   Hello there  \t", {{"a", "Hello there"}}, {}},
        {"a carriage return is no character", "a = Hello\r\nb = Bye\r\n", {{"a", "Hello"}, {"b", "Bye"}}, {}},
        {"escapes", R"(a = one\ntwo \\ three)", {{"a", "one\ntwo \\ three"}}, {}},
        {"a backslash before n escaped", R"(a = C:\\new)", {{"a", "C:\\new"}}, {}},
        {"placeholders stay",
         "a = Could not open {browser}: {reason}",
         {{"a", "Could not open {browser}: {reason}"}},
         {}},
        {"notes and blank lines", "# a = note\n\n   \n#b = x\na = y", {{"a", "y"}}, {}},
        {"a byte order mark",
         "\xEF\xBB\xBF"
         "a = x",
         {{"a", "x"}},
         {}},
        {"no final line break", "a = x\nb = y", {{"a", "x"}, {"b", "y"}}, {}},
        {"no separator", "a.b\nc = d", {{"c", "d"}}, {1}},
        {"separator without spaces", "a=b", {}, {1}},
        {"no text", "a = \nb =", {}, {1, 2}},
        {"upper-case key", "A.b = x", {}, {1}},
        {"key with a space", "a b = x", {}, {1}},
        {"key with a slash", "a/b = x", {}, {1}},
        {"empty key", " = x", {}, {1}},
        {"a second text", "a = first\na = second", {{"a", "first"}}, {2}},
        {"an unknown escape", R"(a = tab\there)", {}, {1}},
        {"a trailing backslash", R"(a = end\)", {}, {1}},
        {"an unknown property", "@colour = red", {}, {1}},
        {"a wrong direction", "@direction = up", {}, {1}},
        {"plural forms are keys",
         "n.one = {count} file\nn.other = {count} files",
         {{"n.one", "{count} file"}, {"n.other", "{count} files"}},
         {}},
        {"unicode text", "a = Ärger — 日本語 — عربي", {{"a", "Ärger — 日本語 — عربي"}}, {}},
    };
    for (const auto& c : cases) {
        const Catalogue catalogue = parse_catalogue(c.text);
        EXPECT_EQ(entries_of(catalogue), c.entries) << c.name;
        // Only the positions are compared; the wording of a problem can change without touching
        // these cases.
        std::vector<int> lines;
        for (const auto& problem : catalogue.problems) {
            lines.push_back(problem.line);
        }
        EXPECT_EQ(lines, c.problem_lines) << c.name;
    }
}

TEST(CatalogueReader, ReadsPropertiesAndSections)
{
    // A "# == title ==" line opens a section and "# (end of section)" closes it. The key "lead"
    // comes before the first section and "z" after the last one is closed, so both have an empty
    // section; without the closing line "z" would count as part of "the second".
    const Catalogue catalogue = parse_catalogue("@name = العربية\n@direction = rtl\nlead = a\n"
                                                "# == the first part ==\nx = 1\n# (end of section)\n"
                                                "# == the second ==\ny = 2\n# (end of section)\nz = 3\n");
    EXPECT_EQ(catalogue.name, "العربية");
    EXPECT_EQ(catalogue.direction, "rtl");
    // Stops the test on a wrong count, since the lines below index the entries, which are expected
    // in file order.
    ASSERT_EQ(catalogue.entries.size(), 4U);
    EXPECT_EQ(catalogue.entries[0].section, "");
    EXPECT_EQ(catalogue.entries[1].section, "the first part");
    EXPECT_EQ(catalogue.entries[2].section, "the second");
    EXPECT_EQ(catalogue.entries[3].section, "");
    // Without a direction line a catalogue counts as left to right.
    EXPECT_EQ(parse_catalogue("a = b").direction, "ltr");
}

TEST(CatalogueReader, NamesPlaceholdersOnce)
{
    EXPECT_EQ(placeholder_names("{a} and {b}, {a} again"), (std::vector<std::string>{"a", "b"}));
    // Empty braces, a name with spaces and a brace that is never closed give no name.
    EXPECT_EQ(placeholder_names("{} {not one} {x"), std::vector<std::string>{});
    // An opening brace directly before another one doesn't hide the inner pair.
    EXPECT_EQ(placeholder_names("{{count}}"), std::vector<std::string>{"count"});
}

TEST(LanguageTag, TakesTheFormOfTheCatalogues)
{
    // What follows a dot or an at sign is dropped, underscores become hyphens, and case is set
    // part by part: language lower, script capitalised, region upper. "ZH_tw" thus gives "zh-TW"
    // and "zh-hans-cn" gives "zh-Hans-CN". "C" and "POSIX" name no language, and a malformed tag
    // such as "de__DE", with its empty part, yields no value instead of a shortened tag.
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
        {"de_DE.UTF-8", "de-DE"},
        {"pt_BR", "pt-BR"},
        {"pt", "pt"},
        {"sr@latin", "sr"},
        {"sr_RS@latin", "sr-RS"},
        {"ar_EG.UTF-8", "ar-EG"},
        {"zh-hans-cn", "zh-Hans-CN"},
        {"ZH_tw", "zh-TW"},
        {"es-419", "es-419"},
        {"en_US.ISO-8859-1", "en-US"},
        {"C", std::nullopt},
        {"C.UTF-8", std::nullopt},
        {"POSIX", std::nullopt},
        {"", std::nullopt},
        {"de__DE", std::nullopt},
        {"d3", std::nullopt},
        {"x-klingon", std::nullopt},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(normalise_language_tag(raw), expected) << raw;
    }
}

TEST(LanguageChoice, FollowsTheTagThenTheLanguageThenEnglish)
{
    // Portuguese and Chinese are present only with a region, so "pt", "pt_PT" and "zh_SG" can be
    // matched by their language alone and not by the whole tag.
    const std::vector<std::string> available{"ar", "de", "en",    "es", "fr", "it",
                                             "ja", "pl", "pt-BR", "ru", "tr", "zh-CN"};
    struct ChoiceCase {
        std::vector<std::string> preferred;
        std::string chosen;
    };
    // Preferences are tried one after the other: for nl_NL, fr_CA, de the answer is French,
    // because fr_CA matches by its language before the exact "de" is reached. An entry that names
    // no language, like "C", is passed over, so "C" followed by "it" chooses Italian. English is
    // the fallback once the list is used up.
    const std::vector<ChoiceCase> cases{
        {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, "de"},
        {{"pt_BR"}, "pt-BR"},
        {{"pt"}, "pt-BR"},
        {{"pt_PT.UTF-8"}, "pt-BR"},
        {{"zh-Hans-CN"}, "zh-CN"},
        {{"zh_SG"}, "zh-CN"},
        {{"zh"}, "zh-CN"},
        // Traditional Chinese is not written with the simplified catalogue: the next language.
        {{"zh_TW", "ja"}, "ja"},
        {{"zh-Hant"}, "en"},
        {{"sr@latin", "sr", "C"}, "en"},
        {{"C"}, "en"},
        {{}, "en"},
        {{"ar_EG.UTF-8"}, "ar"},
        {{"en_US", "de"}, "en"},
        {{"nl_NL", "fr_CA", "de"}, "fr"},
        {{"C", "it"}, "it"},
        {{"ES-mx"}, "es"},
        {{"ja-JP", "en-US"}, "ja"},
        {{"tr_TR.UTF-8"}, "tr"},
    };
    for (const auto& c : cases) {
        // Joins the preferences into a label for the failure message, since these cases carry no
        // name.
        std::string shown;
        for (const auto& tag : c.preferred) {
            shown += tag + " ";
        }
        EXPECT_EQ(choose_language(c.preferred, available), c.chosen) << shown;
    }
}

TEST(Placeholders, AreFilledByName)
{
    EXPECT_EQ(fill("Could not open {browser}: {reason}", {{"reason", "gone"}, {"browser", "Edge"}}),
              "Could not open Edge: gone");
    // A placeholder without a value stays in the text, braces included.
    EXPECT_EQ(fill("{a}{a} {b}", {{"a", "x"}}), "xx {b}");
    // Filling is a single pass: the inserted value is itself "{a}" and is not filled again, where
    // repeated passes would never come to an end.
    EXPECT_EQ(fill("{ {a} }", {{"a", "{a}"}}), "{ {a} }");
    EXPECT_EQ(fill("no value {", {}), "no value {");
}

// Builds a small pair of catalogues that doesn't depend on the embedded ones. German lacks
// core.english_only, so the fallback to English can be tested, and its core.open moves the browser
// to the front of the sentence, so swapping a fixed prefix would not be enough. The doubled
// backslash before the n leaves the escape in the text for the catalogue reader to decode.
Texts fixture_texts()
{
    Catalogue english = parse_catalogue("@direction = ltr\n"
                                        "core.open = Could not open {browser}: {reason}\n"
                                        "core.open_store = Could not open the store listing: {reason}\n"
                                        "core.start = Could not start the companion: {reason}\n"
                                        "core.missing = The companion bundle is missing. Reinstall the hub.\n"
                                        "core.port = The port ({port}) is taken.\n"
                                        "core.english_only = Only in English.\n"
                                        "page.line = First\\nSecond\n");
    Catalogue german = parse_catalogue("@direction = ltr\n"
                                       "core.open = {browser} konnte nicht geöffnet werden: {reason}\n"
                                       "core.open_store = Der Store-Eintrag konnte nicht geöffnet werden: {reason}\n"
                                       "core.start = Der Begleiter konnte nicht gestartet werden: {reason}\n"
                                       "core.missing = Das Begleiterpaket fehlt. Installieren Sie den Hub neu.\n"
                                       "core.port = Der Port ({port}) ist belegt.\n"
                                       "page.line = Erste\\nZweite\n");
    // The first catalogue serves as the fallback, the second as the chosen language.
    return Texts(std::move(english), std::move(german), "de");
}

TEST(CoreMessages, AreSaidInTheChosenLanguageWithTheirValues)
{
    const Texts texts = fixture_texts();
    // An English message is matched against the English texts, the parts standing at the
    // placeholders are taken out, and the German text is filled with them: "The port (8765) is
    // taken." fits core.port with port = 8765. The store listing message fits core.open as well,
    // with "the store listing" as the browser, so the choice between the two matters. A system's
    // own reason fits no text and stays as it came. An empty part is no match, which leaves "The
    // port () is taken." alone.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Could not open Edge: Access is denied. (os error 5)",
         "Edge konnte nicht geöffnet werden: Access is denied. (os error 5)"},
        // The most specific text wins over the one with a placeholder where its words are.
        {"Could not open the store listing: gone", "Der Store-Eintrag konnte nicht geöffnet werden: gone"},
        // A message inside a message is turned as well.
        {"Could not start the companion: The companion bundle is missing. Reinstall the hub.",
         "Der Begleiter konnte nicht gestartet werden: Das Begleiterpaket fehlt. Installieren Sie den Hub neu."},
        {"The port (8765) is taken.", "Der Port (8765) ist belegt."},
        // No German text: the English one.
        {"Only in English.", "Only in English."},
        // Made by no text, or not quite: unchanged.
        {"Something else.", "Something else."},
        {"Could not start the companion: ", "Could not start the companion: "},
        {"The port () is taken.", "The port () is taken."},
        {"Could not open Edge", "Could not open Edge"},
        {"", ""},
    };
    for (const auto& [english, expected] : cases) {
        EXPECT_EQ(texts.localize(english), expected) << english;
    }
}

TEST(PageTexts, CarryEveryEnglishKeyInTheChosenLanguage)
{
    const Json page = Json::parse(fixture_texts().page_json());
    EXPECT_EQ(page["lang"], "de");
    EXPECT_EQ(page["dir"], "ltr");
    // The count is that of the English catalogue; the German one has six texts, and the seventh is
    // filled in from English.
    EXPECT_EQ(page["messages"].size(), 7U);
    EXPECT_EQ(page["messages"]["page.line"], "Erste\nZweite");
    EXPECT_EQ(page["messages"]["core.english_only"], "Only in English.");
    // Placeholders reach the page unfilled, since the values aren't known when the record is made.
    EXPECT_EQ(page["messages"]["core.port"], "Der Port ({port}) ist belegt.");
    // An unknown key comes back as its own text, so a lookup yields something to show even then.
    EXPECT_EQ(fixture_texts().text("no.such.key"), "no.such.key");
}

TEST(HubTexts, AreEnglishUntilChosenAndFollowTheChoice)
{
    // The texts in use are shared by the whole process, so this holds only as long as no test run
    // earlier has left another language chosen.
    EXPECT_EQ(current().tag(), "en");
    EXPECT_EQ(text("traymenu.quit"), "Quit");
    EXPECT_EQ(tray_description(CompanionState::Running), "Corvane Stable, Companion is ready");
    // With English chosen, localizing gives the core's message back unchanged; the same call has
    // to change it after the switch below.
    EXPECT_EQ(localize(other_account_message(8765)), other_account_message(8765));
    // The titles in the window table and the English texts hold the same words in two places, and
    // this keeps them in step.
    for (const auto& window : windows) {
        EXPECT_EQ(window_title(window.label), window.title) << window.label;
    }

    const std::vector<std::string> german{"de_DE.UTF-8", "de", "C"};
    // The calls below take no language; they read the one set here.
    choose_texts(german);
    EXPECT_EQ(current().tag(), "de");
    EXPECT_EQ(text("traymenu.quit"), "Beenden");
    EXPECT_NE(tray_description(CompanionState::Running), "Corvane Stable, Companion is ready");
    EXPECT_TRUE(tray_description(CompanionState::Running).starts_with("Corvane Stable, "));
    const std::string port_message = localize(other_account_message(8765));
    EXPECT_NE(port_message, other_account_message(8765));
    EXPECT_NE(port_message.find("(8765)"), std::string::npos) << port_message;
    // The status holds the core's English message, which is translated only when it is shown. The
    // same object therefore gives a German line now and an English one after the switch back at
    // the end.
    CompanionStatus failed{.state = CompanionState::Error,
                           .version = {},
                           .ytdlp = {},
                           .ffmpeg = {},
                           .error = "Could not start the companion: Permission denied (os error 13)"};
    const std::string line = state_line(failed);
    EXPECT_FALSE(line.starts_with("error")) << line;
    // The reason inside the message fits no text, so it has to survive word for word within the
    // German sentence.
    EXPECT_NE(line.find("Permission denied (os error 13)"), std::string::npos) << line;
    // Localizing covers both shapes of a reply: the error field inside a successful JSON value, as
    // here, and the error of a failed reply, as in the next check.
    const Reply reply = localized(Json{{"state", "error"}, {"error", *failed.error}});
    EXPECT_NE(reply->at("error"), *failed.error);
    const Reply refused = localized(std::unexpected(std::string("Unknown browser.")));
    EXPECT_NE(refused.error(), "Unknown browser.");
    // The command line's usage and its word on a wrong argument, from de.txt, option names as typed.
    const auto german_texts = entries_of(embedded_catalogue("de"));
    // The expected strings are put together from the German catalogue, so rewording a translation
    // there doesn't call for a change here.
    const std::string usage = usage_text();
    EXPECT_TRUE(usage.starts_with(fill(german_texts.at("cli.usage.line"), {{"program", "brenvik-hub"}}) + "\n\n"))
        << usage;
    // The spaces are part of the check: option names are padded so that the descriptions begin in
    // the same column, and the short --setup gets more of them than --status [--json].
    EXPECT_NE(usage.find("\n  --setup               " + german_texts.at("cli.usage.option.setup") + "\n"),
              std::string::npos)
        << usage;
    EXPECT_NE(usage.find("\n  --status [--json]     " + german_texts.at("cli.usage.option.status") + "\n"),
              std::string::npos)
        << usage;
    // The line break in front and the space behind make sure the option begins a line of its own
    // and isn't merely mentioned in a description or part of a longer name.
    for (const std::string_view option : {"--status [--json]", "--quit", "--start-companion", "--stop-companion",
                                          "--setup", "--diagnostics", "--version", "--help"}) {
        EXPECT_NE(usage.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    }
    // English wording that must not turn up in the German usage.
    EXPECT_EQ(usage.find("print the"), std::string::npos) << usage;
    const std::vector<std::string> wrong{"--bogus"};
    EXPECT_EQ(parse_command_line(wrong).error().message,
              fill(german_texts.at("cli.error.unknown_option"), {{"argument", "--bogus"}}));

    // Puts English back for tests that run later in the same process. The checks above are EXPECTs
    // and not ASSERTs, so a failed one still lets the test reach this line.
    use_texts(embedded_texts("en"));
    EXPECT_EQ(text("traymenu.quit"), "Quit");
    EXPECT_EQ(state_line(failed), "error: Could not start the companion: Permission denied (os error 13)");
    EXPECT_TRUE(usage_text().starts_with("Usage: brenvik-hub [--hidden | OPTION]\n\n"));
}

// The catalogues as the executable reads them: each parses whole, has the native section's every
// English text with English's placeholders, and nothing there that English lacks.
TEST(EmbeddedCatalogues, HoldEveryNativeTextWithEnglishPlaceholders)
{
    // Has to equal the section heading in the catalogues letter for letter, because entries are
    // selected by comparing against it.
    constexpr std::string_view native_section = "the native side: tray menu, notices, balloons, the core's messages";
    const std::vector<std::string> tags = embedded_tags();
    EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()),
              (std::set<std::string>{"ar", "de", "en", "es", "fr", "it", "ja", "pl", "pt-BR", "ru", "tr", "zh-CN"}));
    const Catalogue english = embedded_catalogue("en");
    std::map<std::string, std::vector<std::string>> wanted;
    for (const auto& entry : english.entries) {
        if (entry.section == native_section) {
            auto names = placeholder_names(entry.text);
            // A translation may need its placeholders in another order, so both sides are sorted
            // before they are compared: a text with {reason} before {browser} equals one with
            // {browser} before {reason}.
            std::ranges::sort(names);
            wanted[entry.key] = names;
        }
    }
    // Guards against a comparison with nothing in it: if the heading no longer matched, the map
    // would be empty and the closing loop over it would pass without checking a single key.
    ASSERT_GT(wanted.size(), 50U);
    for (const auto& tag : tags) {
        const Catalogue catalogue = embedded_catalogue(tag);
        for (const auto& problem : catalogue.problems) {
            ADD_FAILURE() << tag << ".txt line " << problem.line << ": " << problem.what;
        }
        // Arabic is the one right-to-left language among the expected tags.
        EXPECT_EQ(catalogue.direction, tag == "ar" ? "rtl" : "ltr") << tag;
        EXPECT_FALSE(catalogue.name.empty()) << tag;
        std::set<std::string> seen;
        for (const auto& entry : catalogue.entries) {
            if (entry.section != native_section) {
                continue;
            }
            seen.insert(entry.key);
            const auto english_entry = wanted.find(entry.key);
            // The continue is needed as well as the failure, because without an English entry
            // there are no placeholders to compare with below.
            if (english_entry == wanted.end()) {
                ADD_FAILURE() << tag << ": " << entry.key << " is not an English text";
                continue;
            }
            auto names = placeholder_names(entry.text);
            std::ranges::sort(names);
            EXPECT_EQ(names, english_entry->second) << tag << ": " << entry.key;
        }
        // The loop above reports texts that English lacks, this one English texts that the
        // catalogue lacks; together they require the same set of keys on both sides.
        for (const auto& [key, names] : wanted) {
            EXPECT_TRUE(seen.contains(key)) << tag << " lacks " << key;
        }
    }
}

} // namespace
} // namespace brenvik_hub::texts
