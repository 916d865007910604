// The wall clock in whole seconds since the Unix epoch, read afresh on every call.
#pragma once

#include <cstdint>

namespace kiv {

/// Throws FatalStop "System clock before UNIX epoch" when the clock stands before 1970.
std::int64_t unix_now();

}  // namespace kiv
