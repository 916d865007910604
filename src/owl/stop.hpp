// Stop: ends owls and tidies their perches.
//
// One owl: terminate its recorded pid, leave a poison file, forget it in the session cache, then
// clear the perch's signal files (or remove the whole perch when it has no readable record or
// is in state working). All owls: two termination passes STOP_SETTLE_DELAY apart with fresh
// reads, the session cache deleted, every perch cleared or removed and listed in `stopped`.
// Termination does not wait for the process to go. The only error is a call with neither an id
// nor `all`, which touches nothing. May throw FatalStop when the owlery cannot be resolved.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "owl/records.hpp"
#include "platform/filesystem.hpp"

namespace kiv {

inline constexpr std::chrono::milliseconds STOP_SETTLE_DELAY{500};
inline constexpr std::string_view STOP_USAGE_ERROR = "stop requires an ID or --all";

std::expected<StopOutcome, std::string> stop_result(std::optional<std::string_view> id, bool all);

/// Ends the process whose numeric pid the perch's info.json records, if there is one and it is
/// not the calling process.
void terminate_owl(const Path& perch);
/// Deletes ready, poison, .idle-ready and .has-messages, and the inbox's *.msg files.
void clear_perch_files(const Path& perch);
/// Removes the owl's lines (those ending in a tab and the id) from the session cache, and writes
/// the cache back in its normal form: every line ended by one line feed.
void forget_session(std::string_view id);
/// The session cache's text without the owl's lines, in the normal form: every kept line (a
/// carriage return before its line feed dropped) ended by one line feed.
std::string session_cache_without(std::string_view text, std::string_view id);
void clear_session_cache();

/// Whether a file name's extension (after its last dot, which may not be its first character)
/// is exactly "msg".
bool has_msg_extension(std::string_view name);

}  // namespace kiv
