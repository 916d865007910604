// A check as the runner sees it: its name, where it stands in its source file, and the function.
//
// Descriptors are static data handed to run_checks in the order the suite wants them listed. The
// positions are those of the check function's name in its source file (1-based line, 1-based
// column; the end column is one past the name's last character).
#pragma once

#include <cstdint>
#include <string_view>

namespace kiv::check {

enum class CheckKind { Unit, Integration };

struct Descriptor {
    std::string_view name;
    std::string_view source_file;
    std::uint32_t start_line = 0;
    std::uint32_t start_column = 0;
    std::uint32_t end_line = 0;
    std::uint32_t end_column = 0;
    bool ignored = false;
    bool expected_to_fail = false;
    CheckKind kind = CheckKind::Integration;
    void (*function)() = nullptr;
};

}  // namespace kiv::check
