// Terminal detection on POSIX.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/terminal.hpp"

namespace kiv::platform {

bool stdout_is_terminal() {
    // A tty counts unless TERM is exactly "dumb"; an unset TERM still counts.
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && !(term && std::strcmp(term, "dumb") == 0);
}

}  // namespace kiv::platform
