// Paths and text on POSIX: a path is bytes, taken as UTF-8.
#include "platform/filesystem.hpp"
#include "platform/utf8.hpp"

namespace kiv::platform {

std::string path_to_text(const Path& path) {
    return to_valid_utf8(path.native());
}

std::optional<std::string> path_to_utf8(const Path& path) {
    if (!is_valid_utf8(path.native())) return std::nullopt;
    return path.native();
}

Path path_from_utf8(const std::string& text) {
    return Path(text);
}

std::string name_bytes(const Path& path) {
    return path.filename().native();
}

}  // namespace kiv::platform
