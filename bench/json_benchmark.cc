// Reading the real 165-champion list into a generic value: the project's reader
// against nlohmann::json on the same bytes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "json/json.h"

namespace {

// The lambda runs once, at the first call, and the string then lives to the end of the run. Both
// benchmarks call this before their loops, so reading the file is not timed.
const std::string& ChampionList() {
  static const std::string text = [] {
    std::ifstream in(RAVO_TESTDATA "/datadragon/champion-13.22.1.json", std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
  }();
  return text;
}

void BM_RavoParse(benchmark::State& state) {
  const std::string& text = ChampionList();
  for (auto _ : state) {
    auto value = json::Parse(text);
    if (!value) state.SkipWithError(value.error().text.c_str());
    benchmark::DoNotOptimize(value);
  }
  // Bytes over all iterations, from which the library reports throughput beside the time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RavoParse);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = ChampionList();
  for (auto _ : state) {
    // Unlike the reader above, this one throws on malformed text, so there is no result to check.
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse);

}  // namespace

BENCHMARK_MAIN();
