// The MCP tool server.
#include "owl/mcp_server.hpp"

#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "common/fatal_stop.hpp"
#include "common/liveness.hpp"
#include "common/owlery.hpp"
#include "common/spool.hpp"
#include "owl/result_layer.hpp"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// The error codes JSON-RPC 2.0 reserves for parse, request, method, parameter and internal errors.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

// A tool's arguments did not fit its input schema.
struct BadArguments {
    // Thrown by Arguments and by the tools; handle_line turns it into an Invalid params error
    // reply.
    std::string why;
};

// The id is null when the request could not be read far enough to find one.
Json error_reply(const Json& id, int code, const std::string& message) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

Json result_reply(const Json& id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// Every schema here is an object whose listed properties are required; additional properties are
// not restricted by the schema itself.
Json record_schema(Json properties, Json required) {
    return Json{{"type", "object"},
                {"properties", std::move(properties)},
                {"required", std::move(required)}};
}

Json list_entry_schema() {
    return record_schema({{"id", {{"type", "string"}}},
                          {"pending", {{"type", "integer"}}},
                          {"state", {{"type", "string"}}},
                          {"online", {{"type", "boolean"}}},
                          {"is_live", {{"type", "boolean"}}}},
                         {"id", "pending", "state", "online", "is_live"});
}

// Five tools; each outputSchema describes the structuredContent that tool_result puts in its
// reply.
Json tools() {
    const Json send_outcome = record_schema(
        {{"target", {{"type", "string"}}},
         {"status",
          {{"type", "string"}, {"enum", {"sent", "queued", "no_perch", "empty_message"}}}},
         {"queued", {{"type", "boolean"}}}},
        {"target", "status", "queued"});
    const Json message = record_schema({{"id", {{"type", "integer"}}},
                                        {"from", {{"type", "string"}}},
                                        {"body", {{"type", "string"}}},
                                        {"created_at", {{"type", "integer"}}}},
                                       {"id", "from", "body", "created_at"});
    return Json::array({
        {{"name", "send_message"},
         {"title", "Send a message to an owl"},
         {"description",
          "Send a text message to another owl (agent) by its id. It goes straight to the owl when "
          "it listens, else into its spool for later. status 'sent' means the owl is live, "
          "'queued' that it will read the message when it next drains its inbox; 'no_perch' means "
          "no owl has that id (see list_owls). 'from' defaults to this server's owl."},
         {"inputSchema",
          record_schema({{"target", {{"type", "string"}, {"description", "The owl's id"}}},
                         {"body", {{"type", "string"}, {"description", "The message text"}}},
                         {"from", {{"type", "string"}, {"description", "Sender id"}}}},
                        {"target", "body"})},
         {"outputSchema", send_outcome}},
        {{"name", "read_inbox"},
         {"title", "Read this owl's new messages"},
         {"description",
          "Take the messages waiting in this owl's spool, oldest first, and mark them read: a "
          "second call does not return them again. 'limit' caps how many are taken."},
         {"inputSchema",
          record_schema({{"limit", {{"type", "integer"}, {"minimum", 1}}}}, Json::array())},
         {"outputSchema",
          record_schema({{"messages", {{"type", "array"}, {"items", message}}}}, {"messages"})}},
        {{"name", "list_owls"},
         {"title", "List the owls"},
         {"description",
          "The owls of this machine, online first: id, state, whether it is online and live, and "
          "how many messages wait in its spool."},
         {"inputSchema", record_schema({{"online_only", {{"type", "boolean"}}},
                                        {"live_only", {{"type", "boolean"}}},
                                        {"include_psyche", {{"type", "boolean"}}}},
                                       Json::array())},
         {"outputSchema",
          record_schema({{"online", {{"type", "array"}, {"items", list_entry_schema()}}},
                         {"offline", {{"type", "array"}, {"items", list_entry_schema()}}}},
                        {"online", "offline"})}},
        {{"name", "whoami"},
         {"title", "Which owl am I"},
         {"description", "This server's owl id and whether its perch is live."},
         {"inputSchema", record_schema(Json::object(), Json::array())},
         {"outputSchema",
          record_schema({{"owl_id", {{"type", "string"}}}, {"is_live", {{"type", "boolean"}}}},
                        {"owl_id", "is_live"})}},
        {{"name", "doctor"},
         {"title", "Check kiv's health"},
         {"description",
          "Run kiv's health checks (home layout, environment, perches, registry, pid files, "
          "spools) and report each as pass, warn or fail. It changes nothing."},
         {"inputSchema", record_schema(Json::object(), Json::array())},
         {"outputSchema",
          record_schema({{"checks",
                          {{"type", "array"},
                           {"items", record_schema({{"name", {{"type", "string"}}},
                                                    {"status", {{"type", "string"}}},
                                                    {"detail", {{"type", "string"}}}},
                                                   {"name", "status", "detail"})}}},
                         {"pass_count", {{"type", "integer"}}},
                         {"warn_count", {{"type", "integer"}}},
                         {"fail_count", {{"type", "integer"}}}},
                        {"checks", "pass_count", "warn_count", "fail_count"})}},
    });
}

// Arguments, checked against the tool's schema by hand: unknown names and wrong kinds refused.
class Arguments {
  public:
    // Every name is checked up front, so an unknown argument is refused before any tool reads a
    // value.
    Arguments(const Json& arguments, std::initializer_list<std::string_view> known)
        : arguments_(arguments) {
        if (!arguments_.is_object()) throw BadArguments{"arguments must be an object"};
        for (const auto& [name, value] : arguments_.items())
            if (std::find(known.begin(), known.end(), name) == known.end())
                throw BadArguments{"unknown argument '" + name + "'"};
    }
    // A present key whose value is not a string, JSON null included, throws rather than counting
    // as absent.
    std::optional<std::string> text(const char* name) const {
        if (!arguments_.contains(name)) return std::nullopt;
        if (!arguments_[name].is_string())
            throw BadArguments{std::string(name) + " must be a string"};
        return arguments_[name].get<std::string>();
    }
    std::string required_text(const char* name) const {
        auto value = text(name);
        if (!value) throw BadArguments{std::string(name) + " is required"};
        return *value;
    }
    // An absent flag is false; a present one must be a JSON boolean, not 0 or 1.
    bool flag(const char* name) const {
        if (!arguments_.contains(name)) return false;
        if (!arguments_[name].is_boolean())
            throw BadArguments{std::string(name) + " must be a boolean"};
        return arguments_[name].get<bool>();
    }
    // Returns 0 when the argument is absent, and that 0 is passed on as is.
    std::size_t count(const char* name) const {
        if (!arguments_.contains(name)) return 0;
        const auto& value = arguments_[name];
        // The check for at least 1 comes before the conversion, so a negative value is never
        // turned into size_t.
        if (!value.is_number_integer() || value.get<std::int64_t>() < 1)
            throw BadArguments{std::string(name) + " must be a whole number of at least 1"};
        return value.get<std::size_t>();
    }

  private:
    // Only a reference: each Arguments must not outlive the Json it was built from, here the
    // tool's local arguments.
    const Json& arguments_;
};

// A tool's result: the record's JSON as text and as structured content.
Json tool_result(const std::string& record_json, bool is_error) {
    return Json{{"content", Json::array({{{"type", "text"}, {"text", record_json}}})},
                {"structuredContent", Json::parse(record_json)},
                {"isError", is_error}};
}

// An error result carries only text, with no structuredContent.
Json tool_error(const std::string& text) {
    return Json{{"content", Json::array({{{"type", "text"}, {"text", text}}})}, {"isError", true}};
}

std::string messages_json(const std::vector<SpooledMessage>& messages) {
    Json list = Json::array();
    for (const auto& message : messages)
        list.push_back({{"id", message.id},
                        {"from", message.from},
                        {"body", message.body},
                        {"created_at", message.created_at}});
    // Bytes that are not UTF-8 in from or body are written as U+FFFD instead of making dump throw.
    return Json{{"messages", std::move(list)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

McpServer::McpServer(std::optional<std::string> owl, std::string version)
    : owl_(std::move(owl)), version_(std::move(version)) {}

// Returns nullopt only for a valid notification; every other line, even an unreadable one, gets
// exactly one reply.
std::optional<std::string> McpServer::handle_line(std::string_view line) {
    const auto dump = [](const Json& reply) {
        return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    Json request;
    try {
        request = Json::parse(line);
    } catch (const Json::exception&) {
        return dump(error_reply(nullptr, kParseError, "Parse error: the line is not JSON"));
    }
    // The id is copied whatever its JSON type; a request whose id is null still counts as having
    // one.
    const bool has_id = request.is_object() && request.contains("id");
    const Json id = has_id ? request["id"] : Json(nullptr);
    // Runs before the notification check, so an invalid request without an id is still answered,
    // with a null id.
    if (!request.is_object() || request.value("jsonrpc", Json()) != "2.0" ||
        !request.contains("method") || !request["method"].is_string() ||
        (request.contains("params") && !request["params"].is_object() &&
         !request["params"].is_array()))
        return dump(error_reply(id, kInvalidRequest,
                                "Invalid request: a JSON-RPC 2.0 object with a method is needed"));
    const std::string method = request["method"];
    // Params may be an array; the tools/call check below then refuses it, and initialize treats it
    // as no version asked.
    const Json params = request.value("params", Json::object());
    if (!has_id) return std::nullopt;  // a notification: never answered

    try {
        if (method == "initialize") {
            // Negotiation: a requested version that appears in MCP_PROTOCOL_VERSIONS is echoed
            // back; any other, or none, gets the first entry.
            const std::string asked = params.is_object() ? params.value("protocolVersion", "") : "";
            std::string version(MCP_PROTOCOL_VERSIONS[0]);
            for (const auto supported : MCP_PROTOCOL_VERSIONS)
                if (asked == supported) version = asked;
            return dump(result_reply(
                id, {{"protocolVersion", version},
                     {"capabilities", {{"tools", {{"listChanged", false}}}}},
                     {"serverInfo", {{"name", "kiv"}, {"title", "kiv"}, {"version", version_}}},
                     {"instructions",
                      "kiv lets owls (agent sessions) on this machine exchange text messages. "
                      "Use list_owls to find owls, send_message to write to one, read_inbox to "
                      "take this owl's new messages."}}));
        }
        if (method == "ping") return dump(result_reply(id, Json::object()));
        if (method == "tools/list") return dump(result_reply(id, {{"tools", tools()}}));
        // Every method other than initialize, ping, tools/list and tools/call is refused here.
        if (method != "tools/call")
            return dump(error_reply(id, kMethodNotFound, "Method not found: " + method));

        if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
            return dump(error_reply(id, kInvalidParams, "tools/call needs a tool name"));
        const std::string tool = params["name"];
        // Missing arguments become an empty object, so a tool with no required arguments needs
        // none.
        const Json arguments = params.value("arguments", Json::object());
        if (tool == "send_message") {
            const Arguments args(arguments, {"target", "body", "from"});
            const std::string target = args.required_text("target");
            const std::string body = args.required_text("body");
            const auto given_from = args.text("from");
            // A given from wins over this server's own id; with neither, the call is refused.
            const auto from = given_from ? given_from : owl_;
            if (!from)
                throw BadArguments{
                    "from is required: this server has no owl id (kiv mcp --as ID, or OWL)"};
            const auto sent = send_result(target, *from, body);
            // A failed send is a tool error in a normal result, not a JSON-RPC error.
            if (!sent) return dump(result_reply(id, tool_error(sent.error())));
            // A refused send still returns its record as structuredContent, only with isError set.
            const bool refused =
                sent->status == SendStatus::NoPerch || sent->status == SendStatus::EmptyMessage;
            return dump(result_reply(id, tool_result(to_json(*sent), refused)));
        }
        if (tool == "read_inbox") {
            const Arguments args(arguments, {"limit"});
            // The limit is checked before the owl id, so a bad limit is reported as invalid params
            // even on a server without an owl.
            const std::size_t limit = args.count("limit");
            if (!owl_)
                return dump(result_reply(
                    id, tool_error("read_inbox needs this server's owl id: start it as "
                                   "kiv mcp --as ID, or with OWL set")));
            auto drained = spool_drain(*owl_, owlery_dir(), limit);
            // A missing perch means an empty inbox: an empty message list, not an error.
            if (!drained && drained.error().kind != StoreError::Kind::NoPerch)
                return dump(result_reply(
                    id, tool_error("cannot read the inbox: " + drained.error().message)));
            return dump(result_reply(
                id, tool_result(messages_json(drained.value_or(std::vector<SpooledMessage>{})),
                                false)));
        }
        if (tool == "list_owls") {
            const Arguments args(arguments, {"online_only", "live_only", "include_psyche"});
            const auto listed = list_result(args.flag("online_only"), args.flag("live_only"),
                                            args.flag("include_psyche"));
            return dump(result_reply(id, tool_result(to_json(listed), false)));
        }
        if (tool == "whoami") {
            const Arguments args(arguments, {});
            if (!owl_)
                return dump(result_reply(
                    id, tool_error("this server has no owl id: start it as kiv mcp --as ID, or "
                                   "with OWL set")));
            return dump(result_reply(
                id, tool_result(to_json(WhoamiOutcome{*owl_, perch_is_live(*owl_)}), false)));
        }
        if (tool == "doctor") {
            const Arguments args(arguments, {});
            // Always run without fix, so this tool deletes nothing; isError is set only when some
            // check failed.
            const DoctorOutcome outcome = doctor_result(false);
            return dump(result_reply(id, tool_result(to_json(outcome), outcome.fail_count > 0)));
        }
        // An unknown tool name is treated as a bad parameter, not an unknown method.
        return dump(error_reply(id, kInvalidParams, "Unknown tool: " + tool));
    } catch (const BadArguments& bad) {
        return dump(error_reply(id, kInvalidParams, "Invalid arguments: " + bad.why));
    } catch (const FatalStop& stop) {
        // A FatalStop becomes a tool error result, so the client sees its text and the server goes
        // on.
        return dump(result_reply(id, tool_error(stop.what())));
    } catch (const std::exception& error) {
        return dump(
            error_reply(id, kInternalError, std::string("Internal error: ") + error.what()));
    }
}

// One request per line, answered in order; the loop ends when the input ends or fails.
void serve_mcp(McpServer& server, std::istream& in, std::ostream& out) {
    for (std::string line; std::getline(in, line);) {
        // Drops a trailing carriage return so that CRLF input parses like LF input.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Lines of only spaces and tabs are skipped without any reply.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        // Flushed after every reply so that the client receives it without waiting for more input.
        if (const auto reply = server.handle_line(line)) out << *reply << "\n" << std::flush;
    }
}

}  // namespace kiv
