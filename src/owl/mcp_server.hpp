// The MCP tool server behind kiv mcp: JSON-RPC 2.0 over stdio, one message per line, offering
// send_message, read_inbox, list_owls, whoami and doctor as tools.
//
// handle_line answers one line with at most one line: requests in order, nothing for a
// notification, -32700 for a line that is no JSON, -32600 for an invalid request, -32601 for an
// unknown method, -32602 for wrong or missing tool arguments. It never throws and never fixes or
// stops anything (the doctor runs without --fix; there is no stop tool). Not thread-safe.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

/// The protocol versions the server speaks, newest first.
inline constexpr std::string_view MCP_PROTOCOL_VERSIONS[] = {"2025-11-25", "2025-06-18",
                                                             "2025-03-26", "2024-11-05"};

class McpServer {
  public:
    /// `owl` is the server's own owl id (from --as or OWL), if it has one.
    McpServer(std::optional<std::string> owl, std::string version);

    std::optional<std::string> handle_line(std::string_view line);

  private:
    std::optional<std::string> owl_;
    std::string version_;
};

/// Reads lines from `in` until it ends, writing each answer and a line feed to `out`, flushed.
void serve_mcp(McpServer& server, std::istream& in, std::ostream& out);

}  // namespace kiv
