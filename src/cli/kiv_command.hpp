// The kiv command line: parses the arguments, runs one result operation and prints its record's
// JSON and a line feed. Exit status: 0 on success, 1 when the operation reports a failure (or a
// refused send), 2 for a usage error.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kiv {

int run_kiv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
/// The same with standard input given (kiv mcp reads its requests there).
int run_kiv(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err);

}  // namespace kiv
