// The kiv command: a table of commands, each declaring its options and running one operation.
#include "cli/kiv_command.hpp"

#include <iostream>
#include <span>

#include "cli/arguments.hpp"
#include "cli/output.hpp"
#include "common/fatal_stop.hpp"
#include "common/liveness.hpp"
#include "owl/doctor.hpp"
#include "owl/list.hpp"
#include "owl/listen.hpp"
#include "owl/mcp_server.hpp"
#include "owl/send.hpp"
#include "owl/stop.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/utf8.hpp"

#ifndef KIV_VERSION
// When the build does not define a version, this is what --version prints and what the MCP server
// is given.
#define KIV_VERSION "dev"
#endif

namespace kiv {
namespace {

// References to the streams a command reads and writes. run_kiv's caller chooses them, and the
// three-argument run_kiv uses std::cin for in.
struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// The owl this process acts for: OWL, which the session hook sets; nothing when unset or empty.
std::optional<std::string> own_owl() {
    // An OWL set to an empty string is treated like an unset one.
    auto owl = platform::env_text(platform::read_env("OWL"));
    if (owl && owl->empty()) owl.reset();
    return owl;
}

// Writes a record as the options ask: its JSON and a line feed, or its form for people.
template <typename Record>
void show(Io& io, const cli::OutputOptions& output, const Record& record) {
    // Json writes to_json plus a line feed. Any other format goes through table_text, coloured as
    // the output options decide.
    if (output.format == cli::Format::Json)
        io.out << to_json(record) << "\n";
    else
        io.out << cli::table_text(record, output.colored());
}

struct SendCommand {
    std::string target;
    std::string body;
    std::optional<std::string> from;
    cli::OutputOptions output;

    void declare(cli::ArgumentParser& parser) {
        parser.add_positional("TARGET", "The owl's id", target, true);
        parser.add_positional("BODY", "The message (it may begin with '-')", body, true);
        parser.add_option("--from", "ID", "Sender id (default: the value of OWL, else empty)",
                          cli::text_into(from));
        output.declare(parser);
        // Once TARGET is given, BODY is the message whatever it begins with.
        parser.free_text_after(1);
    }

    int run(Io& io) const {
        // An explicit --from, even an empty one, wins over OWL. Without either, the sender is
        // empty.
        const std::string sender = from ? *from : own_owl().value_or("");
        const auto result = send_result(target, sender, body);
        if (!result) {
            io.err << "kiv: " << result.error() << "\n";
            return 1;
        }
        show(io, output, *result);
        // Sent and Queued both count as success. Any other status is shown and gives exit 1, while
        // a send that fails outright prints only the error.
        return result->status == SendStatus::Sent || result->status == SendStatus::Queued ? 0 : 1;
    }
};

struct ListCommand {
    bool online_only = false;
    bool live_only = false;
    bool include_psyche = false;
    cli::OutputOptions output;

    void declare(cli::ArgumentParser& parser) {
        parser.add_flag("--online-only", "Only owls that are online", online_only);
        parser.add_flag("--live-only", "Only owls whose state is live", live_only);
        parser.add_flag("--include-psyche", "Also owls in state psyche", include_psyche);
        output.declare(parser);
    }

    int run(Io& io) const {
        // The three flags pass straight to list_result, and listing always exits 0.
        show(io, output, list_result(online_only, live_only, include_psyche));
        return 0;
    }
};

struct StopCommand {
    std::optional<std::string> id;
    bool all = false;
    cli::OutputOptions output;

    void declare(cli::ArgumentParser& parser) {
        parser.add_positional("ID", "The owl's id", id);
        parser.add_flag("--all", "Stop every owl of the owlery", all);
        output.declare(parser);
    }

    int run(Io& io) const {
        // ID and --all are both optional to the parser, and stop_result decides which combination
        // it accepts. Its error gives exit 2 and is printed without the "kiv:" prefix.
        const auto result =
            stop_result(id ? std::optional<std::string_view>(*id) : std::nullopt, all);
        if (!result) {
            io.err << result.error() << "\n";
            return 2;
        }
        show(io, output, *result);
        return 0;
    }
};

struct DoctorCommand {
    bool fix = false;
    cli::OutputOptions output;

