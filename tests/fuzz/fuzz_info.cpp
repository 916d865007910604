// parse_info never crashes, hangs or leaks, and whatever it accepts is a record by the rules:
// strict JSON (checked against nlohmann's DOM), the six required fields with their kinds.
#include <nlohmann/json.hpp>

#include "common/info.hpp"
#include "fuzz/fuzz_target.hpp"
#include "platform/utf8.hpp"

namespace kiv::fuzz {
namespace {

// The DOM value must itself be a string, so a field the reader kept as text but that nlohmann
// reads as a number, null or object fails this comparison.
bool text_matches(const nlohmann::json& value, const std::string& text) {
    return value.is_string() && value.get<std::string>() == text;
}

// Runs only for the object form. The six contains checks come first so that the const lookups
// below only touch keys that are present.
void check_object(const nlohmann::json& dom, const InfoJson& record) {
    for (const char* key : {"owl_id", "started", "mode", "pid", "session_id", "state"})
        require(dom.contains(key), "an accepted object has every required key");
    require(text_matches(dom["owl_id"], record.owl_id), "owl_id is the text written");
    require(text_matches(dom["started"], record.started), "started is the text written");
    require(text_matches(dom["mode"], record.mode), "mode is the text written");
    require(text_matches(dom["session_id"], record.session_id), "session_id is the text written");
    const auto& pid = dom["pid"];
    // A text pid must be a JSON string; otherwise nlohmann must read an unsigned integer equal to
    // the number, so a pid like 12.0 or -1 that the reader took would fail here.
    if (record.pid.kind == PidValue::Kind::Text)
        require(text_matches(pid, record.pid.text), "a text pid is the text written");
    else
        require(pid.is_number_unsigned() && pid.get<std::uint64_t>() == record.pid.number,
                "a number pid is the integer written");
    const auto& state = dom["state"];
    // The reader accepts two spellings of a state: the bare name, as "touch", or an object with
    // that name as its only key and a null value, as {"touch":null}.
    const std::string name(json_name(record.state));
    require(text_matches(state, name) || (state.is_object() && state.size() == 1 &&
                                          state.contains(name) && state[name].is_null()),
            "the state is the name written");
    // Only a parent_pid the reader kept is compared; a null or absent one leaves the optional
    // empty.
    if (record.parent_pid)
        require(dom["parent_pid"].is_number_unsigned() &&
                    dom["parent_pid"].get<std::uint64_t>() == *record.parent_pid,
                "parent_pid is the integer written");
}

}  // namespace

void fuzz_one(std::string_view data) {
    const auto record = parse_info(data);
    if (!record) return;
    // These two checks look at the raw accepted bytes, before any second parse.
    require(platform::is_valid_utf8(data), "accepted text is UTF-8");
    require(data.find('\0') == std::string_view::npos, "accepted text holds no NUL");
    for (const auto* text : {&record->owl_id, &record->started, &record->mode, &record->session_id})
        require(platform::is_valid_utf8(*text), "fields are UTF-8");
    nlohmann::json dom;
    try {
        // nlohmann's parser gives a second, independent reading of the same bytes.
        dom = nlohmann::json::parse(data);
    } catch (const nlohmann::json::out_of_range&) {
        return;  // a number beyond a double, which the DOM cannot hold but the reader skips
    } catch (const nlohmann::json::exception&) {
        broken("accepted text is JSON");
    }
    // An accepted array must hold exactly nine elements; its fields are not compared, since only
    // the object form goes on to check_object.
    require(dom.is_object() || (dom.is_array() && dom.size() == 9), "a record's outer shape");
    if (dom.is_object()) check_object(dom, *record);
}

}  // namespace kiv::fuzz
