// JSON form of the outcome records, written through nlohmann's serializer (see README), the
// list's entries straight.
#include "owl/records.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/utf8.hpp"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// Compact form, non-ASCII left as UTF-8, and invalid UTF-8 replaced by U+FFFD instead of the
// serializer's default of throwing: a record never fails to render.
std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A list can hold thousands of entries, so it is written straight rather than built as a tree
// first; the bytes are exactly those nlohmann's serializer would write for the same tree.
void append_string(std::string& out, std::string_view text) {
    // One pass: bytes that need an escape send the text to the serializer; so does ill-formed
    // UTF-8, which is only looked for when a byte above ASCII appeared.
    bool ascii = true;
    bool plain = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '"' || c == '\\') {
            plain = false;
            break;
        }
        ascii = ascii && byte < 0x80;
    }
    if (!plain || (!ascii && !platform::is_valid_utf8(text))) {
        out += dump(Json(std::string(text)));
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void append_entries(std::string& out, const std::vector<ListEntry>& entries) {
    out += '[';
    bool first = true;
    for (const auto& entry : entries) {
        out += first ? R"({"id":)" : R"(,{"id":)";
        first = false;
        append_string(out, entry.id);
        out += R"(,"pending":)";
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, entry.pending).ptr;
        out.append(digits, end);
        out += R"(,"state":)";
        append_string(out, entry.state);
        out += entry.online ? R"(,"online":true)" : R"(,"online":false)";
        out += entry.is_live ? R"(,"is_live":true})" : R"(,"is_live":false})";
    }
    out += ']';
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
    std::string out;
    // About what an entry with a short id takes, so that the text is rarely moved as it grows.
    out.reserve(32 + 96 * (outcome.online.size() + outcome.offline.size()));
    out += R"({"online":)";
    append_entries(out, outcome.online);
    out += R"(,"offline":)";
    append_entries(out, outcome.offline);
    out += '}';
    return out;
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
