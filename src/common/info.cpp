// The strict info.json reader: nlohmann's SAX parser checks the JSON grammar and UTF-8 and walks
// nesting without recursion; this handler enforces the record's own rules on its events.
#include "common/info.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/utf8.hpp"

namespace kiv {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 7> kStateNames = {"listener", "capsule", "live",   "psyche",
                                                         "spine",    "touch",   "working"};
constexpr std::array<std::string_view, 7> kDisplayNames = {
    "Listener", "Capsule", "Live", "Psyche", "Spine", "Touch", "Working"};

// The nine fields in declaration order, which is also the order of the array form.
enum Field {
    kOwlId,
    kStarted,
    kMode,
    kPid,
    kSessionId,
    kState,
    kParentPid,
    kParentId,
    kAgentId,
    kFieldCount
};
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "owl_id", "started",    "mode",      "pid",     "session_id",
    "state",  "parent_pid", "parent_id", "agent_id"};
constexpr int kUnknownField = -1;

// One JSON scalar as it reaches a field.
struct Scalar {
    enum class Kind { Null, Boolean, Negative, Unsigned, Float, String } kind;
    std::uint64_t number = 0;  // Unsigned: the value; Negative: the magnitude
    std::string* text = nullptr;
};

std::optional<std::uint32_t> as_pid(const Scalar& value) {
    // nlohmann reports "-0" as a signed zero; it is the integer 0 all the same.
    if (value.kind == Scalar::Kind::Negative && value.number == 0) return 0;
    if (value.kind == Scalar::Kind::Unsigned &&
        value.number <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(value.number);
    return std::nullopt;
}

class InfoReader final : public nlohmann::json_sax<Json> {
  public:
    bool complete() const { return where_ == Where::Done; }
    InfoJson& record() { return record_; }
    const std::string& error() const { return error_; }
    bool number_overflow() const { return number_overflow_; }

    bool null() override { return scalar({Scalar::Kind::Null}); }
    bool boolean(bool) override { return scalar({Scalar::Kind::Boolean}); }
    bool number_integer(number_integer_t value) override {
        // Only negative numbers (and "-0") arrive here.
        return scalar({Scalar::Kind::Negative, static_cast<std::uint64_t>(-(value + 1)) + 1});
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar({Scalar::Kind::Unsigned, value});
    }
    bool number_float(number_float_t, const string_t&) override {
        return scalar({Scalar::Kind::Float});
    }
    bool string(string_t& value) override { return scalar({Scalar::Kind::String, 0, &value}); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override {
        if (skip_depth_ > 0) return enter_skipped();
        if (where_ == Where::Start) return move_to(Where::Object);
        const int field = current_field();
        if (field == kUnknownField && where_ == Where::ObjectValue) return begin_skip();
        if (field == kState) return move_to(Where::StateKey);
        return fail("an object is not a value of " + field_name(field));
    }

    bool start_array(std::size_t) override {
        if (skip_depth_ > 0) return enter_skipped();
        if (where_ == Where::Start) {
            in_array_ = true;
            return move_to(Where::Array);
        }
        const int field = current_field();
        if (field == kUnknownField && where_ == Where::ObjectValue) return begin_skip();
        return fail("an array is not a value of " + field_name(field));
    }

    bool key(string_t& name) override {
        if (skip_depth_ > 0) return true;
        if (where_ == Where::StateKey) {
            state_ = owl_state_from_json(name);
            if (!state_) return fail("unknown state \"" + name + "\"");
            return move_to(Where::StateNull);
        }
        if (where_ == Where::StateEnd) return fail("a state object has exactly one key");
        field_ = kUnknownField;
        for (int i = 0; i < kFieldCount; ++i)
            if (kFieldNames[static_cast<std::size_t>(i)] == name) field_ = i;
        if (field_ != kUnknownField) {
            if (seen_[static_cast<std::size_t>(field_)])
                return fail("key \"" + name + "\" occurs twice");
            seen_[static_cast<std::size_t>(field_)] = true;
        }
        where_ = Where::ObjectValue;
        return true;
    }

    bool end_object() override {
        if (skip_depth_ > 0) return end_skip();
        if (where_ == Where::StateEnd) {
            record_.state = *state_;
            return value_done();
        }
        if (where_ != Where::Object) return fail("a state object needs one key");
        for (int field : {kOwlId, kStarted, kMode, kPid, kSessionId, kState})
            if (!seen_[static_cast<std::size_t>(field)])
                return fail("required key " + field_name(field) + " is missing");
        return move_to(Where::Done);
    }

    bool end_array() override {
        if (skip_depth_ > 0) return end_skip();
        if (index_ != kFieldCount) return fail("the array form has exactly nine elements");
        return move_to(Where::Done);
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        if (error_.empty()) error_ = error.what();
        number_overflow_ = error.id == kNumberOverflowError;
        return false;
    }

  private:
    enum class Where { Start, Object, ObjectValue, Array, StateKey, StateNull, StateEnd, Done };

    int current_field() const {
        if (where_ == Where::ObjectValue) return field_;
        if (where_ == Where::Array) return index_ < kFieldCount ? index_ : kFieldCount;
        return kFieldCount;  // no field takes a value here
    }

    static std::string field_name(int field) {
        return field >= 0 && field < kFieldCount
                   ? std::string(kFieldNames[static_cast<std::size_t>(field)])
                   : std::string("this position");
    }

    bool move_to(Where next) {
        where_ = next;
        return true;
    }

    bool enter_skipped() {
        ++skip_depth_;
        return true;
    }

    static bool take_text(std::string& field, const Scalar& value) {
        if (value.kind != Scalar::Kind::String) return false;
        field = std::move(*value.text);
        return true;
    }

    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    bool begin_skip() {
        skip_depth_ = 1;
        where_ = Where::Object;
        return true;
    }

    bool end_skip() {
        --skip_depth_;
        return true;
    }

    bool value_done() {
        if (in_array_)
            ++index_, where_ = Where::Array;
        else
            where_ = Where::Object;
        return true;
    }

    bool scalar(const Scalar& value) {
        if (skip_depth_ > 0) return true;
        if (where_ == Where::StateNull) {
            if (value.kind != Scalar::Kind::Null)
                return fail("a state object's value must be null");
            return move_to(Where::StateEnd);
        }
        const int field = current_field();
        if (field == kUnknownField) return value_done();
        if (field == kFieldCount) return fail("a record is an object or an array of nine values");
        if (!assign(field, value)) return fail("wrong kind of value for " + field_name(field));
        return value_done();
    }

    bool assign(int field, const Scalar& value) {
        const bool is_string = value.kind == Scalar::Kind::String;
        const bool is_null = value.kind == Scalar::Kind::Null;
        switch (field) {
            case kOwlId:
                return take_text(record_.owl_id, value);
            case kStarted:
                return take_text(record_.started, value);
            case kMode:
                return take_text(record_.mode, value);
            case kSessionId:
                return take_text(record_.session_id, value);
            case kParentId:
                if (is_string) record_.parent_id = std::move(*value.text);
                return is_string || is_null;
            case kAgentId:
                if (is_string) record_.agent_id = std::move(*value.text);
                return is_string || is_null;
            case kParentPid:
                if (is_null) return true;
                record_.parent_pid = as_pid(value);
                return record_.parent_pid.has_value();
            case kPid:
                if (const auto number = as_pid(value)) {
                    record_.pid = PidValue{PidValue::Kind::Number, *number, {}};
                    return true;
                }
                if (!is_string) return false;
                record_.pid = PidValue{PidValue::Kind::Text, 0, std::move(*value.text)};
                return true;
            case kState: {
                const auto state = is_string ? owl_state_from_json(*value.text) : std::nullopt;
                if (state) record_.state = *state;
                return state.has_value();
            }
            default:
                return false;
        }
    }

    Where where_ = Where::Start;
    bool in_array_ = false;
    int index_ = 0;               // array form: the field the next element fills
    int field_ = kUnknownField;   // object form: the field whose value comes next
    std::size_t skip_depth_ = 0;  // > 0 while inside an unknown key's nested value
    std::array<bool, kFieldCount> seen_{};
    std::optional<OwlState> state_;  // the key of a state object, until it closes
    InfoJson record_;
    std::string error_;
    bool number_overflow_ = false;
    static constexpr int kNumberOverflowError = 406;
};

// Length of the JSON number at the start of `text` (RFC 8259 grammar), 0 when there is none.
std::size_t json_number_length(std::string_view text) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at - start;
    };
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0')
        ++at;
    else if (digits() == 0)
        return 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (digits() == 0) return 0;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return 0;
    }
    return at;
}

