// The file system on POSIX: std::filesystem with error codes, and plain system calls where a
// file's type must be checked on the open descriptor itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/filesystem.hpp"
#include "platform/utf8.hpp"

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
        // The type from the listing; only a link or an unknown type costs a stat.
        std::error_code type_error;
        const bool is_dir = it->is_directory(type_error);
        entries.push_back(DirEntry{it->path(), name_bytes(it->path()), is_dir});
    }
    return entries;
}

std::optional<std::string> read_text_file(const Path& path) {
    // O_NONBLOCK: a FIFO put where a file belongs must not hang the open; the type is then
    // checked on the descriptor, so nothing can swap the file between the check and the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    if (!is_valid_utf8(content)) return std::nullopt;
    return content;
}

bool write_file(const Path& path, std::string_view content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    bool written = true;
    while (!content.empty()) {
        const ssize_t done = ::write(fd, content.data(), content.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            written = false;
            break;
        }
        content.remove_prefix(static_cast<std::size_t>(done));
    }
    return ::close(fd) == 0 && written;
}

bool write_file_atomically(const Path& path, std::string_view content) {
    Path temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid());
    if (!write_file(temporary, content)) return false;
    if (::rename(temporary.c_str(), path.c_str()) == 0) return true;
    (void)::unlink(temporary.c_str());
    return false;
}

bool remove_file(const Path& path) {
    // unlink() never removes a directory, empty or not; a link is removed, not followed.
    return ::unlink(path.c_str()) == 0;
}

bool remove_tree(const Path& path) {
    std::error_code error;
    if (!fs::is_directory(path, error)) return false;
    // A link to a directory stands for the directory: the link goes, never what it leads to.
    if (fs::is_symlink(fs::symlink_status(path, error))) return ::unlink(path.c_str()) == 0;

    // Each directory is listed once and removed after its entries: one pass, whatever fails.
    struct Pending {
        Path path;
        bool listed = false;
    };
    std::vector<Pending> stack{{path}};
    while (!stack.empty()) {
        if (stack.back().listed) {
            (void)::rmdir(stack.back().path.c_str());
            stack.pop_back();
            continue;
        }
        stack.back().listed = true;
        const Path directory = stack.back().path;
        fs::directory_iterator it(directory, error);
        if (error) continue;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) break;
            const auto type = it->symlink_status(error).type();
            if (!error && type == fs::file_type::directory)
                stack.push_back({it->path()});
            else
                (void)::unlink(it->path().c_str());
        }
    }
    return !path_exists(path) && !fs::is_symlink(fs::symlink_status(path, error));
}

std::optional<std::string> database_path_text(const Path& path) {
    return path_to_utf8(path);
}

}  // namespace kiv::platform
