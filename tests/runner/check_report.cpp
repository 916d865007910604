// The four report formats of the check runner.
#include "runner/check_report.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/utf8.hpp"

namespace kiv::check {
namespace {

// Two decimals and an "s": 1.234 gives "1.23s".
std::string seconds_text(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2fs", seconds);
    return buffer;
}

// The position of the failing assertion, as file:line:column, for example "tests/x.cpp:12:5", not
// the check's start position.
std::string position_text(const CheckRecord& record) {
    return record.file + ":" + std::to_string(record.line) + ":" + std::to_string(record.column);
}

// For example "3 passed, 1 failed, 0 ignored, 2 filtered out".
std::string summary_counts(const RunSummary& s) {
    return std::to_string(s.passed) + " passed, " + std::to_string(s.failed) + " failed, " +
           std::to_string(s.ignored) + " ignored, " + std::to_string(s.filtered_out) +
           " filtered out";
}

// Serves both Pretty (one line per check) and Terse (one mark per check, wrapped every 88 marks).
class TextReporter : public Reporter {
  public:
    TextReporter(bool terse, bool color, std::ostream& out)
        : terse_(terse), color_(color), out_(out) {}

    // The seed line appears only when a seed is given. Flushing shows the header before any check
    // runs.
    void started(std::size_t count, std::optional<std::uint64_t> seed) override {
        out_ << "\nrunning " << count << (count == 1 ? " check" : " checks") << "\n";
        if (seed) out_ << "shuffle seed: " << *seed << "\n";
        out_.flush();
    }

    void finished_check(const CheckRecord& record) override {
        if (terse_) {
            out_ << paint(record.verdict, record.verdict == Verdict::Passed   ? "."
                                          : record.verdict == Verdict::Failed ? "F"
                                                                              : "i");
            // terse_column_ counts marks across calls; a newline follows every 88th mark.
            if (++terse_column_ % 88 == 0) out_ << "\n";
        } else {
            out_ << "check " << record.check->name << " ... "
                 << paint(record.verdict, record.verdict == Verdict::Passed   ? "ok"
                                          : record.verdict == Verdict::Failed ? "FAILED"
                                                                              : "ignored")
                 << "\n";
        }
        // Flushed after every check so progress is visible while later checks still run.
        out_.flush();
    }

    void finished_run(const std::vector<CheckRecord>& records, const RunSummary& summary) override {
        // Ends an unfinished terse line; when the count is a multiple of 88 the newline is already
        // written. With 90 checks, the newline came after mark 88, and two marks still need one
        // here.
        if (terse_ && terse_column_ % 88 != 0) out_ << "\n";
        std::vector<const CheckRecord*> failures;
        for (const auto& record : records)
            if (record.verdict == Verdict::Failed) failures.push_back(&record);
        // Failures print twice: first each message with its position, then a bare list of names.
        if (!failures.empty()) {
            out_ << "\nfailures:\n";
            for (const auto* failure : failures) {
                out_ << "\n---- " << failure->check->name << " ----\n"
                     << failure->message << "\n  at " << position_text(*failure) << "\n";
            }
            out_ << "\nfailures:\n";
            for (const auto* failure : failures) out_ << "    " << failure->check->name << "\n";
        }
        // Only failures decide the result; ignored and filtered checks do not.
        const bool ok = summary.failed == 0;
        out_ << "\ncheck result: "
             << paint(ok ? Verdict::Passed : Verdict::Failed, ok ? "ok" : "FAILED") << ". "
             << summary_counts(summary) << "; finished in " << seconds_text(summary.seconds)
             << "\n\n";
        out_.flush();
    }

  private:
    // Green, red or yellow ANSI codes by verdict, each followed by a reset; without color the text
    // is returned unchanged.
    std::string paint(Verdict verdict, const char* text) const {
        if (!color_) return text;
        const char* code = verdict == Verdict::Passed   ? "\x1b[32m"
                           : verdict == Verdict::Failed ? "\x1b[31m"
                                                        : "\x1b[33m";
        return std::string(code) + text + "\x1b[0m";
    }

    bool terse_;
    bool color_;
    std::ostream& out_;
    std::size_t terse_column_ = 0;
};

// Writes one JSON object per line, flushed after each event.
class JsonReporter : public Reporter {
  public:
    explicit JsonReporter(std::ostream& out) : out_(out) {}

    void started(std::size_t count, std::optional<std::uint64_t> seed) override {
        // ordered_json keeps the keys in the order written here.
        nlohmann::ordered_json event{
            {"type", "suite"}, {"event", "started"}, {"check_count", count}};
        if (seed) event["shuffle_seed"] = *seed;
        emit(event);
    }

    void finished_check(const CheckRecord& record) override {
        nlohmann::ordered_json event{{"type", "check"},
                                     {"event", verdict_name(record.verdict)},
                                     {"name", record.check->name}};
        // Ignored checks carry no time. Only failures carry a message and a position.
        if (record.verdict != Verdict::Ignored) event["exec_time"] = record.seconds;
        if (record.verdict == Verdict::Failed) {
            event["message"] = record.message;
            event["file"] = record.file;
            event["line"] = record.line;
            event["column"] = record.column;
        }
        emit(event);
    }

