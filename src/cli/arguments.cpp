// The command-line rules shared by the kiv command and the check runner.
#include "cli/arguments.hpp"

#include <algorithm>

namespace kiv::cli {
namespace {

// Splits on every comma: "-q,--quiet" gives {"-q", "--quiet"}. An empty string gives no names, a
// trailing comma adds nothing, and a leading comma adds an empty name.
std::vector<std::string> split_names(std::string_view names) {
    std::vector<std::string> out;
    while (!names.empty()) {
        const auto comma = names.find(',');
        out.emplace_back(names.substr(0, comma));
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
    return out;
}

}  // namespace

// The flag's Store ignores its value and always accepts; parse makes sure a flag never receives a
// value. The lambda keeps a reference to target, so target has to outlive every parse.
void ArgumentParser::add_flag(std::string_view names, std::string help, bool& target) {
    options_.push_back({split_names(names), "", std::move(help),
                        [&target](const std::string&) -> std::optional<std::string> {
                            target = true;
                            return std::nullopt;
                        }});
}

void ArgumentParser::add_option(std::string_view names, std::string value_name, std::string help,
                                Store store) {
    options_.push_back(
        {split_names(names), std::move(value_name), std::move(help), std::move(store)});
}

// Positionals are filled in the order they are added, and the stored lambda holds a reference to
// target.
void ArgumentParser::add_positional(std::string name, std::string help, std::string& target,
                                    bool required) {
    positionals_.push_back({std::move(name), std::move(help),
                            [&target](const std::string& value) { target = value; }, required});
}

void ArgumentParser::add_positional(std::string name, std::string help,
                                    std::optional<std::string>& target) {
    positionals_.push_back({std::move(name), std::move(help),
                            [&target](const std::string& value) { target = value; }, false});
}

// many is set and required is not, so take_positional never moves past this positional and its
// absence is never an error.
void ArgumentParser::add_positionals(std::string name, std::string help,
                                     std::vector<std::string>& target) {
    positionals_.push_back({std::move(name), std::move(help),
                            [&target](const std::string& value) { target.push_back(value); }, false,
                            true});
}

void ArgumentParser::exclusive(std::string_view first, std::string_view second) {
    exclusive_.emplace_back(first, second);
}

// A linear search over every name of every option. The first option holding the name wins, so a
// name added twice only ever reaches the earlier option.
ArgumentParser::Option* ArgumentParser::find(std::string_view name) {
    for (auto& option : options_)
        if (std::find(option.names.begin(), option.names.end(), name) != option.names.end())
            return &option;
    return nullptr;
}

const ArgumentParser::Option* ArgumentParser::find(std::string_view name) const {
    // Delegates to the non-const search; nothing is changed through the result.
    return const_cast<ArgumentParser*>(this)->find(name);
}

bool ArgumentParser::given(std::string_view name) const {
    const Option* option = find(name);
    return option && option->given;
}

std::optional<std::string> ArgumentParser::take_positional(const std::string& arg) {
    // Every positional slot is filled, or none was declared, so a further word is refused.
    if (positional_count_ == positionals_.size()) return "unexpected argument '" + arg + "'";
    Positional& positional = positionals_[positional_count_];
    positional.store(arg);
    // A positional that takes many stays the current one to the end.
    if (!positional.many) ++positional_count_;
    return std::nullopt;
}

std::optional<std::string> ArgumentParser::parse(std::span<const std::string> args) {
    bool only_positionals = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!only_positionals && arg == "--") {
            only_positionals = true;
            continue;
        }
        // A lone "-" is not dashed, so it is taken as a positional.
        const bool dashed = arg.size() > 1 && arg[0] == '-';
        if (only_positionals || !dashed) {
            if (auto error = take_positional(arg)) return error;
            continue;
        }
        const auto equals = arg.find('=');
        // Only a "--" name is split at '='. A single-dash word such as "-q=1" is looked up whole,
        // so it is unknown unless declared that way.
        const std::string name = arg.starts_with("--") ? arg.substr(0, equals) : arg;
        Option* option = find(name);
        if (!option) {
            // free_text_after_ defaults to SIZE_MAX, so this branch is taken only once
            // free_text_after was set. With free_text_after(1), after the first positional is
            // filled, "-q" becomes the next positional instead of an error.
            if (positional_count_ >= free_text_after_) {
                if (auto error = take_positional(arg)) return error;
                continue;
            }
            return "unknown option '" + name + "'";
        }
        std::string value;
        // A flag given with "=value" is refused. A value option takes the text after the first
        // '=', which may be empty as in "--from=". Otherwise it takes the next argument, whatever
        // that begins with.
        if (option->value_name.empty()) {
            if (name.size() != arg.size()) return name + " takes no value";
        } else if (name.size() != arg.size()) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return name + " needs a value (" + option->value_name + ")";
        }
        // given is set only after the Store accepted the value, so a refused value leaves the
        // option not given.
        if (auto refused = option->store(value)) return name + ": " + *refused;
        option->given = true;
    }
    // Exclusive pairs and required positionals are checked only after every argument is read.
    // These errors therefore appear only when no per-argument error stopped parsing first.
    for (const auto& [first, second] : exclusive_)
        if (given(first) && given(second)) return first + " cannot be used with " + second;
    // positional_count_ is the index of the first unfilled positional, so any required positional
    // from there on is missing.
    for (std::size_t i = positional_count_; i < positionals_.size(); ++i)
        if (positionals_[i].required) return "missing " + positionals_[i].name;
    return std::nullopt;
}