    void declare(cli::ArgumentParser& parser) {
        parser.add_flag(
            "--fix",
            "Also remove stale ready files, dead wrapper pid files and dead registry entries", fix);
        output.declare(parser);
    }

    int run(Io& io) const {
        const DoctorOutcome outcome = doctor_result(fix);
        show(io, output, outcome);
        // The report is shown in full whether or not checks failed; any failed check makes the
        // exit status 1.
        return outcome.fail_count == 0 ? 0 : 1;
    }
};

struct WhoamiCommand {
    cli::OutputOptions output;

    void declare(cli::ArgumentParser& parser) { output.declare(parser); }

    int run(Io& io) const {
        const auto owl = own_owl();
        // Without OWL, or with it empty, there is no owl to report, so this is an error rather
        // than an empty record.
        if (!owl) {
            io.err << "kiv whoami: OWL is not set; run inside an owl's session, or set OWL to "
                      "the owl's id\n";
            return 1;
        }
        show(io, output, WhoamiOutcome{*owl, perch_is_live(*owl)});
        return 0;
    }
};

// Prints what the owl hears, one message at a time, flushed so that a pipe sees it at once.
class PrintingSink final : public ListenSink {
  public:
    // Colour is settled once: asking the terminal for every message would cost a system call
    // (on Windows, a console mode change) per line.
    PrintingSink(Io& io, const cli::OutputOptions& output)
        : io_(io), format_(output.format), color_(output.colored()) {}

    // The startup notice and warnings go to err, so out carries only the heard messages. Every
    // line is flushed at once.
    void started(std::string_view id, const platform::SocketAddress& address) override {
        io_.err << "kiv listen: " << id << " is listening on " << platform::to_string(address)
                << " (Ctrl+C to stop)\n";
        io_.err.flush();
    }
    void message(const HeardMessage& message) override {
        io_.out << cli::heard_text(message, format_, color_);
        io_.out.flush();
    }
    void warning(std::string_view text) override {
        io_.err << "kiv listen: " << text << "\n";
        io_.err.flush();
    }

  private:
    Io& io_;
    cli::Format format_;
    bool color_;
};

struct ListenCommand {
    std::string id;
    // Unlike the other commands' defaults, listen's output starts as table format.
    cli::OutputOptions output{cli::Format::Table};

    void declare(cli::ArgumentParser& parser) {
        parser.add_positional("ID", "The owl's id: its perch in the owlery", id, true);
        output.declare(parser, "table (FROM: BODY lines, the default) or json (one object a line)");
    }

    int run(Io& io) const {
        // The flag is static so that it outlives this call for the interrupt handler that receives
        // its address. listen_owl is handed the same flag.
        static std::atomic<bool> stop{false};
        platform::on_interrupt_set(&stop);
        PrintingSink sink(io, output);
        const auto listened = listen_owl(id, sink, stop);
        if (!listened) {
            io.err << "kiv listen: " << listened.error() << "\n";
            return 1;
        }
        return 0;
    }
};

struct McpCommand {
    std::optional<std::string> as;

    void declare(cli::ArgumentParser& parser) {
        parser.add_option("--as", "ID", "This server's owl id (default: the value of OWL)",
                          cli::text_into(as));
    }

