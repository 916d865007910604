// Reports of a check run: pretty (a line per check), terse (a character per check), JSON lines
// (one event per check and a summary) and JUnit XML. A reporter is told about each check as it
// finishes, in the order they finish, and about the whole run at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runner/check_descriptor.hpp"
#include "runner/runner_options.hpp"

namespace kiv::check {

enum class Verdict { Passed, Failed, Ignored };

struct CheckRecord {
    const Descriptor* check = nullptr;
    Verdict verdict = Verdict::Passed;
    std::string message;  // why it failed
    std::string file;     // where it failed
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    double seconds = 0;
};

struct RunSummary {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
    double seconds = 0;
};

class Reporter {
  public:
    virtual ~Reporter() = default;
    virtual void started(std::size_t check_count, std::optional<std::uint64_t> shuffle_seed) = 0;
    virtual void finished_check(const CheckRecord& record) = 0;
    virtual void finished_run(const std::vector<CheckRecord>& records,
                              const RunSummary& summary) = 0;
};

std::unique_ptr<Reporter> make_reporter(ReportFormat format, bool color, std::string suite_name,
                                        std::ostream& out);

std::string xml_escape(const std::string& text);

}  // namespace kiv::check
