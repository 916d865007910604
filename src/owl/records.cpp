// JSON form of the outcome records, written through nlohmann's serializer (see README).
#include "owl/records.hpp"

#include <nlohmann/json.hpp>

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// Compact form, non-ASCII left as UTF-8, and invalid UTF-8 replaced by U+FFFD instead of the
// serializer's default of throwing: a record never fails to render.
std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json entry_json(const ListEntry& entry) {
    Json json = Json::object();
    json["id"] = entry.id;
    json["pending"] = entry.pending;
    json["state"] = entry.state;
    json["online"] = entry.online;
    json["is_live"] = entry.is_live;
    return json;
}

Json entries_json(const std::vector<ListEntry>& entries) {
    Json json = Json::array();
    for (const auto& entry : entries) json.push_back(entry_json(entry));
    return json;
}

}  // namespace

std::string_view json_name(SendStatus status) {
    switch (status) {
        case SendStatus::Sent:
            return "sent";
        case SendStatus::Queued:
            return "queued";
        case SendStatus::NoPerch:
            return "no_perch";
        case SendStatus::EmptyMessage:
            return "empty_message";
    }
    return "sent";
}

std::string_view json_name(RingStatus status) {
    switch (status) {
        case RingStatus::SentAndReplied:
            return "sent_and_replied";
        case RingStatus::Queued:
            return "queued";
        case RingStatus::NoPerch:
            return "no_perch";
        case RingStatus::EmptyMessage:
            return "empty_message";
    }
    return "queued";
}

std::string_view json_name(StopMode mode) {
    return mode == StopMode::All ? "all" : "single";
}

std::string to_json(const SendOutcome& outcome) {
    Json json = Json::object();
    json["target"] = outcome.target;
    json["status"] = json_name(outcome.status);
    json["queued"] = outcome.queued;
    return dump(json);
}

std::string to_json(const RingOutcome& outcome) {
    Json json = Json::object();
    json["target"] = outcome.target;
    json["status"] = json_name(outcome.status);
    json["reply"] = outcome.reply ? Json(*outcome.reply) : Json(nullptr);
    return dump(json);
}

std::string to_json(const WhoamiOutcome& outcome) {
    Json json = Json::object();
    json["owl_id"] = outcome.owl_id;
    json["is_live"] = outcome.is_live;
    return dump(json);
}

std::string to_json(const ListOutcome& outcome) {
    Json json = Json::object();
    json["online"] = entries_json(outcome.online);
    json["offline"] = entries_json(outcome.offline);
    return dump(json);
}

std::string to_json(const StopOutcome& outcome) {
    Json json = Json::object();
    json["stopped"] = outcome.stopped;
    json["mode"] = json_name(outcome.mode);
    return dump(json);
}

std::string to_json(const DoctorOutcome& outcome) {
    Json checks = Json::array();
    for (const auto& check : outcome.checks) {
        Json item = Json::object();
        item["name"] = check.name;
        item["status"] = check.status;
        item["detail"] = check.detail;
        checks.push_back(std::move(item));
    }
    Json json = Json::object();
    json["checks"] = std::move(checks);
    json["pass_count"] = outcome.pass_count;
    json["warn_count"] = outcome.warn_count;
    json["fail_count"] = outcome.fail_count;
    return dump(json);
}

}  // namespace kiv
