// ArgumentParser: the command-line rules shared by the kiv command and the check runner.
//
// An argument is an option only when it is exactly a known option ("--from", "-h") or a known
// value option joined to its value ("--from=ID"); a value option takes the next argument as its
// value, whatever it begins with. "--" makes every later argument positional. Any other
// argument that begins with "-" is an unknown option, unless free_text_after(n) says that from
// the n-th positional on, positionals may begin with anything (so `kiv send p -q` sends "-q").
// Errors are one line that names the option or argument at fault. Not thread-safe; one parser
// reads one command line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/utf8.hpp"

namespace kiv::cli {

class ArgumentParser {
  public:
    /// Stores an option's value; returns why the value is refused, or nothing when taken.
    using Store = std::function<std::optional<std::string>(const std::string& value)>;

    /// `names` is a comma-separated list such as "-q,--quiet".
    void add_flag(std::string_view names, std::string help, bool& target);
    void add_option(std::string_view names, std::string value_name, std::string help, Store store);
    /// A positional that takes one argument, in declaration order.
    void add_positional(std::string name, std::string help, std::string& target, bool required);
    void add_positional(std::string name, std::string help, std::optional<std::string>& target);
    /// A positional that takes every remaining argument; it must be declared last.
    void add_positionals(std::string name, std::string help, std::vector<std::string>& target);
    void free_text_after(std::size_t positionals) { free_text_after_ = positionals; }
    /// Two options (by any of their names) that may not be given together.
    void exclusive(std::string_view first, std::string_view second);

    /// Reads the arguments into the targets; the one-line error, or nothing.
    std::optional<std::string> parse(std::span<const std::string> args);
    /// Whether the option was given (by any of its names).
    bool given(std::string_view name) const;

    /// "  --from ID    Sender id ..." lines for the options, then the positionals' lines.
    std::string options_help() const;
    /// "TARGET BODY [--from ID]"-style synopsis of the positionals and options.
    std::string synopsis() const;

  private:
    struct Option {
        std::vector<std::string> names;
        std::string value_name;  // empty for a flag
        std::string help;
        Store store;
        bool given = false;
    };
    struct Positional {
        std::string name;
        std::string help;
        std::function<void(const std::string&)> store;
        bool required = false;
        bool many = false;
    };

    Option* find(std::string_view name);
    const Option* find(std::string_view name) const;
    std::optional<std::string> take_positional(const std::string& arg);

    std::vector<Option> options_;
    std::vector<Positional> positionals_;
    std::vector<std::pair<std::string, std::string>> exclusive_;
    std::size_t free_text_after_ = SIZE_MAX;
    std::size_t positional_count_ = 0;
};

/// A whole number written in decimal digits alone (no sign, no base prefix, no space) within
/// [min, max]; nothing otherwise.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t min,
                                           std::uint64_t max);

/// A Store that takes a decimal number within [min, max] into `target`.
template <typename T>
ArgumentParser::Store decimal_into(T& target, std::uint64_t min, std::uint64_t max) {
    return [&target, min, max](const std::string& value) -> std::optional<std::string> {
        const auto number = parse_decimal(value, min, max);
        if (!number)
            return "'" + value + "' is not a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max);
        target = static_cast<T>(*number);
        return std::nullopt;
    };
}

/// A Store that takes one of the named choices (matched without regard to ASCII case).
template <typename T>
ArgumentParser::Store choice_into(T& target, std::vector<std::pair<std::string, T>> choices) {
    return [&target,
            choices = std::move(choices)](const std::string& value) -> std::optional<std::string> {
        std::string names;
        for (const auto& [name, choice] : choices) {
            if (platform::equals_ignoring_ascii_case(name, value)) {
                target = choice;
                return std::nullopt;
            }
            names += names.empty() ? name : ", " + name;
        }
        return "'" + value + "' is not one of " + names;
    };
}

/// A Store that keeps the value as it is (appending, for a repeatable option into a vector).
ArgumentParser::Store text_into(std::string& target);
ArgumentParser::Store text_into(std::optional<std::string>& target);
ArgumentParser::Store text_into(std::vector<std::string>& target);

}  // namespace kiv::cli
