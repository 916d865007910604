// kiv mcp: the JSON-RPC rules and the five tools in-process, then real kiv mcp processes driven
// over their pipes with scripted sessions, two of them exchanging a message through the spool.
#include "owl/mcp_server.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/run_program.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

using Json = nlohmann::json;

// A missing reply means the server treated the line as a notification. That is recorded as a
// failure, and a null Json is returned so the caller's lookups still run and fail as plain
// mismatches.
Json ask(McpServer& server, const std::string& line) {
    const auto reply = server.handle_line(line);
    EXPECT_TRUE(reply) << line;
    return reply ? Json::parse(*reply) : Json();
}

// The id and arguments are spliced in as raw JSON text. Callers pass "9" for a numeric id,
// "\"s1\"" for a string id, and arguments that may deliberately be the wrong type, such as "[]".
std::string call(const std::string& id, const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" +
           tool + R"(","arguments":)" + arguments + "}}";
}

// Every test gets its own temporary kiv home, and OWL is held unset so the only owl identity is
// the one given to McpServer.
class McpTest : public ::testing::Test {
  protected:
    test::TempHome home;
    test::ScopedEnv owl_env{"OWL", std::nullopt};
};

TEST_F(McpTest, HandshakeNegotiatesTheVersion) {
    // The second constructor argument surfaces as serverInfo.version, while serverInfo.name stays
    // "kiv" whatever the first argument is.
    McpServer server("me", "1.2.3");
    // Each of the four known protocol versions is echoed back. An unknown or empty request is
    // answered with the newest, 2025-11-25.
    const std::pair<std::string, std::string> cases[] = {
        {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
        {"2024-11-05", "2024-11-05"}, {"1999-01-01", "2025-11-25"}, {"", "2025-11-25"}};
    for (const auto& [asked, answered] : cases) {
        const Json reply = ask(
            server, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)"
                    R"({"protocolVersion":")" +
                        asked + R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
        EXPECT_EQ(reply["result"]["protocolVersion"], answered) << asked;
        EXPECT_TRUE(reply["result"]["capabilities"].contains("tools"));
        EXPECT_EQ(reply["result"]["serverInfo"]["name"], "kiv");
        EXPECT_EQ(reply["result"]["serverInfo"]["version"], "1.2.3");
    }
    // A line without an id is a notification, so handle_line returns no reply at all. A ping gets
    // an empty object as its result.
    EXPECT_FALSE(server.handle_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    EXPECT_EQ(ask(server, R"({"jsonrpc":"2.0","id":2,"method":"ping"})")["result"], Json::object());
}

// The codes follow JSON-RPC: -32700 when the line is not JSON, with a null id since none could be
// read. -32600 marks a non-object, the wrong jsonrpc value, a missing or non-string method, or
// non-structured params, and -32601 an unknown method. -32602 covers an unknown tool, arguments
// that are missing, of the wrong type, extra, or not an object, and a limit of 0.
TEST_F(McpTest, JsonRpcErrorsAndIdsOfEveryKind) {
    McpServer server("me", "1");
    struct Case {
        std::string line;
        int code;
        Json id;
    };
    const Case cases[] = {
        {"not json", -32700, nullptr},
        {R"({"jsonrpc":"2.0","id":1,"method":)", -32700, nullptr},
        {"[1,2]", -32600, nullptr},
        {R"("just a string")", -32600, nullptr},
        {R"({"jsonrpc":"1.0","id":5,"method":"ping"})", -32600, 5},
        {R"({"jsonrpc":"2.0","id":6})", -32600, 6},
        {R"({"jsonrpc":"2.0","id":7,"method":3})", -32600, 7},
        {R"({"jsonrpc":"2.0","id":8,"method":"ping","params":"x"})", -32600, 8},
        {R"({"jsonrpc":"2.0","id":"a","method":"resources/list"})", -32601, "a"},
        {call("9", "no_such_tool", "{}"), -32602, 9},
        {call("10", "send_message", R"({"target":"x"})"), -32602, 10},
        {call("11", "send_message", R"({"target":1,"body":"b","from":"f"})"), -32602, 11},
        {call("12", "send_message", R"({"target":"x","body":"b","extra":1})"), -32602, 12},
        {call("13", "read_inbox", R"({"limit":0})"), -32602, 13},
        {call("14", "read_inbox", R"({"limit":"3"})"), -32602, 14},
        {call("15", "list_owls", R"({"online_only":"yes"})"), -32602, 15},
        {call("16", "whoami", "[]"), -32602, 16},
    };
    for (const auto& c : cases) {
        const Json reply = ask(server, c.line);
        EXPECT_EQ(reply["jsonrpc"], "2.0") << c.line;
        EXPECT_EQ(reply["error"]["code"], c.code) << c.line;
        EXPECT_EQ(reply["id"], c.id) << c.line;
    }
    // Ids are echoed as given, whatever their JSON type.
    for (const std::string id :
         {"0", "-3", "1.5", "\"s\"", "null", R"({"x":[1]})", "[1]", "true"}) {
        // Ids of every JSON type, including fractions, objects, arrays, booleans and null, must
        // come back equal after parsing.
        const Json reply = ask(server, R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
        EXPECT_EQ(reply["id"], Json::parse(id)) << id;
        EXPECT_TRUE(reply.contains("result")) << id;
    }
    // Notifications get no answer, known or not.
    for (const char* line : {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})",
                             R"({"jsonrpc":"2.0","method":"made/up"})"})
        EXPECT_FALSE(server.handle_line(line)) << line;
}