    // Uses the summary alone; the records are not needed for the closing event.
    void finished_run(const std::vector<CheckRecord>&, const RunSummary& s) override {
        emit(nlohmann::ordered_json{{"type", "suite"},
                                    {"event", s.failed == 0 ? "ok" : "failed"},
                                    {"passed", s.passed},
                                    {"failed", s.failed},
                                    {"ignored", s.ignored},
                                    {"filtered_out", s.filtered_out},
                                    {"exec_time", s.seconds}});
    }

  private:
    static const char* verdict_name(Verdict verdict) {
        return verdict == Verdict::Passed   ? "ok"
               : verdict == Verdict::Failed ? "failed"
                                            : "ignored";
    }
    // Replace mode turns invalid UTF-8 in names or messages into U+FFFD instead of throwing.
    void emit(const nlohmann::ordered_json& event) {
        out_ << event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
             << "\n";
        out_.flush();
    }

    std::ostream& out_;
};

// Writes nothing until finished_run, then the whole XML document at once.
class JunitReporter : public Reporter {
  public:
    JunitReporter(std::string suite_name, std::ostream& out)
        : suite_(std::move(suite_name)), out_(out) {}

    void started(std::size_t, std::optional<std::uint64_t>) override {}
    void finished_check(const CheckRecord&) override {}

    void finished_run(const std::vector<CheckRecord>& records, const RunSummary& s) override {
        // One buffer serves the suite time and then each check's time, with three decimals.
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
        // tests counts every record, skipped equals the ignored count, and errors is always 0.
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"
             << "  <testsuite name=\"" << xml_escape(suite_) << "\" tests=\"" << records.size()
             << "\" failures=\"" << s.failed << "\" errors=\"0\" skipped=\"" << s.ignored
             << "\" time=\"" << seconds << "\">\n";
        for (const auto& record : records) {
            std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
            out_ << "    <testcase classname=\"" << xml_escape(suite_) << "\" name=\""
                 << xml_escape(std::string(record.check->name)) << "\" file=\""
                 << xml_escape(std::string(record.check->source_file)) << "\" line=\""
                 << record.check->start_line << "\" time=\"" << seconds << "\"";
            // A passed check is a self-closing element; the others open one for a skipped or
            // failure child.
            if (record.verdict == Verdict::Passed) {
                out_ << "/>\n";
                continue;
            }
            out_ << ">\n";
            if (record.verdict == Verdict::Ignored) {
                out_ << "      <skipped/>\n";
            } else {
                // The message appears twice: alone in the attribute, and with its position in the
                // element body.
                out_ << "      <failure message=\"" << xml_escape(record.message)
                     << "\" type=\"assertion\">"
                     << xml_escape(record.message + "\n  at " + position_text(record))
                     << "</failure>\n";
            }
            out_ << "    </testcase>\n";
        }
        out_ << "  </testsuite>\n</testsuites>\n";
        out_.flush();
    }

  private:
    std::string suite_;
    std::ostream& out_;
};

}  // namespace

// First makes the text valid UTF-8, then escapes byte by byte. Bytes of 0x80 and above never match
// a case, so multibyte characters pass through whole.
std::string xml_escape(const std::string& raw) {
    const std::string text = platform::to_valid_utf8(raw);
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no XML 1.0 characters either.
        if (text.compare(at, 3, "\xEF\xBF\xBE") == 0 || text.compare(at, 3, "\xEF\xBF\xBF") == 0) {
            escaped += "\xEF\xBF\xBD";
            at += 2;
            continue;
        }
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            // Newline, carriage return and tab become character references, because XML attribute
            // normalization would turn the literal characters into spaces.
            case '\n':
                escaped += "&#10;";
                break;
            case '\r':
                escaped += "&#13;";
                break;
            case '\t':
                escaped += "&#9;";
                break;
            default:
                // XML 1.0 has no form at all for the other control characters.
                if (byte < 0x20)
                    escaped += "\xEF\xBF\xBD";
                else
                    escaped += c;
        }
    }
    return escaped;
}

// Pretty, and any value not listed, falls through to the non-terse text reporter. suite_name is
// used only by JUnit, and color only by the text reporters.
std::unique_ptr<Reporter> make_reporter(ReportFormat format, bool color, std::string suite_name,
                                        std::ostream& out) {
    switch (format) {
        case ReportFormat::Terse:
            return std::make_unique<TextReporter>(true, color, out);
        case ReportFormat::Json:
            return std::make_unique<JsonReporter>(out);
        case ReportFormat::Junit:
            return std::make_unique<JunitReporter>(std::move(suite_name), out);
        case ReportFormat::Pretty:
            break;
    }
    return std::make_unique<TextReporter>(false, color, out);
}

}  // namespace kiv::check
