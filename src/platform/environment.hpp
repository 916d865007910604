// Environment variables read as Unicode text.
//
// A variable is unset, set to Unicode text (returned as UTF-8), or set to something that is not
// Unicode: on Windows a value with an unpaired surrogate, on POSIX bytes that are not UTF-8.
// Thread-safe for readers; set_env and unset_env are for tests and must not race with readers.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace kiv::platform {

struct EnvUnset {};
struct EnvNotUnicode {};
using EnvValue = std::variant<EnvUnset, EnvNotUnicode, std::string>;

EnvValue read_env(const std::string& name);

// The value when it is set and Unicode.
inline std::optional<std::string> env_text(const EnvValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return std::nullopt;
}

bool set_env(const std::string& name, const std::string& value);
bool unset_env(const std::string& name);

}  // namespace kiv::platform
