// The check runner: selects checks by the command line, runs each on a thread of its own (at most
// as many at once as --test-threads allows), turns every exception a check throws into that
// check's failure, and reports. Returns the process's exit status: 0 when every selected check
// passed (also when none was selected), 1 when any failed, 2 for a command line it cannot use.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "runner/check_descriptor.hpp"

namespace kiv::check {

int run_checks(std::span<const Descriptor> checks, int argc, char** argv);

// The same with the arguments (program name excluded) and the output streams given.
int run_checks(std::span<const Descriptor> checks, const std::string& program,
               const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               bool out_is_terminal = false);

}  // namespace kiv::check
