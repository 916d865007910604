// The wall clock in whole seconds since the Unix epoch, read afresh on every call.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

/// Throws FatalStop "System clock before UNIX epoch" when the clock stands before 1970.
std::int64_t unix_now();

/// The wall clock as UTC text, "2026-12-15T20:44:57Z".
std::string utc_timestamp();

}  // namespace kiv
