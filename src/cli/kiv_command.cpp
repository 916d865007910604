// The kiv command's words and flags, on CLI11.
#include "cli/kiv_command.hpp"

#include <CLI/CLI.hpp>

#include "common/fatal_stop.hpp"
#include "owl/doctor.hpp"
#include "owl/list.hpp"
#include "owl/send.hpp"
#include "owl/stop.hpp"
#include "platform/environment.hpp"

#ifndef KIV_VERSION
#define KIV_VERSION "dev"
#endif

namespace kiv {
namespace {

struct SendArgs {
    std::string target;
    std::string body;
    std::optional<std::string> from;
};

struct ListArgs {
    bool online_only = false;
    bool live_only = false;
    bool include_psyche = false;
};

int run_send(const SendArgs& args, std::ostream& out, std::ostream& err) {
    // Owls started by the session hook carry their own id in OWL.
    const std::string from =
        args.from ? *args.from : platform::env_text(platform::read_env("OWL")).value_or("");
    const auto result = send_result(args.target, from, args.body);
    if (!result) {
        err << "kiv: " << result.error() << "\n";
        return 1;
    }
    out << to_json(*result) << "\n";
    return result->status == SendStatus::Sent || result->status == SendStatus::Queued ? 0 : 1;
}

}  // namespace

int run_kiv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app("kiv: agent processes (owls) on one machine exchange text messages.", "kiv");
    app.set_version_flag("-V,--version", std::string("kiv ") + KIV_VERSION);
    app.require_subcommand(1);

    SendArgs send;
    auto* send_command =
        app.add_subcommand("send", "Send a message to an owl; prints the outcome as JSON");
    send_command->add_option("TARGET", send.target, "The owl's id")->required();
    send_command->add_option("BODY", send.body, "The message")->required();
    send_command->add_option("--from", send.from,
                             "Sender id (default: the value of OWL, else empty)");

    ListArgs list;
    auto* list_command = app.add_subcommand("list", "List the owls of the owlery as JSON");
    list_command->add_flag("--online-only", list.online_only, "Only owls that are online");
    list_command->add_flag("--live-only", list.live_only, "Only owls whose state is live");
    list_command->add_flag("--include-psyche", list.include_psyche, "Also owls in state psyche");

    std::optional<std::string> stop_id;
    bool stop_all = false;
    auto* stop_command = app.add_subcommand(
        "stop", "Stop one owl, or every owl with --all; prints the outcome as JSON");
    stop_command->add_option("ID", stop_id, "The owl's id");
    stop_command->add_flag("--all", stop_all, "Stop every owl of the owlery");

    bool fix = false;
    auto* doctor_command =
        app.add_subcommand("doctor", "Check the kiv home's health; prints the report as JSON");
    doctor_command->add_flag(
        "--fix", fix,
        "Also remove stale ready files, dead wrapper pid files and dead registry entries");

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << "kiv " << KIV_VERSION << "\n";
        return 0;
    } catch (const CLI::ParseError& error) {
        // A subcommand's --help arrives here too.
        if (error.get_exit_code() == 0) {
            for (const auto* command : app.get_subcommands()) out << command->help();
            return 0;
        }
        err << "kiv: " << error.what() << " (try kiv --help)\n";
        return 2;
    }

    try {
        if (send_command->parsed()) return run_send(send, out, err);
        if (list_command->parsed()) {
            out << to_json(list_result(list.online_only, list.live_only, list.include_psyche))
                << "\n";
            return 0;
        }
        if (stop_command->parsed()) {
            const auto result = stop_result(
                stop_id ? std::optional<std::string_view>(*stop_id) : std::nullopt, stop_all);
            if (!result) {
                err << result.error() << "\n";
                return 2;
            }
            out << to_json(*result) << "\n";
            return 0;
        }
        if (doctor_command->parsed()) {
            const DoctorOutcome outcome = doctor_result(fix);
            out << to_json(outcome) << "\n";
            return outcome.fail_count == 0 ? 0 : 1;
        }
    } catch (const FatalStop& stop) {
        err << "kiv: " << stop.what() << "\n";
        return 1;
    }
    return 2;
}

}  // namespace kiv