// nlohmann gives up on a number beyond the range of a double (1e400, or an integer of 400
// digits) with an error that ends the whole parse, while any well-formed value of an unknown
// key must be skipped. Such a number is swapped for 0.0, which every field treats exactly as it
// treats the original: as a fractional number, skipped in an unknown key and refused in a known
// one. Strings are passed over whole; text that is no JSON is left for the parser to refuse.
std::optional<std::string> tame_huge_numbers(std::string_view text) {
    std::optional<std::string> tamed;
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\') ++at;
            ++at;
            continue;
        }
        const std::size_t length =
            c == '-' || (c >= '0' && c <= '9') ? json_number_length(text.substr(at)) : 0;
        if (length == 0) {
            ++at;
            continue;
        }
        // Without an exponent, only a number of more than 308 digits is beyond a double; the
        // others (pids among them) are passed over without converting anything.
        const std::string_view token = text.substr(at, length);
        const bool may_overflow =
            length > 308 || token.find_first_of("eE") != std::string_view::npos;
        if (may_overflow && std::isinf(std::strtod(std::string(token).c_str(), nullptr))) {
            if (!tamed) tamed.emplace();
            tamed->append(text.substr(copied, at - copied));
            tamed->append("0.0");
            copied = at + length;
        }
        at += length;
    }
    if (tamed) tamed->append(text.substr(copied));
    return tamed;
}

}  // namespace

