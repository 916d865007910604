// The kiv command's entry.
#include <iostream>

#include "cli/kiv_command.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return kiv::run_kiv(args, std::cout, std::cerr);
}
