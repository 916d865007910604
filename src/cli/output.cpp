// The kiv command's output forms.
#include "cli/output.hpp"

#include <algorithm>

#include "platform/console.hpp"
#include "platform/environment.hpp"

namespace kiv::cli {
namespace {

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts as
// one and padding lines up on screen.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string yes_no(bool value) {
    return value ? "yes" : "no";
}

}  // namespace

void OutputOptions::declare(ArgumentParser& parser, std::string_view format_help) {
    parser.add_option("--format", "FORMAT", std::string(format_help),
                      choice_into(format, {{"json", Format::Json}, {"table", Format::Table}}));
    parser.add_option("--color", "WHEN", "auto (on a terminal, without NO_COLOR), always, never",
                      choice_into(color, {{"auto", ColorWhen::Auto},
                                          {"always", ColorWhen::Always},
                                          {"never", ColorWhen::Never}}));
}

// Only --color auto consults the system. Any NO_COLOR that env_text returns as text, even an empty
// one, turns colour off, and so does a stdout that is not a terminal.
bool OutputOptions::colored() const {
    if (color != ColorWhen::Auto) return color == ColorWhen::Always;
    const auto no_color = platform::env_text(platform::read_env("NO_COLOR"));
    return !no_color && platform::stdout_is_terminal();
}

std::string paint(std::string_view text, Paint paint, bool color) {
    if (!color) return std::string(text);
    // These are ANSI SGR codes: green, yellow, red, faint and bold. The reset code ends each
    // painted span, so colour never leaks into the following text.
    const char* code = paint == Paint::Good   ? "32"
                       : paint == Paint::Warn ? "33"
                       : paint == Paint::Bad  ? "31"
                       : paint == Paint::Dim  ? "2"
                                              : "1";
    return "\x1b[" + std::string(code) + "m" + std::string(text) + "\x1b[0m";
}

// Rows may differ in length, and widths grows to cover the longest row. Each column's width is its
// widest cell in characters.
std::string columns(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], characters(row[i]));
        }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Every cell but a row's last is padded to its column width plus two spaces, so lines
            // carry no trailing blanks. With widths 4 and 5, the cell "ID" gets 4 - 2 + 2 = 4
            // spaces.
            if (i + 1 < row.size()) line += std::string(widths[i] - characters(row[i]) + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

// The switch covers every SendStatus. The line after it only serves a value outside the enum.
std::string table_text(const SendOutcome& outcome, bool color) {
    const std::string target = paint(outcome.target, Paint::Strong, color);
    switch (outcome.status) {
        case SendStatus::Sent:
            return "sent to " + target + "\n";
        case SendStatus::Queued:
            return "queued for " + target + " (not live; it reads its spool when it starts)\n";
        case SendStatus::NoPerch:
            return paint("no perch named ", Paint::Bad, color) + target + "\n";
        case SendStatus::EmptyMessage:
            return paint("empty message", Paint::Bad, color) + ": nothing sent to " + target + "\n";
    }
    return "\n";
}

std::string table_text(const ListOutcome& outcome, bool color) {
    if (outcome.online.empty() && outcome.offline.empty()) return "no owls\n";
    std::vector<std::vector<std::string>> rows = {{"ID", "STATE", "ONLINE", "LIVE", "PENDING"}};
    // Online owls come first and offline owls after, each group in the order the outcome holds it.
    for (const auto* group : {&outcome.online, &outcome.offline})
        for (const auto& entry : *group)
            rows.push_back({entry.id, entry.state, yes_no(entry.online), yes_no(entry.is_live),
                            std::to_string(entry.pending)});
    std::string text = columns(rows);
    // Colour after alignment, so that escape codes do not count as width.
    const auto first_line = text.find('\n') + 1;
    return paint(text.substr(0, first_line - 1), Paint::Dim, color) + "\n" +
           text.substr(first_line);
}

std::string table_text(const StopOutcome& outcome, bool) {
    // Single mode expects exactly one id in stopped. front() is read without a check.
    if (outcome.mode == StopMode::Single) return "stopped " + outcome.stopped.front() + "\n";
    if (outcome.stopped.empty()) return "stopped every owl: there were none\n";
    std::string names;
    for (const auto& id : outcome.stopped) names += (names.empty() ? "" : ", ") + id;
    return "stopped every owl (" + std::to_string(outcome.stopped.size()) + "): " + names + "\n";
}

std::string table_text(const DoctorOutcome& outcome, bool color) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& check : outcome.checks)
        rows.push_back({check.status, check.name, check.detail});
    std::string text;
    std::size_t at = 0;
    const std::string aligned = columns(rows);
    // columns yields one line per check, in the same order, so each line is taken in step with its
    // check. Only the status prefix is painted: it is the first cell, so alignment never moves it.
    // Any status other than pass or warn is painted Bad.
    for (const auto& check : outcome.checks) {
        const auto end = aligned.find('\n', at);
        std::string line = aligned.substr(at, end - at);
        at = end + 1;
        const Paint tone = check.status == "pass"   ? Paint::Good
                           : check.status == "warn" ? Paint::Warn
                                                    : Paint::Bad;
        text += paint(line.substr(0, check.status.size()), tone, color) +
                line.substr(check.status.size()) + "\n";
    }
    // The totals are taken from the outcome as given, not recounted from checks.
    return text + std::to_string(outcome.pass_count) + " passed, " +
           std::to_string(outcome.warn_count) + " warnings, " + std::to_string(outcome.fail_count) +
           " failed\n";
}

std::string table_text(const WhoamiOutcome& outcome, bool color) {
    return "you are " + paint(outcome.owl_id, Paint::Strong, color) +
           (outcome.is_live ? " (live)\n" : " (not live)\n");
}

std::string heard_text(const HeardMessage& message, Format format, bool color) {
    if (format == Format::Json) return to_json(message) + "\n";
    const std::string from = message.from.empty() ? "(no sender)" : message.from;
    // The indent is the sender's width plus two for ": ", so continuation lines start under the
    // body's first character. For "ann", that is five spaces.
    const std::string indent(characters(from) + 2, ' ');
    std::string body;
    // A body that ends in a line feed leaves an indent before the final line feed.
    for (const char c : message.body) {
        body += c;
        if (c == '\n') body += indent;
    }
    return paint(from, Paint::Strong, color) + ": " + body + "\n";
}

}  // namespace kiv::cli
