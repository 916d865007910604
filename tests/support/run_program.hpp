// Runs another executable of the build (one that stands beside the running test executable)
// with arguments, in the current environment, and collects its standard output.
#pragma once

#include <string>

namespace kiv::test {

struct ProgramRun {
    int status = -1;
    std::string out;
};

/// `arguments` is one line of plain words (no quoting).
ProgramRun run_sibling(const std::string& program, const std::string& arguments);

}  // namespace kiv::test