std::string_view json_name(OwlState state) {
    return kStateNames[static_cast<std::size_t>(state)];
}

std::string_view display_name(OwlState state) {
    return kDisplayNames[static_cast<std::size_t>(state)];
}

std::optional<OwlState> owl_state_from_json(std::string_view name) {
    for (std::size_t i = 0; i < kStateNames.size(); ++i)
        if (kStateNames[i] == name) return static_cast<OwlState>(i);
    return std::nullopt;
}

namespace {

// One pass of the reader over the text: the record, or the reader's error and whether the parse
// stopped at a number beyond a double (nlohmann's error 406).
struct ReaderPass {
    std::expected<InfoJson, std::string> result;
    bool number_overflow = false;
};

ReaderPass read_once(std::string_view text) {
    InfoReader reader;
    const bool parsed =
        Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false);
    if (parsed && reader.complete()) return {std::move(reader.record())};
    return {std::unexpected(reader.error().empty() ? "not a record" : reader.error()),
            reader.number_overflow()};
}

}  // namespace

std::expected<InfoJson, std::string> parse_info(std::string_view text) {
    // nlohmann skips a leading byte-order mark on its own; a record may not start with one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("a byte-order mark is not JSON");
    // nlohmann takes a NUL byte for the end of the input, so "{...}\0garbage" would pass; no
    // JSON text holds a raw NUL anywhere (not even inside a string).
    if (text.find('\0') != std::string_view::npos)
        return std::unexpected(platform::is_valid_utf8(text) ? "a NUL byte is not JSON"
                                                             : "the text is not valid UTF-8");
    // The strict parser refuses ill-formed UTF-8 wherever it stands, so the text is only looked
    // at again, for the clearer message, once it has failed; and a huge number, which nlohmann
    // will not skip, is only tamed once the parse has stopped at one. Taming changes nothing
    // before that number, so the second pass ends as a single pass over the tamed text would.
    auto pass = read_once(text);
    if (!pass.result && pass.number_overflow)
        if (const auto tamed = tame_huge_numbers(text)) pass = read_once(*tamed);
    if (!pass.result && !platform::is_valid_utf8(text))
        return std::unexpected("the text is not valid UTF-8");
    return std::move(pass.result);
}

std::optional<InfoJson> read_info(const Path& perch) {
    const auto text = platform::read_text_file(perch / "info.json");
    if (!text) return std::nullopt;
    auto record = parse_info(*text);
    if (!record) return std::nullopt;
    return std::move(*record);
}

std::optional<std::uint32_t> info_pid(const Path& perch) {
    const auto record = read_info(perch);
    if (!record || record->pid.kind != PidValue::Kind::Number) return std::nullopt;
    return record->pid.number;
}

std::optional<std::uint32_t> info_parent_pid(const Path& perch) {
    const auto record = read_info(perch);
    if (!record) return std::nullopt;
    return record->parent_pid;
}

}  // namespace kiv
