// Outcome records: what send, list, stop and doctor return instead of printing, and their JSON.
//
// The records are plain values that own all their text and lists. to_json renders one record as
// compact JSON: fields in declaration order, every field written (an absent reply as null),
// enumerators as lower snake case text, control characters escaped with lower-case \u00xx and
// every other character left as UTF-8. It never throws and always yields valid JSON: a byte
// sequence that is not UTF-8 is written as U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class SendStatus { Sent, Queued, NoPerch, EmptyMessage };
enum class RingStatus { SentAndReplied, Queued, NoPerch, EmptyMessage };
enum class StopMode { Single, All };

struct SendOutcome {
    std::string target;
    SendStatus status = SendStatus::Sent;
    bool queued = false;
};

struct RingOutcome {
    std::string target;
    RingStatus status = RingStatus::Queued;
    std::optional<std::string> reply;
};

struct WhoamiOutcome {
    std::string owl_id;
    bool is_live = false;
};

struct ListEntry {
    std::string id;
    std::uint64_t pending = 0;
    std::string state;
    bool online = false;
    bool is_live = false;
};

struct ListOutcome {
    std::vector<ListEntry> online;
    std::vector<ListEntry> offline;
};

struct StopOutcome {
    std::vector<std::string> stopped;
    StopMode mode = StopMode::Single;
};

struct DoctorCheck {
    std::string name;
    std::string status;  // "pass", "warn" or "fail"
    std::string detail;
};

struct DoctorOutcome {
    std::vector<DoctorCheck> checks;
    std::uint32_t pass_count = 0;
    std::uint32_t warn_count = 0;
    std::uint32_t fail_count = 0;
};

std::string_view json_name(SendStatus status);
std::string_view json_name(RingStatus status);
std::string_view json_name(StopMode mode);

std::string to_json(const SendOutcome& outcome);
std::string to_json(const RingOutcome& outcome);
std::string to_json(const WhoamiOutcome& outcome);
std::string to_json(const ListOutcome& outcome);
std::string to_json(const StopOutcome& outcome);
std::string to_json(const DoctorOutcome& outcome);

}  // namespace kiv
