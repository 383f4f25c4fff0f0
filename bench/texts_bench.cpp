// What the hub's texts cost at start and after: making the texts of a language (the built-in
// catalogues decompressed and read, English under the language), the pages' texts record for the
// bridge script, and one of the core's messages said in German.

#include "core/companion/answer.hpp"
#include "core/texts/language.hpp"
#include "core/texts/texts.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace brenvik_hub;

void english_texts(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(texts::embedded_texts("en"));
    }
}
BENCHMARK(english_texts)->Unit(benchmark::kMicrosecond);

void chosen_texts(benchmark::State& state)
{
    const std::vector<std::string> preferred{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"};
    for (auto _ : state) {
        const auto tag = texts::choose_language(preferred, texts::embedded_tags());
        benchmark::DoNotOptimize(texts::embedded_texts(tag));
    }
}
BENCHMARK(chosen_texts)->Unit(benchmark::kMicrosecond);

void page_texts(benchmark::State& state)
{
    const texts::Texts german = texts::embedded_texts("de");
    for (auto _ : state) {
        benchmark::DoNotOptimize(german.page_json());
    }
}
BENCHMARK(page_texts)->Unit(benchmark::kMicrosecond);

void core_message_in_german(benchmark::State& state)
{
    const texts::Texts german = texts::embedded_texts("de");
    const std::string message = "Could not start the companion: " + other_account_message(8765);
    for (auto _ : state) {
        benchmark::DoNotOptimize(german.localize(message));
    }
}
BENCHMARK(core_message_in_german)->Unit(benchmark::kMicrosecond);

} // namespace