std::string ArgumentParser::synopsis() const {
    std::string text;
    for (const auto& positional : positionals_) {
        if (!text.empty()) text += ' ';
        std::string word = positional.name + (positional.many ? "..." : "");
        // Required positionals are bare, the others are bracketed, and a many positional ends in
        // "..."; for example "TARGET BODY [--from ID]".
        text += positional.required ? word : "[" + word + "]";
    }
    for (const auto& option : options_) {
        if (!text.empty()) text += ' ';
        // Each option is shown by its last name, so "-h,--help" appears as "[--help]".
        text += "[" + option.names.back() +
                (option.value_name.empty() ? "" : " " + option.value_name) + "]";
    }
    return text;
}

std::string ArgumentParser::options_help() const {
    std::vector<std::pair<std::string, std::string>> rows;
    // Positionals are listed before options in the rows.
    for (const auto& positional : positionals_)
        rows.emplace_back(positional.name + (positional.many ? "..." : ""), positional.help);
    for (const auto& option : options_) {
        std::string names;
        for (const auto& name : option.names) names += names.empty() ? name : ", " + name;
        if (!option.value_name.empty()) names += " " + option.value_name;
        rows.emplace_back(std::move(names), option.help);
    }
    std::size_t width = 0;
    // Columns line up on the longest left side plus three spaces. With "-h, --help" (10
    // characters) and "--from ID" (9), the help texts start after 13 characters, so "--from ID"
    // gets 4 spaces.
    for (const auto& row : rows) width = std::max(width, row.first.size());
    std::string text;
    for (const auto& [left, right] : rows)
        text += "  " + left + std::string(width - left.size() + 3, ' ') + right + "\n";
    return text;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t min,
                                           std::uint64_t max) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Overflow is checked before multiplying. For "18446744073709551616", at the last digit
        // value is 1844674407370955161 and (UINT64_MAX - 6) / 10 is 1844674407370955160, so the
        // text is refused. With a last digit of 5 the bound is 1844674407370955161, and the result
        // is exactly UINT64_MAX.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The range check follows the digit scan, so leading zeros are allowed: "007" within [1, 10]
    // gives 7.
    if (value < min || value > max) return std::nullopt;
    return value;
}

// Each occurrence overwrites the last, so the last value given wins.
ArgumentParser::Store text_into(std::string& target) {
    return [&target](const std::string& value) -> std::optional<std::string> {
        target = value;
        return std::nullopt;
    };
}

ArgumentParser::Store text_into(std::optional<std::string>& target) {
    return [&target](const std::string& value) -> std::optional<std::string> {
        target = value;
        return std::nullopt;
    };
}

// Appends, so a repeated option collects every value in the order given.
ArgumentParser::Store text_into(std::vector<std::string>& target) {
    return [&target](const std::string& value) -> std::optional<std::string> {
        target.push_back(value);
        return std::nullopt;
    };
}

}  // namespace kiv::cli
