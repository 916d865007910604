// Runs another executable of the build (one that stands beside the running test executable)
// with arguments, in the current environment, and collects its standard output.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiv::test {

struct ProgramRun {
    int status = -1;
    std::string out;
};

/// `args` are passed as they are, each one argument of the program: UTF-8 text, which reaches a
/// Windows program through its UTF-16 command line.
/// With `input`, standard input is that text and then its end; without, it is inherited.
ProgramRun run_sibling(const std::string& program, const std::vector<std::string>& args,
                       const std::optional<std::string>& input = std::nullopt);

}  // namespace kiv::test
