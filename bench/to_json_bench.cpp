// to_json of a list of 10,000 entries beside a plain writer of the very same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "owl/records.hpp"
#include "paired.hpp"

namespace {

using namespace kiv;

ListOutcome ten_thousand_entries() {
    ListOutcome outcome;
    for (int i = 0; i < 10000; ++i) {
        // pending cycles from 0 to 6, even i are online and multiples of four are live. That puts
        // 5000 entries in each list, and every live entry is online.
        ListEntry entry{"owl-" + std::to_string(i), static_cast<std::uint64_t>(i % 7), "live",
                        i % 2 == 0, i % 4 == 0};
        (entry.online ? outcome.online : outcome.offline).push_back(std::move(entry));
    }
    return outcome;
}

// The shortest honest writer: the ids here need no escaping, so none is done.
void write_entries(std::string& out, const std::vector<ListEntry>& entries) {
    out += '[';
    for (const auto& entry : entries) {
        // Only the first entry follows the opening bracket. After any entry the last byte is '}',
        // so each later entry gets a comma; two entries give "[{...},{...}]".
        if (out.back() != '[') out += ',';
        out += R"({"id":")";
        out += entry.id;
        out += R"(","pending":)";
        out += std::to_string(entry.pending);
        out += R"(,"state":")";
        out += entry.state;
        out += R"(","online":)";
        out += entry.online ? "true" : "false";
        out += R"(,"is_live":)";
        out += entry.is_live ? "true" : "false";
        out += '}';
    }
    out += ']';
}

std::string plain_json(const ListOutcome& outcome) {
    std::string out = R"({"online":)";
    write_entries(out, outcome.online);
    out += R"(,"offline":)";
    write_entries(out, outcome.offline);
    out += '}';
    return out;
}

void to_json_op(benchmark::State& state) {
    const ListOutcome outcome = ten_thousand_entries();
    // The bytes are compared once before timing, so the two writers being timed are known to
    // produce the same output. On a mismatch the benchmark is skipped instead of timed.
    if (to_json(outcome) != plain_json(outcome)) {
        state.SkipWithError("to_json and the plain writer disagree");
        return;
    }
    bench::time_paired(
        state, [&] { return !to_json(outcome).empty(); },
        {{"plain", [&] { return !plain_json(outcome).empty(); }}});
}
BENCHMARK(to_json_op)->Name("to_json_list/10000")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
