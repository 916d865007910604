// Paths and text on Windows: a path is UTF-16, which may hold unpaired surrogates.
#include "platform/filesystem.hpp"
#include "platform/wide_text_win32.hpp"

namespace kiv::platform {

std::string path_to_text(const Path& path) {
    return utf16_to_utf8_lossy(path.native());
}

std::optional<std::string> path_to_utf8(const Path& path) {
    return utf16_to_utf8_strict(path.native());
}

Path path_from_utf8(const std::string& text) {
    const auto wide = utf8_to_utf16(text);
    return wide ? Path(*wide) : Path();
}

std::string name_bytes(const Path& path) {
    return utf16_to_utf8_lossy(path.filename().native());
}

}  // namespace kiv::platform