    int run(Io& io) const {
        // --as replaces OWL even when it is empty. An empty id then becomes no id, so `--as ""`
        // runs the server with no owl rather than falling back to OWL.
        std::optional<std::string> owl = as ? as : own_owl();
        if (owl && owl->empty()) owl.reset();
        McpServer server(owl, KIV_VERSION);
        // The server runs over in and out, and the command exits 0 once serve_mcp returns.
        serve_mcp(server, io.in, io.out);
        return 0;
    }
};

struct Command {
    std::string_view name;
    std::string_view summary;
    std::string_view example;
    // main is a command_main instantiation; self hands it the entry's name, summary and example
    // for help and error text.
    int (*main)(const Command& self, std::span<const std::string> args, Io& io);
};

// Parses the command's own arguments, answers --help, and runs it.
template <typename Args>
int command_main(const Command& self, std::span<const std::string> args, Io& io) {
    // A fresh Args and parser are made for each call, so no parse state carries from one command
    // line to the next.
    Args command;
    bool help = false;
    cli::ArgumentParser parser;
    command.declare(parser);
    // --help is added after the command's own options, so it comes last in the synopsis and the
    // help.
    parser.add_flag("-h,--help", "Print this help and exit", help);
    const auto error = parser.parse(args);
    // help is checked before the parse error. `kiv send --help` ends parsing with "missing
    // TARGET", but help was already set, so help is printed and 0 returned. An error that stops
    // parse before it reaches --help still wins.
    if (help) {
        io.out << "kiv " << self.name << ": " << self.summary << "\n\nUsage: kiv " << self.name
               << " " << parser.synopsis() << "\n\n"
               << parser.options_help() << "\nExample: " << self.example << "\n";
        return 0;
    }
    if (error) {
        io.err << "kiv " << self.name << ": " << *error << " (try kiv " << self.name
               << " --help)\n";
        // Usage errors exit 2; failures inside a command exit 1 or the command's own code.
        return 2;
    }
    try {
        return command.run(io);
    } catch (const FatalStop& stop) {
        io.err << "kiv: " << stop.what() << "\n";
        return 1;
    }
}

// The order here is the order of the top-level help, and dispatch matches the name exactly.
constexpr Command kCommands[] = {
    {"send", "Send a message to an owl; prints the outcome as JSON",
     "kiv send reviewer \"the build is green\" --from builder", command_main<SendCommand>},
    {"list", "List the owls of the owlery as JSON", "kiv list --online-only",
     command_main<ListCommand>},
    {"stop", "Stop one owl, or every owl with --all; prints the outcome as JSON",
     "kiv stop reviewer", command_main<StopCommand>},
    {"doctor", "Check the kiv home's health; prints the report as JSON", "kiv doctor --fix",
     command_main<DoctorCommand>},
    {"whoami", "Say which owl this session is (from OWL) and whether it is live",
     "kiv whoami --format table", command_main<WhoamiCommand>},
    {"listen", "Run an owl: take messages over TCP and from the spool, and print them",
     "kiv listen reviewer", command_main<ListenCommand>},
    {"mcp", "Serve kiv's tools to an agent host over MCP (JSON-RPC on stdin and stdout)",
     "kiv mcp --as reviewer", command_main<McpCommand>},
};

std::string top_help() {
    std::string text =
        "kiv: agent processes (owls) on one machine exchange text messages.\n\n"
        "Usage: kiv COMMAND [ARGS...]   (kiv COMMAND --help shows a command's options)\n\n"
        "Commands:\n";
    for (const auto& command : kCommands)
        text += "  " + std::string(command.name) + std::string(8 - command.name.size(), ' ') +
                std::string(command.summary) + "\n";
    text +=
        "\n  -h, --help      Print this help and exit\n"
        "  -V, --version   Print the version and exit\n";
    return text;
}

}  // namespace

int run_kiv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return run_kiv(args, std::cin, out, err);
}

int run_kiv(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err) {
    Io io{in, out, err};
    // Ids and bodies are stored and sent as UTF-8; anything else could never be read back.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (platform::is_valid_utf8(args[i])) continue;
        err << "kiv: argument " << i + 1 << " is not valid UTF-8 text: '"
            << platform::to_valid_utf8(args[i]) << "'\n";
        return 2;
    }
    if (args.empty()) {
        err << "kiv: a command is required (try kiv --help)\n";
        return 2;
    }
    const std::string& word = args.front();
    // -h/--help and -V/--version are recognised here only as the first word; after a command word
    // they go to that command's parser.
    if (word == "-h" || word == "--help") {
        out << top_help();
        return 0;
    }
    if (word == "-V" || word == "--version") {
        out << "kiv " << KIV_VERSION << "\n";
        return 0;
    }
    for (const auto& command : kCommands)
        if (command.name == word)
            return command.main(command, std::span<const std::string>(args).subspan(1), io);
    // An unknown command is a usage error, so it exits 2 like the parser's errors.
    err << "kiv: unknown command '" << word << "' (try kiv --help)\n";
    return 2;
}

}  // namespace kiv
