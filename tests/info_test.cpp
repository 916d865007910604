// The strict info.json reader: every acceptance rule in one table, deep nesting, the public
// JSONTestSuite cases embedded in records, and the best-effort read operations.
#include "common/info.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_home.hpp"

namespace kiv {
namespace {

// kRest holds the three plain text fields shared by the hand-written records.
const std::string kRest = R"("started":"t","mode":"m","session_id":"s")";

// pid and state are spliced in as raw JSON text, and extra is placed before the closing brace, so
// it must begin with a comma. For example, record("1", "\"live\"") gives
// {"owl_id":"o","started":"t","mode":"m","session_id":"s","pid":1,"state":"live"}.
std::string record(const std::string& pid, const std::string& state,
                   const std::string& extra = "") {
    return R"({"owl_id":"o",)" + kRest + R"(,"pid":)" + pid + R"(,"state":)" + state + extra + "}";
}

// readable is the expected answer: whether parse_info returns a record for text.
struct ReadCase {
    const char* what;
    std::string text;
    bool readable;
};

// Rules the table pins: a numeric pid is a plain integer from 0 to 4294967295, while a text pid
// may hold any string. parent_pid is an unsigned integer or null. The state is a lowercase name or
// a one-key object with a null value. A known key may not appear twice, and an unknown key may
// hold any value. Only space, tab, CR and LF may surround the value. The array form has exactly
// nine elements.
TEST(ParseInfo, AcceptanceRules) {
    const std::string ok = record("1234", R"("live")");
    const ReadCase cases[] = {
        {"minimal object", ok, true},
        {"pid as text", record(R"("1234")", R"("live")"), true},
        {"pid 0", record("0", R"("live")"), true},
        {"pid 4294967295", record("4294967295", R"("live")"), true},
        {"pid -1", record("-1", R"("live")"), false},
        {"pid 4294967296", record("4294967296", R"("live")"), false},
        {"pid 12.0", record("12.0", R"("live")"), false},
        {"pid 1e3", record("1e3", R"("live")"), false},
        {"pid null", record("null", R"("live")"), false},
        {"pid true", record("true", R"("live")"), false},
        {"pid array", record("[1]", R"("live")"), false},
        {"pid object", record("{}", R"("live")"), false},
        {"pid huge", record("99999999999999999999999", R"("live")"), false},
        {"parent_pid null", record("1", R"("live")", R"(,"parent_pid":null)"), true},
        {"parent_pid 7", record("1", R"("live")", R"(,"parent_pid":7)"), true},
        {"parent_pid text", record("1", R"("live")", R"(,"parent_pid":"7")"), false},
        {"parent_pid -1", record("1", R"("live")", R"(,"parent_pid":-1)"), false},
        {"parent_pid 1.5", record("1", R"("live")", R"(,"parent_pid":1.5)"), false},
        {"parent_pid false", record("1", R"("live")", R"(,"parent_pid":false)"), false},
        {"state Live", record("1", R"("Live")"), false},
        {"state other word", record("1", R"("sleeping")"), false},
        {"state null", record("1", "null"), false},
        {"state number", record("1", "3"), false},
        {"state array", record("1", R"(["live"])"), false},
        {"state object touch", record("1", R"({"touch":null})"), true},
        {"state object, value not null", record("1", R"({"touch":1})"), false},
        {"state object, two keys", record("1", R"({"touch":null,"live":null})"), false},
        {"state object, empty", record("1", "{}"), false},
        {"state object, unknown key", record("1", R"({"Touch":null})"), false},
        {"state object, nested value", record("1", R"({"touch":{}})"), false},
        {"mode as number",
         R"({"owl_id":"o","started":"t","mode":1,"session_id":"s","pid":1,"state":"live"})", false},
        {"owl_id null", R"({"owl_id":null,)" + kRest + R"(,"pid":1,"state":"live"})", false},
        {"parent_id and agent_id null",
         record("1", R"("live")", R"(,"parent_id":null,"agent_id":null)"), true},
        {"parent_id number", record("1", R"("live")", R"(,"parent_id":1)"), false},
        {"agent_id object", record("1", R"("live")", R"(,"agent_id":{})"), false},
        {"unknown key with nested value",
         record("1", R"("live")", R"(,"x":{"a":[1,{"b":null}],"owl_id":5})"), true},
        {"unknown keys of every kind",
         record("1", R"("live")", R"(,"a":1,"b":-2.5e3,"c":true,"d":null,"e":"s","f":[])"), true},
        {"same known key twice", record("1", R"("live")", R"(,"pid":1)"), false},
        {"agent_id null twice", record("1", R"("live")", R"(,"agent_id":null,"agent_id":null)"),
         false},
        {"escaped key matches", R"({"owl\u005fid":"o",)" + kRest + R"(,"pid":1,"state":"live"})",
         true},
        {"key differing in case is unknown",
         R"({"Owl_id":"o",)" + kRest + R"(,"pid":1,"state":"live"})", false},
        {"no session_id", R"({"owl_id":"o","started":"t","mode":"m","pid":1,"state":"live"})",
         false},
        {"no state", R"({"owl_id":"o",)" + kRest + R"(,"pid":1})", false},
        {"no pid", R"({"owl_id":"o",)" + kRest + R"(,"state":"live"})", false},
        {"unknown key 1e400", record("1", R"("live")", R"(,"x":1e400)"), true},
        {"unknown key -1e400", record("1", R"("live")", R"(,"x":[-1E+400,{"y":1e400}])"), true},
        {"unknown key of 400 digits", record("1", R"("live")", R"(,"x":)" + std::string(400, '9')),
         true},
        {"unknown key 1e-400", record("1", R"("live")", R"(,"x":1e-400)"), true},
        {"huge number in a string stays text", record(R"("1e400")", R"("live")"), true},
        {"pid 1e400", record("1e400", R"("live")"), false},
        {"pid of 400 digits", record(std::string(400, '9'), R"("live")"), false},
        {"parent_pid 1e400", record("1", R"("live")", R"(,"parent_pid":1e400)"), false},
        {"ill-formed huge number", record("1", R"("live")", R"(,"x":01e400)"), false},
        {"NUL after the value", ok + std::string("\0garbage", 8), false},
        {"NUL after the value and white space", ok + std::string(" \0", 2), false},
        {"NUL inside a string",
         R"({"owl_id":"a)" + std::string("\0", 1) + R"(",)" + kRest + R"(,"pid":1,"state":"live"})",
         false},
        {"empty object", "{}", false},
        {"trailing whitespace", ok + " \t\r\n", true},
        {"leading whitespace", " \n" + ok, true},
        {"trailing text", ok + "x", false},
        {"trailing second value", ok + "{}", false},
        {"trailing form feed", ok + "\f", false},
        {"byte-order mark", "\xEF\xBB\xBF" + ok, false},
        {"trailing comma", record("1", R"("live")", ","), false},
        {"comment", "/*c*/" + ok, false},
        {"UTF-16", std::string("\xFF\xFE{\0}\0", 6), false},
        {"invalid UTF-8 in a value",
         R"({"owl_id":")"
         "\xC3\x28"
         R"(",)" +
             kRest + R"(,"pid":1,"state":"live"})",
         false},
        {"control character in a string",
         R"({"owl_id":"a)"
         "\x01"
         R"(",)" +
             kRest + R"(,"pid":1,"state":"live"})",
         false},
        {"string top level", R"("live")", false},
        {"number top level", "1", false},
        {"empty text", "", false},
        {"array form", R"(["o","t","m",1,"s","live",2,"p","a"])", true},
        {"array form, nulls", R"(["o","t","m","1","s",{"live":null},null,null,null])", true},
        {"array form, eight", R"(["o","t","m",1,"s","live",null,null])", false},
        {"array form, ten", R"(["o","t","m",1,"s","live",null,null,null,null])", false},
        {"array form, wrong kind", R"(["o","t",1,1,"s","live",null,null,null])", false},
        {"array form, nested array", R"(["o","t","m",1,"s","live",null,null,[]])", false},
        {"empty array", "[]", false},
    };
    // On a mismatch, the failure message shows the case's label and its full text.
    for (const auto& c : cases)
        EXPECT_EQ(parse_info(c.text).has_value(), c.readable) << c.what << ": " << c.text;
}

