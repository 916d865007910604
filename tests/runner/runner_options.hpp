// The check runner's command line: filters, selection, parallelism, ordering and report format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::check {

enum class ReportFormat { Pretty, Terse, Json, Junit };
enum class ColorChoice { Auto, Always, Never };

struct RunnerOptions {
    std::vector<std::string> filters;  // a check is selected when any matches (all when empty)
    std::vector<std::string> skips;    // a check matching any of these is left out
    bool exact = false;                // filters and skips match whole names, not substrings
    bool list = false;
    bool ignored_only = false;
    bool include_ignored = false;
    ReportFormat format = ReportFormat::Pretty;
    ColorChoice color = ColorChoice::Auto;
    unsigned threads = 0;  // 0: as many as the machine has cores
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    bool help = false;
};

// What parse_runner_options makes of a command line: the options, or one line saying what is
// wrong with it.
struct ParsedOptions {
    RunnerOptions options;
    std::string error;
    std::string help_text;
};

ParsedOptions parse_runner_options(const std::string& program,
                                   const std::vector<std::string>& args);

}  // namespace kiv::check
