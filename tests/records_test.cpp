// to_json of the outcome records: exact text, escapes, nulls, empty lists, large numbers, and
// repair of invalid UTF-8.
#include "owl/records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kiv {
namespace {

// One serialized record paired with the exact text it must equal; `what` names the case in each
// failure message, and both tests below walk the same list.
struct JsonCase {
    const char* what;
    std::string json;
    std::string expected;
};

// Each call builds and serializes every record again, so the two tests below each run to_json over
// all cases. The expected texts for invalid UTF-8 are ordinary string literals, not raw ones,
// because a raw literal cannot hold \x escapes; each bad sequence becomes U+FFFD (EF BF BD). A
// lone or truncated sequence gives one replacement, while the encoded surrogate ED A0 80 gives
// three, one per byte. Valid multibyte text, DEL and '/' pass through unchanged.
std::vector<JsonCase> cases() {
    return {
        {"send no_perch", to_json(SendOutcome{"test", SendStatus::NoPerch, false}),
         R"({"target":"test","status":"no_perch","queued":false})"},
        {"send queued", to_json(SendOutcome{"a", SendStatus::Queued, true}),
         R"({"target":"a","status":"queued","queued":true})"},
        {"send sent", to_json(SendOutcome{"a", SendStatus::Sent, false}),
         R"({"target":"a","status":"sent","queued":false})"},
        {"send empty_message", to_json(SendOutcome{"a", SendStatus::EmptyMessage, false}),
         R"({"target":"a","status":"empty_message","queued":false})"},
        {"ring without reply", to_json(RingOutcome{"target", RingStatus::Queued, std::nullopt}),
         R"({"target":"target","status":"queued","reply":null})"},
        {"ring with reply", to_json(RingOutcome{"t", RingStatus::SentAndReplied, "ok"}),
         R"({"target":"t","status":"sent_and_replied","reply":"ok"})"},
        {"ring no_perch", to_json(RingOutcome{"t", RingStatus::NoPerch, std::nullopt}),
         R"({"target":"t","status":"no_perch","reply":null})"},
        {"ring empty_message", to_json(RingOutcome{"t", RingStatus::EmptyMessage, std::nullopt}),
         R"({"target":"t","status":"empty_message","reply":null})"},
        {"whoami", to_json(WhoamiOutcome{"test-agent", true}),
         R"({"owl_id":"test-agent","is_live":true})"},
        {"list", to_json(ListOutcome{{ListEntry{"agent1", 3, "listener", true, false}}, {}}),
         R"({"online":[{"id":"agent1","pending":3,"state":"listener","online":true,"is_live":false}],"offline":[]})"},
        {"list empty", to_json(ListOutcome{}), R"({"online":[],"offline":[]})"},
        {"list two groups",
         to_json(ListOutcome{
             {ListEntry{"a", 0, "unknown", true, false}, ListEntry{"b", 1, "live", true, true}},
             {ListEntry{"c", 0, "capsule", false, false}}}),
         R"({"online":[{"id":"a","pending":0,"state":"unknown","online":true,"is_live":false},)"
         R"({"id":"b","pending":1,"state":"live","online":true,"is_live":true}],)"
         R"("offline":[{"id":"c","pending":0,"state":"capsule","online":false,"is_live":false}]})"},
        {"pending above 32 bits",
         to_json(ListOutcome{{ListEntry{"a", 18446744073709551615ull, "live", true, true}}, {}}),
         R"({"online":[{"id":"a","pending":18446744073709551615,"state":"live","online":true,"is_live":true}],"offline":[]})"},
        {"pending just above 4294967295",
         to_json(ListOutcome{{}, {ListEntry{"a", 4294967296ull, "live", false, true}}}),
         R"({"online":[],"offline":[{"id":"a","pending":4294967296,"state":"live","online":false,"is_live":true}]})"},
        {"stop single", to_json(StopOutcome{{"agent1"}, StopMode::Single}),
         R"({"stopped":["agent1"],"mode":"single"})"},
        {"stop all, empty", to_json(StopOutcome{{}, StopMode::All}),
         R"({"stopped":[],"mode":"all"})"},
        {"stop all, two", to_json(StopOutcome{{"a", "b"}, StopMode::All}),
         R"({"stopped":["a","b"],"mode":"all"})"},
        {"doctor", to_json(DoctorOutcome{{DoctorCheck{"test-check", "pass", "all good"}}, 1, 0, 0}),
         R"({"checks":[{"name":"test-check","status":"pass","detail":"all good"}],"pass_count":1,"warn_count":0,"fail_count":0})"},
        {"doctor empty", to_json(DoctorOutcome{}),
         R"({"checks":[],"pass_count":0,"warn_count":0,"fail_count":0})"},
        {"doctor max counts", to_json(DoctorOutcome{{}, 4294967295u, 1, 2}),
         R"({"checks":[],"pass_count":4294967295,"warn_count":1,"fail_count":2})"},
        {"quote and backslash", to_json(WhoamiOutcome{"a\"b\\c", false}),
         R"({"owl_id":"a\"b\\c","is_live":false})"},
        {"named control escapes", to_json(WhoamiOutcome{"\b\f\n\r\t", false}),
         R"({"owl_id":"\b\f\n\r\t","is_live":false})"},
        {"U+0001, U+000B, U+001F lower-case hex",
         to_json(WhoamiOutcome{std::string("\x01\x0b\x1f", 3), false}),
         R"({"owl_id":"\u0001\u000b\u001f","is_live":false})"},
        {"NUL", to_json(WhoamiOutcome{std::string("a\0b", 3), false}),
         R"({"owl_id":"a\u0000b","is_live":false})"},
        {"solidus, DEL and non-ASCII unchanged",
         to_json(WhoamiOutcome{"a/b\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\xa6\x89", false}),
         "{\"owl_id\":\"a/b\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\xa6\x89\",\"is_live\":false}"},
        {"lone continuation byte", to_json(WhoamiOutcome{"a\x80z", false}),
         "{\"owl_id\":\"a\xEF\xBF\xBDz\",\"is_live\":false}"},
        {"truncated sequence at the end", to_json(SendOutcome{"\xe2\x82", SendStatus::Sent, false}),
         "{\"target\":\"\xEF\xBF\xBD\",\"status\":\"sent\",\"queued\":false}"},
        {"encoded surrogate", to_json(StopOutcome{{"\xed\xa0\x80"}, StopMode::Single}),
         "{\"stopped\":[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"],\"mode\":\"single\"}"},
        {"invalid byte inside a reply", to_json(RingOutcome{"t", RingStatus::Queued, "\xff"}),
         "{\"target\":\"t\",\"status\":\"queued\",\"reply\":\"\xEF\xBF\xBD\"}"},
    };
}

