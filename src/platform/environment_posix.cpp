// Environment variables on POSIX: the bytes must be valid UTF-8 to count as text.
#include <cstdlib>

#include "platform/environment.hpp"
#include "platform/utf8.hpp"

namespace kiv::platform {

EnvValue read_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return EnvUnset{};
    std::string text(value);
    if (!is_valid_utf8(text)) return EnvNotUnicode{};
    return text;
}

bool set_env(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unset_env(const std::string& name) {
    return ::unsetenv(name.c_str()) == 0;
}

}  // namespace kiv::platform
