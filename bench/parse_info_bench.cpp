// parse_info of a typical info.json beside the JSON library's own parse of the same text.
#include <benchmark/benchmark.h>

#include <string>

#include "common/info.hpp"
#include "floors.hpp"
#include "paired.hpp"

namespace {

using namespace kiv;

const std::string kTypicalInfo =
    R"({"owl_id":"reviewer","started":"2026-12-15T11:30:00Z","mode":"listen","pid":12345,)"
    R"("session_id":"0f0e0d0c-0b0a-0908-0706-050403020100","state":"live","parent_pid":123,)"
    R"("parent_id":null,"agent_id":"a","extra":{"nested":[1,2,3],"more":"text"}})";

void parse_info_op(benchmark::State& state) {
    bench::time_paired(
        state, [] { return parse_info(kTypicalInfo).has_value(); },
        {{"floor",
          [] {
              bench::FloorInfo info;
              const bool parsed = bench::floor_parse_info(kTypicalInfo, info);
              benchmark::DoNotOptimize(info);
              return parsed;
          }}},
        {.batch = 200});
}
BENCHMARK(parse_info_op)->Name("parse_info")->UseManualTime();

// A hostile record: an unknown key whose value nests very deep must still cost only its length.
void parse_info_deep(benchmark::State& state) {
    const auto depth = static_cast<std::size_t>(state.range(0));
    const std::string text =
        R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') +
        R"(,"owl_id":"o","started":"s","mode":"m","pid":1,"session_id":"s","state":"live"})";
    for (auto _ : state) benchmark::DoNotOptimize(parse_info(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(parse_info_deep)->Name("parse_info_deep_unknown_key")->Arg(1000)->Arg(1000000);

}  // namespace