// Compares whole strings byte for byte, so key order, the absence of any whitespace and the case
// of hex digits all count.
TEST(ToJson, WritesTheExactCompactText) {
    for (const auto& c : cases()) EXPECT_EQ(c.json, c.expected) << c.what;
}

// accept() only checks that the text is well-formed JSON; the exact content is the previous test's
// job.
TEST(ToJson, AlwaysYieldsJsonThatParsesBack) {
    for (const auto& c : cases()) EXPECT_TRUE(nlohmann::json::accept(c.json)) << c.what;
}

// The target holds all 256 byte values, NUL included; the string is built by appending, so the
// embedded NUL does not cut it short.
TEST(ToJson, EveryByteValueInATargetStillGivesValidJson) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string json = to_json(SendOutcome{all, SendStatus::Queued, true});
    ASSERT_TRUE(nlohmann::json::accept(json));
    // Only the first 0x80 bytes round-trip unchanged: bytes 0x80 to 0xFF are not valid UTF-8 on
    // their own, so the serializer replaces them and the tail differs from the input.
    EXPECT_EQ(nlohmann::json::parse(json)["target"].get<std::string>().substr(0, 0x80),
              all.substr(0, 0x80));
}

// The list's entries are written straight rather than through the tree the other records use:
// every hard string must still come out byte for byte as the tree writes it.
TEST(ToJson, ListEntriesMatchTheTreeWriterForEveryHardString) {
    using Tree = nlohmann::ordered_json;
    // The empty string, every escape class and every kind of invalid sequence from the cases
    // above, plus a valid four-byte character followed by ASCII.
    const std::vector<std::string> texts = {
        "", "a\"b\\c", "\b\f\n\r\t", std::string("a\0b", 3), "\x01\x1f", "a/b\x7f\xc3\xa9",
        "a\x80z", "\xe2\x82", "\xed\xa0\x80", "\xff", "\xf0\x9f\xa6\x89 owl"};
    for (const auto& text : texts) {
        // ordered_json keeps keys in insertion order, which must match the record's field order;
        // plain nlohmann::json would sort them.
        Tree entry;
        entry["id"] = text;
        entry["pending"] = 7;
        entry["state"] = text;
        entry["online"] = false;
        entry["is_live"] = true;
        Tree tree;
        tree["online"] = Tree::array();
        tree["offline"] = Tree::array({entry, entry});
        // The same text goes in both the id and the state, and two entries go in the offline
        // group, so any separator or escape fault between entries or fields shows up.
        const ListEntry listed{text, 7, text, false, true};
        EXPECT_EQ(to_json(ListOutcome{{}, {listed, listed}}),
                  tree.dump(-1, ' ', false, Tree::error_handler_t::replace))
            << testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace kiv
