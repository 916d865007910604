// Selection, parallel execution and failure capture of checks.
#include "runner/check_runner.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "platform/console.hpp"
#include "platform/utf8.hpp"
#include "runner/assertions.hpp"
#include "runner/check_report.hpp"
#include "runner/runner_options.hpp"

namespace kiv::check {
namespace {

using Clock = std::chrono::steady_clock;

// With exact, the name must equal the pattern; otherwise any occurrence counts. An empty pattern
// therefore matches every name as a substring (find of "" returns 0), but under exact it matches
// only an empty name. For example, name "spool_drain" and pattern "drain" match as a substring but
// not under exact.
bool matches(std::string_view name, const std::string& pattern, bool exact) {
    return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

// A check is kept when there are no filters or any filter matches, and no skip matches, so a skip
// always wins over a filter. For example, filter "spool" and skip "spool_race" keep "spool_open"
// but drop "spool_race_two" (substring mode).
bool selected_by_name(const Descriptor& check, const RunnerOptions& o) {
    const bool filtered_in =
        o.filters.empty() || std::any_of(o.filters.begin(), o.filters.end(), [&](const auto& f) {
            return matches(check.name, f, o.exact);
        });
    const bool skipped = std::any_of(o.skips.begin(), o.skips.end(), [&](const auto& s) {
        return matches(check.name, s, o.exact);
    });
    return filtered_in && !skipped;
}

// Runs one check to completion; whatever it throws becomes its failure, never the runner's.
CheckRecord run_one(const Descriptor& check) {
    // The record starts with the check's own source position, so a plain exception or an
    // unexpected pass is reported at the check's start; only a CheckFailure replaces it with its
    // own location.
    CheckRecord record;
    record.check = &check;
    record.file = std::string(check.source_file);
    record.line = check.start_line;
    record.column = check.start_column;
    bool threw = false;
    // The clock runs from before the call to after any catch, so a failing check's time includes
    // the time up to its throw.
    const auto start = Clock::now();
    try {
        check.function();
    } catch (const CheckFailure& failure) {
        threw = true;
        record.message = failure.message();
        record.file = failure.where().file_name();
        record.line = failure.where().line();
        record.column = failure.where().column();
    } catch (const std::exception& error) {
        threw = true;
        record.message = error.what();
    } catch (...) {
        threw = true;
        record.message = "check threw an exception that is not a std::exception";
    }
    record.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // An expected failure inverts the verdict. A throw passes, and the exception's message is kept
    // in the record. Returning normally fails, with a fixed message in place of the empty one.
    if (check.expected_to_fail) {
        record.verdict = threw ? Verdict::Passed : Verdict::Failed;
        if (!threw) record.message = "check passed but was expected to fail";
    } else {
        record.verdict = threw ? Verdict::Failed : Verdict::Passed;
    }
    // Exception text may hold arbitrary bytes; it is converted here, so every reporter receives
    // valid UTF-8.
    record.message = platform::to_valid_utf8(record.message);
    return record;
}

// Each check on a thread of its own, at most `threads` at a time; reports as they finish. A
// finished check's thread is joined at once, so the next thread reuses its stack instead of
// mapping a fresh one: with checks of a millisecond, stacks mapped and unmapped while other
// threads run (every unmapping interrupts the other cores) cost more than the checks.
std::vector<CheckRecord> run_parallel(const std::vector<const Descriptor*>& checks,
                                      unsigned threads, Reporter& reporter) {
    // Filled in the order checks finish, not the order they were selected or shuffled into.
    std::vector<CheckRecord> records;
    std::mutex mutex;
    std::condition_variable finished;
    // Finished checks, pushed by workers under the mutex and taken by collect_one. The index names
    // the worker thread to join.
    std::deque<std::pair<std::size_t, CheckRecord>> done;
    // One thread slot per check. Each started slot is joined exactly once, by collect_one, before
    // run_parallel returns.
    std::vector<std::thread> workers(checks.size());
    // Threads started but not yet collected. It bounds concurrency against `threads`, and together
    // with `next` it decides when the loop ends.
    std::size_t running = 0;
    std::size_t next = 0;

    // Called with the lock held. It waits for a finished record, takes it and frees a slot, then
    // unlocks while joining and reporting, so workers can push their results meanwhile. It relocks
    // before returning to the loop. The join may wait briefly, because the worker pushes before
    // its lambda returns. All reporter calls happen on this calling thread, one at a time.
    auto collect_one = [&](std::unique_lock<std::mutex>& lock) {
        finished.wait(lock, [&] { return !done.empty(); });
        auto [index, record] = std::move(done.front());
        done.pop_front();
        --running;
        lock.unlock();
        workers[index].join();
        reporter.finished_check(record);
        records.push_back(std::move(record));
        lock.lock();
    };

    // Held by the scheduling loop throughout, except inside the wait and during collect_one's
    // unlocked section.
    std::unique_lock lock(mutex);
    while (next < checks.size() || running > 0) {
        // Starts a thread while checks remain and a slot is free, and collects otherwise. With
        // threads=2 and three checks: start 0, start 1, collect one, start 2, collect, collect,
        // and then the loop ends with next=3 and running=0.
        if (next < checks.size() && running < threads) {
            const std::size_t index = next++;
            const Descriptor* check = checks[index];
            ++running;
            // index and check are captured by value because the loop changes them. The mutex,
            // queue and condition variable are captured by reference; they outlive every worker,
            // since all workers are joined before return.
            workers[index] = std::thread([&, index, check] {
                CheckRecord record = run_one(*check);
                // The lock is taken only after run_one, so the checks themselves run concurrently.
                // Only the push and the notify are serialized.
                std::lock_guard guard(mutex);
                done.emplace_back(index, std::move(record));
                finished.notify_one();
            });
            // Starting more threads before collecting fills every free slot first.
            continue;
        }
        collect_one(lock);
    }
    return records;
}

// Keeps the text after the last '/' or '\'; when there is none, npos+1 wraps to 0 and the whole
// string is kept. ".exe" is removed only when something precedes it. "build/spool_test.exe" gives
// "spool_test", "dir/" gives "" and so "checks", and ".exe" stays ".exe".
std::string suite_name(const std::string& program) {
    std::string name = program.substr(program.find_last_of("/\\") + 1);
    if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
    return name.empty() ? "checks" : name;
}

}  // namespace

int run_checks(std::span<const Descriptor> checks, const std::string& program,
               const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               bool out_is_terminal) {
    const ParsedOptions parsed = parse_runner_options(program, args);
    // A parse error goes to err with a hint, and the run returns 2 before anything is written to
    // out.
    if (!parsed.error.empty()) {
        err << "error: " << parsed.error << " (try --help)\n";
        return 2;
    }
    const RunnerOptions& o = parsed.options;
    if (o.help) {
        out << parsed.help_text;
        return 0;
    }

    std::vector<const Descriptor*> selected;
    std::vector<const Descriptor*> ignored;
    RunSummary summary;
    for (const auto& check : checks) {
        // Selection by name applies in every mode. Under --ignored, only checks marked ignored are
        // wanted as well. Every unwanted check counts as filtered out.
        const bool wanted = selected_by_name(check, o) && (!o.ignored_only || check.ignored);
        if (!wanted) {
            ++summary.filtered_out;
            continue;
        }
        // --list names every wanted check, ignored ones included, before returning 0 below without
        // creating a reporter.
        if (o.list) out << check.name << ": test\n";
        // An ignored check is only reported as ignored unless --ignored or --include-ignored was
        // given; in those cases it runs like any other.
        if (check.ignored && !o.ignored_only && !o.include_ignored)
            ignored.push_back(&check);
        else
            selected.push_back(&check);
    }
    if (o.list) return 0;

    std::optional<std::uint64_t> seed;
    if (o.shuffle) {
        // An explicit seed wins; otherwise one is drawn. The seed is passed to the reporter, so a
        // shuffled run can be repeated with --shuffle-seed. Only the checks to run are shuffled.
        seed = o.shuffle_seed ? *o.shuffle_seed : std::random_device{}();
        std::mt19937_64 random(*seed);
        std::shuffle(selected.begin(), selected.end(), random);
    }

    const bool color =
        o.color == ColorChoice::Always || (o.color == ColorChoice::Auto && out_is_terminal);
    auto reporter = make_reporter(o.format, color, suite_name(program), out);
    // The count given to the reporter includes the checks reported as ignored, not only those that
    // will run.
    reporter->started(selected.size() + ignored.size(), seed);

    const auto start = Clock::now();
    std::vector<CheckRecord> records;
    // Ignored checks are reported first, before any check runs. They carry no message, file,
    // position or time.
    for (const auto* check : ignored) {
        CheckRecord record;
        record.check = check;
        record.verdict = Verdict::Ignored;
        reporter->finished_check(record);
        records.push_back(std::move(record));
    }
    // hardware_concurrency may return 0, so max keeps at least one thread when --test-threads was
    // left out.
    const unsigned threads =
        o.threads ? o.threads : std::max(1u, std::thread::hardware_concurrency());
    for (auto& record : run_parallel(selected, threads, *reporter))
        records.push_back(std::move(record));
    // The run's time covers the ignored reports and the parallel run, but not option parsing or
    // shuffling.
    summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();

    for (const auto& record : records) {
        if (record.verdict == Verdict::Passed)
            ++summary.passed;
        else if (record.verdict == Verdict::Failed)
            ++summary.failed;
        else
            ++summary.ignored;
    }
    reporter->finished_run(records, summary);
    // Ignored and filtered-out checks never affect the status; only a failed verdict gives 1.
    return summary.failed == 0 ? 0 : 1;
}

int run_checks(std::span<const Descriptor> checks, int argc, char** argv) {
    // An argc of 0 leaves no argv[0], so "checks" names the program and, through suite_name, the
    // suite.
    const std::string program = argc > 0 ? argv[0] : "checks";
    // Kept alive until run_checks returns, so it stays in place for the whole run and report.
    const platform::ConsoleUtf8Output console;
    const std::vector<std::string> args = platform::command_line_arguments(argc, argv);
    return run_checks(checks, program, args, std::cout, std::cerr, platform::stdout_is_terminal());
}

}  // namespace kiv::check
