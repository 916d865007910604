// The doctor's findings and the checks that look at the home and the environment: the layout of
// the kiv home, the OWL and LIVE variables, and the wrapper pid files in the status directory.
//
// Every check returns its findings as CheckResult values and never fails outwardly; only the
// resolution of the home or status directory can throw FatalStop. With `fix`, the wrapper check
// deletes the pid files of dead wrappers; nothing else here changes anything, except that
// resolving the status directory creates it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class CheckStatus { Pass, Warn, Fail };

struct CheckResult {
    std::string name;
    std::string detail;
    CheckStatus status = CheckStatus::Pass;
};

/// "pass", "warn" or "fail".
std::string_view status_text(CheckStatus status);

CheckResult check_layout();
CheckResult check_env();
std::vector<CheckResult> check_wrapper_pids(bool fix);

/// A wrapper pid file's content: white space around it, one optional "+", then decimal digits
/// (leading zeros allowed) of a value no greater than 4294967295, and nothing else.
std::optional<std::uint32_t> parse_wrapper_pid(std::string_view text);

}  // namespace kiv