// The tool list is checked both for its exact order and for every tool having a description plus
// object input and output schemas.
TEST_F(McpTest, FiveToolsWithSchemasThatDescribeTheirResults) {
    McpServer server("me", "1");
    const Json tools =
        ask(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")["result"]["tools"];
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        names.push_back(tool["name"]);
        EXPECT_FALSE(tool["description"].get<std::string>().empty());
        EXPECT_EQ(tool["inputSchema"]["type"], "object");
        EXPECT_EQ(tool["outputSchema"]["type"], "object");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"send_message", "read_inbox", "list_owls", "whoami",
                                               "doctor"}));
    // Every result's structured content has the keys its output schema requires.
    home.make_perch("you");
    // Both perches must exist so that send_message to "you" is queued and read_inbox for "me" has
    // a perch to read.
    home.make_perch("me");
    const std::pair<std::string, std::string> calls[] = {
        {"send_message", R"({"target":"you","body":"hi"})"},
        {"read_inbox", "{}"},
        {"list_owls", R"({"online_only":false})"},
        {"whoami", "{}"},
        {"doctor", "{}"}};
    // calls[i] is paired with tools[i], which relies on the list order checked just above. Each
    // result's first text content must also parse to exactly its structuredContent.
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        const Json result = ask(server, call("1", calls[i].first, calls[i].second))["result"];
        for (const auto& key : tools[i]["outputSchema"]["required"])
            EXPECT_TRUE(result["structuredContent"].contains(key)) << calls[i].first << " " << key;
        EXPECT_EQ(Json::parse(result["content"][0]["text"].get<std::string>()),
                  result["structuredContent"])
            << calls[i].first;
    }
}