// The array form's order follows from the case below: owl_id, started, mode, pid, session_id,
// state, parent_pid, parent_id, agent_id.
TEST(ParseInfo, FieldsOfAReadRecord) {
    const auto minimal = parse_info(record("1234", R"("live")"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->owl_id, "o");
    EXPECT_EQ(minimal->pid, (PidValue{PidValue::Kind::Number, 1234, {}}));
    EXPECT_EQ(minimal->state, OwlState::Live);
    EXPECT_FALSE(minimal->parent_pid || minimal->parent_id || minimal->agent_id);

    // A text pid keeps its string verbatim, spaces and letters included, with number left at 0.
    const auto text_pid = parse_info(record(R"(" 12a")", R"({"working":null})"));
    ASSERT_TRUE(text_pid);
    EXPECT_EQ(text_pid->pid, (PidValue{PidValue::Kind::Text, 0, " 12a"}));
    EXPECT_EQ(text_pid->state, OwlState::Working);

    const auto array = parse_info(R"(["o","t","m",0,"s","psyche",4294967295,"p","a"])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->pid.number, 0u);
    // 4294967295 is the largest value a parent_pid may take, and it is read back unchanged.
    EXPECT_EQ(array->parent_pid, 4294967295u);
    EXPECT_EQ(array->parent_id, "p");
    EXPECT_EQ(array->agent_id, "a");
    EXPECT_EQ(array->state, OwlState::Psyche);
}

// The test name requires a reader that does not recurse, since a call per level would need a
// million stack frames.
TEST(ParseInfo, SkipsAMillionNestedArraysWithoutRecursion) {
    const std::size_t depth = 1'000'000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_TRUE(parse_info(record("1", R"("live")", ",\"deep\":" + deep)));
    // substr(1) drops one '[', leaving 999,999 openers against 1,000,000 closers, so the nesting
    // is unbalanced and the record is refused.
    EXPECT_FALSE(parse_info(record("1", R"("live")", ",\"deep\":" + deep.substr(1))));
    const std::string objects = [&] {
        std::string text;
        // Each level adds {"k": and the innermost value is 0, so one million '}' close it exactly.
        for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
        return text + "0" + std::string(depth, '}');
    }();
    EXPECT_TRUE(parse_info(record("1", R"("live")", ",\"deep\":" + objects)));
}

TEST(ParseInfo, StateNamesRoundTrip) {
    const OwlState states[] = {OwlState::Listener, OwlState::Capsule, OwlState::Live,
                               OwlState::Psyche,   OwlState::Spine,   OwlState::Touch,
                               OwlState::Working};
    for (const auto state : states) {
        // Each state's JSON name must map back to that same state.
        EXPECT_EQ(owl_state_from_json(json_name(state)), state);
        std::string lowered(display_name(state));
        // display_name must be the JSON name with its first letter uppercased, so Live becomes
        // live. The arithmetic assumes that first letter is in A to Z.
        lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
        EXPECT_EQ(lowered, json_name(state));
    }
}

// Each JSONTestSuite file as the value of an unknown key, first member of an otherwise valid
// record, so that a truncated file cannot be completed by the text around it.
TEST(ParseInfo, JsonTestSuiteConformance) {
    const Path dir = Path(KIV_CONFORMANCE_DIR) / "JSONTestSuite" / "test_parsing";
    // KIV_CONFORMANCE_DIR points at the suite's files. If the directory is absent, the test is
    // skipped instead of failed.
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no conformance data at " << dir;
    int accepted_y = 0, total_y = 0, rejected_n = 0, total_n = 0, total_i = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        const std::string text =
            "{\"unknown\":" + bytes + R"(,"owl_id":"o",)" + kRest + R"(,"pid":1,"state":"live"})";
        const bool read = parse_info(text).has_value();
        // y_ files must be read, n_ files refused, and i_ files (implementation-defined) only
        // counted, so they need only not crash.
        if (name.starts_with("y_")) {
            ++total_y;
            accepted_y += read;
            EXPECT_TRUE(read) << name;
        } else if (name.starts_with("n_")) {
            ++total_n;
            rejected_n += !read;
            EXPECT_FALSE(read) << name;
        } else {
            ++total_i;
        }
    }
    // The exact counts fix the set of files, so a missing or added y_ or n_ file fails the test.
    EXPECT_EQ(total_y, 95);
    EXPECT_EQ(total_n, 188);
    EXPECT_GT(total_i, 0);
    std::cout << "JSONTestSuite: " << accepted_y << " of " << total_y << " y_ read, " << rejected_n
              << " of " << total_n << " n_ rejected, " << total_i << " i_ without a crash\n";
}

// Each JSONTestSuite file as the whole text. None is a record, so every one is refused; what is
// tested is that an ill-formed text (a NUL after a value, say) never passes and nothing crashes.
TEST(ParseInfo, JsonTestSuiteFilesAsTheWholeText) {
    const Path dir = Path(KIV_CONFORMANCE_DIR) / "JSONTestSuite" / "test_parsing";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no conformance data at " << dir;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        // A bare suite file is never an object with the six required fields, nor a nine-element
        // array of them, so it is always refused.
        EXPECT_FALSE(parse_info(bytes).has_value()) << entry.path().filename();
        // After a whole record only white space may follow, whatever the file holds.
        const bool only_white_space = bytes.find_first_not_of(" \t\r\n") == std::string::npos;
        EXPECT_EQ(parse_info(record("1", R"("live")") + bytes).has_value(), only_white_space)
            << entry.path().filename();
        ++files;
    }
    // More than 300 files must be seen, so a near-empty directory cannot pass.
    EXPECT_GT(files, 300);
}

TEST(ReadInfo, BestEffortReads) {
    test::TempHome home;
    const Path perch = home.make_perch("p");
    // With no info.json in the perch, every best-effort read comes back empty.
    EXPECT_FALSE(read_info(perch));
    EXPECT_FALSE(info_pid(perch));

    home.write_info("p", "1234", "live");
    EXPECT_EQ(info_pid(perch), 1234u);
    EXPECT_FALSE(info_parent_pid(perch));

    home.write_info("p", "\"1234\"", "live", 99);
    EXPECT_TRUE(read_info(perch));
    // A text pid still lets read_info succeed, but info_pid gives nothing, since the pid is not a
    // number.
    EXPECT_FALSE(info_pid(perch));
    EXPECT_EQ(info_parent_pid(perch), 99u);

    // A 0xFF byte inside a string is not UTF-8, so the whole file is refused.
    test::write_text(perch / "info.json", "{\"owl_id\":\"\xff\"}");
    EXPECT_FALSE(read_info(perch));
    std::filesystem::remove(perch / "info.json");
    // A directory in place of the file also reads as nothing, not as an error.
    std::filesystem::create_directory(perch / "info.json");
    EXPECT_FALSE(read_info(perch));
}

}  // namespace
}  // namespace kiv
