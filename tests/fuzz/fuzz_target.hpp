// One fuzz target: a function that takes any bytes and stops the process (abort, a sanitizer
// report) when kiv breaks a rule on them. fuzz_driver.cpp runs it under AFL++ or over corpora.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kiv::fuzz {

void fuzz_one(std::string_view data);

/// Stops the process with the rule that broke: a crash is what the fuzzer records.
[[noreturn]] inline void broken(const char* rule) {
    std::fprintf(stderr, "fuzz: rule broken: %s\n", rule);
    std::abort();
}

inline void require(bool holds, const char* rule) {
    if (!holds) broken(rule);
}

}  // namespace kiv::fuzz
