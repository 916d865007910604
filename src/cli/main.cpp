// The kiv command's entry.
#include <iostream>

#include "cli/kiv_command.hpp"
#include "platform/console.hpp"

// Holding the console object until main returns lets it span every write run_kiv makes to cout and
// cerr.
int main(int argc, char** argv) {
    const kiv::platform::ConsoleUtf8Output console;
    return kiv::run_kiv(kiv::platform::command_line_arguments(argc, argv), std::cout, std::cerr);
}
