// The agent info record an owl writes to info.json in its perch, and its strict reader.
//
// The reader accepts exactly RFC 8259 JSON (no byte-order mark, no comments, valid UTF-8) holding
// an object with the six required keys, or an array of all nine fields in order. A known key
// twice, a value of the wrong kind, or anything else wrong makes the whole record unreadable;
// unknown keys are skipped with their values at any depth, without recursion. The read
// operations are best-effort: every failure gives nothing. Nothing is cached.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/filesystem.hpp"

namespace kiv {

enum class OwlState { Listener, Capsule, Live, Psyche, Spine, Touch, Working };

/// "listener", "capsule", ...: the JSON name, which is also the lower-cased display name.
std::string_view json_name(OwlState state);
/// "Listener", "Capsule", ...
std::string_view display_name(OwlState state);
std::optional<OwlState> owl_state_from_json(std::string_view name);

struct PidValue {
    enum class Kind { Number, Text };
    Kind kind = Kind::Number;
    std::uint32_t number = 0;  // when kind is Number
    std::string text;  // when kind is Text: the JSON string exactly as written, never converted
    bool operator==(const PidValue&) const = default;
};

struct InfoJson {
    std::string owl_id;
    std::string started;
    std::string mode;
    PidValue pid;
    std::string session_id;
    OwlState state = OwlState::Listener;
    std::optional<std::uint32_t> parent_pid;
    std::optional<std::string> parent_id;
    std::optional<std::string> agent_id;
    bool operator==(const InfoJson&) const = default;
};

/// The record in a complete text, or why it is not one (the wording is the reader's own).
std::expected<InfoJson, std::string> parse_info(std::string_view text);

/// The record in <perch>/info.json; nothing when the file is missing, unreadable, not UTF-8 or
/// not a record.
std::optional<InfoJson> read_info(const Path& perch);

/// The recorded pid when it is a number; nothing when there is no record or the pid is text.
std::optional<std::uint32_t> info_pid(const Path& perch);

/// The recorded parent pid; nothing when there is no record or no parent pid.
std::optional<std::uint32_t> info_parent_pid(const Path& perch);

}  // namespace kiv
