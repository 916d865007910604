// to_json of records built from the input always yields JSON that a strict reader parses back to
// the same strings, with every byte sequence that is not UTF-8 as U+FFFD.
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_target.hpp"
#include "owl/records.hpp"
#include "platform/utf8.hpp"

namespace kiv::fuzz {
namespace {

// The input cut at NUL bytes into the texts the records carry.
std::vector<std::string> pieces(std::string_view data) {
    // At most 12 pieces are cut; once the twelfth is taken, any bytes after its NUL are dropped.
    std::vector<std::string> out;
    while (out.size() < 12) {
        const auto cut = data.find('\0');
        out.emplace_back(data.substr(0, cut));
        if (cut == std::string_view::npos) break;
        data.remove_prefix(cut + 1);
    }
    while (out.size() < 6) out.emplace_back();
    return out;
}

// Any nlohmann exception counts as a broken rule; broken never returns, so no value is needed
// after it.
nlohmann::json parsed(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        broken("to_json yields strict JSON");
    }
}

// The expected text is the original with every invalid sequence turned into U+FFFD by
// to_valid_utf8, so valid input must come back byte for byte.
void same(const nlohmann::json& value, const std::string& original) {
    require(value.is_string() && value.get<std::string>() == platform::to_valid_utf8(original),
            "a text reads back as written, bad bytes as U+FFFD");
}

}  // namespace

void fuzz_one(std::string_view data) {
    const auto texts = pieces(data);
    // The low bit of the first byte picks the flag, so one input drives both the with-reply and
    // without-reply shapes.
    const bool flag = !data.empty() && (data[0] & 1);

    const auto send = parsed(to_json(SendOutcome{texts[0], SendStatus::Queued, flag}));
    same(send["target"], texts[0]);

    const auto ring = parsed(to_json(RingOutcome{texts[1], RingStatus::SentAndReplied,
                                                 flag ? std::optional(texts[2]) : std::nullopt}));
    same(ring["target"], texts[1]);
    if (flag) same(ring["reply"], texts[2]);

    ListOutcome list;
    // Texts go in pairs (0,1), (2,3) and so on. A pair starting at 0, 4 or 8 goes offline, and one
    // at 2, 6 or 10 goes online. With six texts that is offline, online, offline.
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2)
        (i % 4 ? list.online : list.offline)
            .push_back(ListEntry{texts[i], i, texts[i + 1], flag, !flag});
    const auto list_json = parsed(to_json(list));
    std::size_t online = 0, offline = 0;
    // The same walk and the same split replay the push order, so the two counters index each JSON
    // array in step with the entries pushed.
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
        const auto& entry = i % 4 ? list_json["online"][online++] : list_json["offline"][offline++];
        same(entry["id"], texts[i]);
        same(entry["state"], texts[i + 1]);
    }

    DoctorOutcome doctor;
    doctor.checks.push_back({texts[3], texts[4], texts[5]});
    const auto doctor_json = parsed(to_json(doctor));
    same(doctor_json["checks"][0]["name"], texts[3]);
    same(doctor_json["checks"][0]["status"], texts[4]);
    same(doctor_json["checks"][0]["detail"], texts[5]);

    // stop carries every piece, up to twelve, so this checks that the texts in a list come back in
    // order.
    const auto stop = parsed(to_json(StopOutcome{texts, StopMode::All}));
    for (std::size_t i = 0; i < texts.size(); ++i) same(stop["stopped"][i], texts[i]);
    const auto whoami = parsed(to_json(WhoamiOutcome{texts[0], flag}));
    same(whoami["owl_id"], texts[0]);
}

}  // namespace kiv::fuzz