// Failures of the tool itself, such as an unknown target, a blank body or a hostile target id,
// come back as ordinary results with isError true. Schema violations instead come back as JSON-RPC
// errors.
TEST_F(McpTest, ToolResultsAndTheirErrors) {
    home.make_perch("you");
    McpServer named("me", "1");
    const auto result = [&](McpServer& server, const std::string& tool, const std::string& args) {
        return ask(server, call("1", tool, args))["result"];
    };
    Json sent = result(named, "send_message", R"({"target":"you","body":"hello"})");
    EXPECT_EQ(sent["structuredContent"]["status"], "queued");
    EXPECT_EQ(sent["isError"], false);
    EXPECT_EQ(result(named, "send_message", R"({"target":"nobody","body":"x"})")["isError"], true);
    EXPECT_EQ(result(named, "send_message", R"({"target":"you","body":"   "})")["isError"], true);
    EXPECT_EQ(result(named, "send_message", R"({"target":"..","body":"x"})")["isError"], true);

    // A second server running as "you" reads the spool the first server wrote. Reading drains it,
    // so the next read returns no messages.
    McpServer you("you", "1");
    const Json inbox = result(you, "read_inbox", "{}");
    ASSERT_EQ(inbox["structuredContent"]["messages"].size(), 1u);
    EXPECT_EQ(inbox["structuredContent"]["messages"][0]["from"], "me");
    EXPECT_EQ(inbox["structuredContent"]["messages"][0]["body"], "hello");
    EXPECT_TRUE(result(you, "read_inbox", "{}")["structuredContent"]["messages"].empty());

    // Without an owl id: send needs from, read_inbox and whoami refuse with an error result.
    McpServer anonymous(std::nullopt, "1");
    // Without an owl id, an omitted from is a -32602 protocol error. Once from is supplied, the
    // send goes through as normal.
    EXPECT_EQ(ask(anonymous,
                  call("1", "send_message", R"({"target":"you","body":"x"})"))["error"]["code"],
              -32602);
    EXPECT_EQ(
        result(anonymous, "send_message", R"({"target":"you","body":"x","from":"f"})")["isError"],
        false);
    const Json refused = result(anonymous, "read_inbox", "{}");
    EXPECT_EQ(refused["isError"], true);
    EXPECT_NE(refused["content"][0]["text"].get<std::string>().find("--as"), std::string::npos);
    EXPECT_EQ(result(anonymous, "whoami", "{}")["isError"], true);
    // A limit takes that many, oldest first: "x" from the anonymous server, then "1".
    for (const char* body : {"1", "2", "3"})
        result(named, "send_message", std::string(R"({"target":"you","body":")") + body + "\"}");
    // The inbox now holds "x" from the anonymous send, then "1", "2" and "3". With limit 2 it
    // yields "x" and "1", oldest first, and the next unlimited read gets the remaining two.
    const Json two = result(you, "read_inbox", R"({"limit":2})");
    ASSERT_EQ(two["structuredContent"]["messages"].size(), 2u);
    EXPECT_EQ(two["structuredContent"]["messages"][0]["body"], "x");
    EXPECT_EQ(two["structuredContent"]["messages"][1]["body"], "1");
    EXPECT_EQ(result(you, "read_inbox", "{}")["structuredContent"]["messages"].size(), 2u);
}

// Each line gets its own trailing line feed; the result is the whole stdin for a child process.
std::string session(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Every stdout line is parsed as JSON, so any stray non-JSON output throws and fails the test.
std::vector<Json> replies(const std::string& out) {
    std::vector<Json> parsed;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) parsed.push_back(Json::parse(line));
    return parsed;
}

// Alice sends four lines, but the initialized notification gets no answer. That leaves three
// replies: initialize, -32700 for "garbage", and the send.
TEST_F(McpTest, RealServersOverTheirPipesExchangeAMessage) {
    home.make_perch("alice");
    home.make_perch("bob");
    const std::string init =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
    const auto alice = test::run_sibling(
        "kiv", {"mcp", "--as", "alice"},
        session({init, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "garbage",
                 call("\"s1\"", "send_message", R"({"target":"bob","body":"from alice"})")}));
    EXPECT_EQ(alice.status, 0);
    const auto alice_replies = replies(alice.out);
    ASSERT_EQ(alice_replies.size(), 3u) << alice.out;
    EXPECT_EQ(alice_replies[1]["error"]["code"], -32700);
    EXPECT_EQ(alice_replies[2]["id"], "s1");
    EXPECT_EQ(alice_replies[2]["result"]["structuredContent"]["status"], "queued");

    // Bob reads it once; the session ends mid-line, without a final line feed.
    test::ScopedEnv owl("OWL", "bob");
    // Bob's identity comes from OWL rather than --as. The truncated final line, lacking a line
    // feed, is still read and answered with -32700, giving four replies.
    const auto bob = test::run_sibling(
        "kiv", {"mcp"},
        session({init, call("1", "read_inbox", "{}"), call("2", "read_inbox", "{}")}) +
            R"({"jsonrpc":"2.0","id":3,"meth)");
    EXPECT_EQ(bob.status, 0);
    const auto bob_replies = replies(bob.out);
    ASSERT_EQ(bob_replies.size(), 4u) << bob.out;
    const Json& messages = bob_replies[1]["result"]["structuredContent"]["messages"];
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["from"], "alice");
    EXPECT_EQ(messages[0]["body"], "from alice");
    EXPECT_TRUE(bob_replies[2]["result"]["structuredContent"]["messages"].empty());
    EXPECT_EQ(bob_replies[3]["error"]["code"], -32700);

    // Nothing but protocol messages on stdout, even for an empty session.
    EXPECT_EQ(test::run_sibling("kiv", {"mcp"}, "").out, "");
}

}  // namespace
}  // namespace kiv
