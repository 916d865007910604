// Environment variables on Windows, read through the wide API.
#include <windows.h>

#include <vector>

#include "platform/environment.hpp"
#include "platform/wide_text_win32.hpp"

namespace kiv::platform {

EnvValue read_env(const std::string& name) {
    const auto wide_name = utf8_to_utf16(name);
    if (!wide_name) return EnvUnset{};
    std::vector<wchar_t> buffer(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name->c_str(), buffer.data(),
                                                     static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            // An empty value and an absent one both return 0; only the error tells them apart.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return EnvUnset{};
            return std::string();
        }
        // A result below the buffer size is the value's length without its terminator; otherwise
        // it is the size needed, terminator included. For example, a 300-character value against
        // 256 slots returns 301.
        if (length < buffer.size()) {
            auto text = utf16_to_utf8_strict(std::wstring(buffer.data(), length));
            if (!text) return EnvNotUnicode{};
            return *text;
        }
        // Grows to the reported size and asks again; the loop covers a value that grows between
        // the two calls.
        buffer.resize(length);
    }
}

// Both the name and the value must convert to UTF-16, or nothing is set and false is returned.
bool set_env(const std::string& name, const std::string& value) {
    const auto wide_name = utf8_to_utf16(name);
    const auto wide_value = utf8_to_utf16(value);
    return wide_name && wide_value &&
           SetEnvironmentVariableW(wide_name->c_str(), wide_value->c_str());
}

// A null value makes SetEnvironmentVariableW delete the variable; a name that fails conversion
// returns false.
bool unset_env(const std::string& name) {
    const auto wide_name = utf8_to_utf16(name);
    return wide_name && SetEnvironmentVariableW(wide_name->c_str(), nullptr);
}

}  // namespace kiv::platform
