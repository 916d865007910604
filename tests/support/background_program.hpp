// A sibling executable (kiv, say) run in the background by a test, its standard output and
// error going to files. The test that starts it ends it: interrupt() asks it to stop as Ctrl+C
// would (POSIX only), and the destructor ends it by its pid if it still runs.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/path.hpp"
#include "platform/process.hpp"

namespace kiv::test {

class BackgroundProgram {
  public:
    BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                      const Path& output_dir);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    platform::Pid pid() const { return pid_; }
    std::string out() const;
    std::string err() const;
    /// Waits until standard output holds `text`; false when it did not within the limit.
    bool wait_for_out(const std::string& text, std::chrono::milliseconds limit);
    bool wait_for_err(const std::string& text, std::chrono::milliseconds limit);
    /// SIGINT on POSIX.
    void interrupt();
    /// Waits for the program to end: its exit code, or nothing when it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit);

  private:
    Path out_path_;
    Path err_path_;
    platform::Pid pid_ = 0;
    void* handle_ = nullptr;  // the Windows process handle
    bool ended_ = false;
};

/// Waits until `path` exists (or, with `exists` false, is gone).
bool wait_for_path(const Path& path, bool exists, std::chrono::milliseconds limit);

}  // namespace kiv::test
