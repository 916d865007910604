// The console on POSIX: arguments are bytes, taken as they are; output needs no conversion.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/console.hpp"

namespace kiv::platform {

// A terminal whose TERM is "dumb" counts as no terminal, so output to it is treated as plain.
bool stdout_is_terminal() {
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && !(term && std::strcmp(term, "dumb") == 0);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    // Index 1 skips the program name, and each argument's bytes are copied unchanged, valid UTF-8
    // or not.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

namespace {

// Set before the handlers are installed, so that a signal arriving afterwards always finds the
// flag.
std::atomic<bool>* interrupted = nullptr;

extern "C" void note_interrupt(int) {
    if (interrupted) interrupted->store(true);
}

}  // namespace

void on_interrupt_set(std::atomic<bool>* flag) {
    interrupted = flag;
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// On POSIX nothing is redirected, so the state stays empty.
struct ConsoleUtf8Output::State {};

ConsoleUtf8Output::ConsoleUtf8Output() = default;
ConsoleUtf8Output::~ConsoleUtf8Output() = default;

}  // namespace kiv::platform
