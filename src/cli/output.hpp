// How the kiv command shows its results: the record's JSON (the default, for scripts) or a form
// for people (aligned columns for list and the doctor, a sentence for the others), with colour
// only on a terminal and never under NO_COLOR, unless --color always asks for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.hpp"
#include "owl/listen.hpp"
#include "owl/records.hpp"

namespace kiv::cli {

enum class Format { Json, Table };
enum class ColorWhen { Auto, Always, Never };

struct OutputOptions {
    Format format = Format::Json;
    ColorWhen color = ColorWhen::Auto;

    /// Declares --format json|table (the default being `format` as it stands) and --color
    /// auto|always|never.
    void declare(
        ArgumentParser& parser,
        std::string_view format_help = "json (the record, the default) or table (for people)");
    /// Whether to colour, by --color, NO_COLOR and the terminal; asks the system each call.
    bool colored() const;
};

enum class Paint { Good, Warn, Bad, Dim, Strong };

/// `text` in the colour of `paint` when `color`; else the text as it is.
std::string paint(std::string_view text, Paint paint, bool color);

/// Rows as columns padded to the widest cell (widths counted in characters, not bytes).
std::string columns(const std::vector<std::vector<std::string>>& rows);

std::string table_text(const SendOutcome& outcome, bool color);
std::string table_text(const ListOutcome& outcome, bool color);
std::string table_text(const StopOutcome& outcome, bool color);
std::string table_text(const DoctorOutcome& outcome, bool color);
std::string table_text(const WhoamiOutcome& outcome, bool color);

/// One message as the listen owl prints it: "FROM: BODY" with the body's further lines indented
/// under its first, or one JSON line.
std::string heard_text(const HeardMessage& message, Format format, bool color);

}  // namespace kiv::cli
