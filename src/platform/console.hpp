// The process's console: its command line as UTF-8, whether standard output is a terminal, and
// text output that a Windows console shows correctly.
//
// kiv's text is UTF-8 throughout. On Windows, argv arrives in the ANSI code page, which loses
// every character outside it, so the arguments are read from the UTF-16 command line instead;
// and a console shows UTF-8 bytes as mojibake unless they reach it as UTF-16.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kiv::platform {

bool stdout_is_terminal();

/// The arguments after the program name as UTF-8. An argument that has no Unicode form (an
/// unpaired surrogate on Windows, bytes that are not UTF-8 on POSIX) is passed on as bytes that
/// are not valid UTF-8, for the caller to refuse.
std::vector<std::string> command_line_arguments(int argc, char** argv);

/// From now on, an interrupt (SIGINT or SIGTERM on POSIX; Ctrl+C, Ctrl+Break or closing the
/// console on Windows) sets `*flag` instead of ending the process. For long-lived loops that
/// poll the flag and end cleanly; `flag` must outlive the process's handling of signals.
void on_interrupt_set(std::atomic<bool>* flag);

/// While it lives, what std::cout and std::cerr write as UTF-8 shows correctly on a Windows
/// console. On a pipe or a file, and on POSIX, the bytes go out unchanged (no CR before LF). One
/// per process, made in main before anything is written.
class ConsoleUtf8Output {
  public:
    ConsoleUtf8Output();
    ~ConsoleUtf8Output();
    ConsoleUtf8Output(const ConsoleUtf8Output&) = delete;
    ConsoleUtf8Output& operator=(const ConsoleUtf8Output&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kiv::platform
