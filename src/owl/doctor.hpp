// The doctor: six checks in a fixed order (home layout, environment, perches, registry, wrapper
// pid files, spools) turned into a DoctorOutcome whose counts always add up to its checks.
//
// Without `fix` nothing is deleted, though resolving directories and opening spools create what
// is missing. With `fix`, stale ready files, dead wrapper pid files and registry entries whose pid
// is dead are removed. Synchronous; no error result; may throw FatalStop.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "owl/doctor_checks.hpp"
#include "owl/records.hpp"

namespace kiv {

inline constexpr std::int64_t SPOOL_WARN_MESSAGES = 100;
inline constexpr std::int64_t SPOOL_WARN_LENGTH = 512000;
inline constexpr std::chrono::milliseconds REGISTRY_PROBE_TIMEOUT{200};

std::vector<CheckResult> check_perches(bool fix);
CheckResult check_registry(bool fix);
std::vector<CheckResult> check_spools();

DoctorOutcome doctor_result(bool fix);

/// A spool size in KB as the report writes it: length / 1024, rounded half to even.
std::int64_t size_in_kb(std::int64_t length);

}  // namespace kiv
