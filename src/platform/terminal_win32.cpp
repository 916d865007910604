// Terminal detection on Windows: a console that takes virtual-terminal sequences counts.
#include <windows.h>

#include "platform/terminal.hpp"

namespace kiv::platform {

bool stdout_is_terminal() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace kiv::platform
