// Command-line parsing for the check runner.
#include "runner/runner_options.hpp"

#include "cli/arguments.hpp"

namespace kiv::check {

// Each option is bound to a field of parsed.options, or to a local applied afterwards, so a
// successful parse writes straight into the result. The help text is built before parsing, so it
// is filled even when the parse fails.
ParsedOptions parse_runner_options(const std::string& program,
                                   const std::vector<std::string>& args) {
    ParsedOptions parsed;
    RunnerOptions& options = parsed.options;

    cli::ArgumentParser parser;
    parser.add_positionals("FILTER", "Select checks whose name contains FILTER", options.filters);
    parser.add_flag("-h,--help", "Print this help and exit", options.help);
    parser.add_flag("--exact", "FILTER and --skip match whole names only", options.exact);
    parser.add_option("--skip", "PATTERN",
                      "Leave out checks whose name contains PATTERN (repeatable)",
                      cli::text_into(options.skips));
    parser.add_flag("--list", "List the selected checks as 'name: test' lines and exit",
                    options.list);
    parser.add_flag("--ignored", "Run only the ignored checks", options.ignored_only);
    parser.add_flag("--include-ignored", "Run ignored checks as well", options.include_ignored);
    parser.add_option("--format", "FORMAT", "Report format: pretty, terse, json, junit",
                      cli::choice_into(options.format, {{"pretty", ReportFormat::Pretty},
                                                        {"terse", ReportFormat::Terse},
                                                        {"json", ReportFormat::Json},
                                                        {"junit", ReportFormat::Junit}}));
    // A local variable, not a field: after a successful parse, --quiet turns into the Terse
    // format. It cannot be combined with --format (see the exclusion below).
    bool quiet = false;
    parser.add_flag("-q,--quiet", "Terse report: one character per check", quiet);
    parser.add_option("--color", "WHEN", "Color the report: auto, always, never",
                      cli::choice_into(options.color, {{"auto", ColorChoice::Auto},
                                                       {"always", ColorChoice::Always},
                                                       {"never", ColorChoice::Never}}));
    // The range starts at 1, so a thread count of 0 (one per core) comes only from leaving the
    // option out.
    parser.add_option("--test-threads", "N", "Run at most N checks at once (1: one after another)",
                      cli::decimal_into(options.threads, 1, 4096));
    parser.add_flag("--shuffle", "Run the checks in random order", options.shuffle);
    // A seed of 0 is valid, so presence is checked with given() after parsing rather than by
    // inspecting the value.
    std::uint64_t seed = 0;
    parser.add_option("--shuffle-seed", "N", "Run in the random order given by seed N",
                      cli::decimal_into(seed, 0, UINT64_MAX));
    parser.exclusive("--ignored", "--include-ignored");
    parser.exclusive("--quiet", "--format");

    parsed.help_text =
        "Runs the checks whose names match any FILTER (all checks without one).\n"
        "Usage: " +
        program + " " + parser.synopsis() + "\n\n" + parser.options_help();
    // On an error, only the error text and the help text matter to the caller, which checks error
    // before reading options.
    if (auto error = parser.parse(args)) {
        parsed.error = *error;
        return parsed;
    }
    if (quiet) options.format = ReportFormat::Terse;
    if (parser.given("--shuffle-seed")) {
        options.shuffle_seed = seed;
        // A seed alone implies shuffling, so --shuffle-seed N without --shuffle still reorders the
        // checks.
        options.shuffle = true;
    }
    return parsed;
}

}  // namespace kiv::check
