// Command-line parsing for the check runner, on CLI11.
#include "runner/runner_options.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>

namespace kiv::check {

ParsedOptions parse_runner_options(const std::string& program,
                                   const std::vector<std::string>& args) {
    ParsedOptions parsed;
    RunnerOptions& o = parsed.options;

    CLI::App app("Runs the checks whose names match any FILTER (all checks without one).", program);
    app.set_help_flag();  // handled below so that --help is an option like the others
    app.add_flag("-h,--help", o.help, "Print this help and exit");
    app.add_option("FILTER", o.filters, "Select checks whose name contains FILTER");
    app.add_flag("--exact", o.exact, "FILTER and --skip match whole names only");
    app.add_option("--skip", o.skips, "Leave out checks whose name contains PATTERN (repeatable)")
        ->type_name("PATTERN")
        ->take_all()
        ->allow_extra_args(false);
    app.add_flag("--list", o.list, "List the selected checks as 'name: test' lines and exit");
    auto* ignored = app.add_flag("--ignored", o.ignored_only, "Run only the ignored checks");
    app.add_flag("--include-ignored", o.include_ignored, "Run ignored checks as well")
        ->excludes(ignored);
    const std::map<std::string, ReportFormat> formats{{"pretty", ReportFormat::Pretty},
                                                      {"terse", ReportFormat::Terse},
                                                      {"json", ReportFormat::Json},
                                                      {"junit", ReportFormat::Junit}};
    auto* format = app.add_option("--format", o.format, "Report format: pretty, terse, json, junit")
                       ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case))
                       ->type_name("FORMAT");
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "Terse report: one character per check")->excludes(format);
    const std::map<std::string, ColorChoice> colors{{"auto", ColorChoice::Auto},
                                                    {"always", ColorChoice::Always},
                                                    {"never", ColorChoice::Never}};
    app.add_option("--color", o.color, "Color the report: auto, always, never")
        ->transform(CLI::CheckedTransformer(colors, CLI::ignore_case))
        ->type_name("WHEN");
    app.add_option("--test-threads", o.threads,
                   "Run at most N checks at once (1: one after another)")
        ->check(CLI::Range(1u, 4096u))
        ->type_name("N");
    app.add_flag("--shuffle", o.shuffle, "Run the checks in random order");
    app.add_option("--shuffle-seed", o.shuffle_seed, "Run in the random order given by seed N")
        ->type_name("N");

    parsed.help_text = app.help();
    // CLI11 wants the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        parsed.error = error.what();
        std::replace(parsed.error.begin(), parsed.error.end(), '\n', ' ');
        return parsed;
    }
    if (quiet) o.format = ReportFormat::Terse;
    if (o.shuffle_seed) o.shuffle = true;
    return parsed;
}

}  // namespace kiv::check
