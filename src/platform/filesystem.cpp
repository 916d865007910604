// File-system operations common to every platform, on std::filesystem with error codes.
#include "platform/filesystem.hpp"

#include <fstream>

#include "common/utf8.hpp"

namespace kiv::platform {

namespace fs = std::filesystem;

bool path_exists(const Path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

bool is_directory(const Path& path) {
    std::error_code error;
    return fs::is_directory(path, error) && !error;
}

std::error_code create_directories(const Path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    // Another process may have made the directory between our look and our mkdir.
    if (error && platform::is_directory(path)) error.clear();
    return error;
}

std::optional<std::vector<DirEntry>> list_directory(const Path& directory) {
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error) return std::nullopt;
    std::vector<DirEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        entries.push_back(DirEntry{it->path(), name_bytes(it->path())});
    }
    return entries;
}

std::optional<std::string> read_text_file(const Path& path) {
    // libstdc++ opens a directory without complaint and then throws from the first read.
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) return std::nullopt;
        std::string content;
        char buffer[64 * 1024];
        while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
            content.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (file.bad() || !is_valid_utf8(content)) return std::nullopt;
        return content;
    } catch (const std::exception&) {
        return std::nullopt;  // replaced by a directory between the look and the read
    }
}

bool write_file(const Path& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.close();
    return !file.fail();
}

bool remove_file(const Path& path) {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(path, error))) return false;
    return fs::remove(path, error) && !error;
}

bool remove_tree(const Path& path) {
    std::error_code error;
    const auto removed = fs::remove_all(path, error);
    return !error && removed != static_cast<std::uintmax_t>(-1) && removed > 0;
}

}  // namespace kiv::platform
