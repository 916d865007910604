// The file system on Windows, on the wide API with extended-length paths. The ordinary path
// rules trim trailing dots and spaces, read CON or NUL as devices and stop at 260 characters;
// "\\?\" turns all of that off, so kiv can reach every name it finds on disk.
#include <windows.h>

#include <vector>

#include "platform/filesystem.hpp"
#include "platform/handle_win32.hpp"
#include "platform/utf8.hpp"
#include "platform/wide_text_win32.hpp"

namespace kiv::platform {
namespace {

std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

bool is_drive_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// An absolute path in extended-length form, split into its root ("\\?\C:" or
// "\\?\UNC\server\share") and its components.
struct ExtendedPath {
    std::wstring root;
    std::vector<std::wstring> parts;

    std::wstring text() const {
        std::wstring out = root;
        for (const auto& part : parts) out += L'\\' + part;
        return parts.empty() ? out + L'\\' : out;
    }
};

std::wstring full_path_of(const std::wstring& anchor) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetFullPathNameW(anchor.c_str(), static_cast<DWORD>(buffer.size()),
                                              buffer.data(), nullptr);
        if (length == 0) return anchor;
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length);
    }
}

void append_parts(ExtendedPath& path, std::wstring_view rest) {
    // "." and ".." are resolved here as Windows would; every other name is kept exactly,
    // trailing dots and spaces included.
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find(L'\\', start), rest.size());
        const std::wstring_view part = rest.substr(start, end - start);
        if (part == L"..") {
            if (!path.parts.empty()) path.parts.pop_back();
        } else if (!part.empty() && part != L".") {
            path.parts.emplace_back(part);
        }
        start = end + 1;
    }
}

ExtendedPath extended(const Path& path) {
    std::wstring text = path.native();
    for (auto& c : text)
        if (c == L'/') c = L'\\';
    ExtendedPath out;
    if (text.starts_with(LR"(\\?\)") || text.starts_with(LR"(\\.\)")) {
        const bool unc = text.starts_with(LR"(\\?\UNC\)");
        // The root is the prefix with its drive, or with server and share for UNC.
        std::size_t end = 4;
        for (int skip = unc ? 3 : 1; skip > 0 && end != std::wstring::npos; --skip)
            end = text.find(L'\\', end + 1);
        end = std::min(end, text.size());
        out.root = text.substr(0, end);
        append_parts(out, std::wstring_view(text).substr(std::min(end + 1, text.size())));
        return out;
    }
    if (text.starts_with(LR"(\\)")) {  // \\server\share\rest
        const std::size_t server_end = text.find(L'\\', 2);
        const std::size_t share_end =
            server_end == std::wstring::npos ? server_end : text.find(L'\\', server_end + 1);
        out.root =
            LR"(\\?\UNC\)" +
            text.substr(2, share_end == std::wstring::npos ? std::wstring::npos : share_end - 2);
        if (share_end != std::wstring::npos)
            append_parts(out, std::wstring_view(text).substr(share_end + 1));
        return out;
    }
    if (text.size() >= 3 && is_drive_letter(text[0]) && text[1] == L':' && text[2] == L'\\') {
        out.root = LR"(\\?\)" + text.substr(0, 2);
        append_parts(out, std::wstring_view(text).substr(3));
        return out;
    }
    // Relative forms are anchored where Windows anchors them: "Z:rest" at drive Z's current
    // directory, "\rest" at the current drive's root, "rest" at the current directory.
    std::wstring anchor = L".";
    std::size_t rest = 0;
    if (text.size() >= 2 && is_drive_letter(text[0]) && text[1] == L':') {
        anchor = text.substr(0, 2);
        rest = 2;
    } else if (text.starts_with(L'\\')) {
        anchor = L"\\";
        rest = 1;
    }
    const std::wstring base = full_path_of(anchor);
    if (base == anchor)  // cannot be anchored: left for the system call to refuse
        out.root = LR"(\\?\)" + anchor;
    else
        out = extended(Path(base));
    append_parts(out, std::wstring_view(text).substr(rest));
    return out;
}

std::wstring extended_text(const Path& path) {
    return extended(path).text();
}

// The attributes of what the path leads to (links followed), or nothing.
std::optional<DWORD> followed_attributes(const Path& path) {
    UniqueHandle file(CreateFileW(extended_text(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return info.dwFileAttributes;
}

// Calls `visit(name, attributes)` for each entry of the directory but "." and "..".
template <typename Visit>
bool for_each_entry(const std::wstring& directory, Visit visit) {
    WIN32_FIND_DATAW data;
    UniqueHandle search(FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, 0),
                        UniqueHandle::Kind::Search);
    if (!search) return false;
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        visit(std::wstring(name), data.dwFileAttributes);
    } while (FindNextFileW(search.get(), &data));
    return true;
}

bool is_directory_attribute(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_link_attribute(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

bool path_exists(const Path& path) {
    return followed_attributes(path).has_value();
}

bool is_directory(const Path& path) {
    const auto attributes = followed_attributes(path);
    return attributes && is_directory_attribute(*attributes);
}

std::error_code create_directories(const Path& path) {
    const ExtendedPath target = extended(path);
    // Roots (a drive, a share) are never created: "Z:" would otherwise walk on past them.
    std::wstring current = target.root;
    for (const auto& part : target.parts) {
        current += L'\\' + part;
        if (CreateDirectoryW(current.c_str(), nullptr)) continue;
        const auto error = last_error();
        // Existing already, or made by another process between our look and our call.
        if (const auto attributes = followed_attributes(Path(current));
            attributes && is_directory_attribute(*attributes))
            continue;
        return error;
    }
    return {};
}

std::optional<std::vector<DirEntry>> list_directory(const Path& directory) {
    std::vector<DirEntry> entries;
    const bool listed =
        for_each_entry(extended_text(directory), [&](std::wstring name, DWORD attributes) {
            std::string bytes = utf16_to_utf8_lossy(name);
            Path path = directory / Path(std::move(name));
            // A reparse point (a link or a junction) is asked where it leads.
            const bool listed_directory = is_link_attribute(attributes)
                                              ? platform::is_directory(path)
                                              : is_directory_attribute(attributes);
            entries.push_back(DirEntry{std::move(path), std::move(bytes), listed_directory});
        });
    if (!listed) return std::nullopt;
    return entries;
}

std::optional<std::string> read_text_file(const Path& path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened at all.
    UniqueHandle file(CreateFileW(extended_text(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        content.append(buffer, got);
    }
    if (!is_valid_utf8(content)) return std::nullopt;
    return content;
}

bool write_file(const Path& path, std::string_view content) {
    UniqueHandle file(CreateFileW(extended_text(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    while (!content.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr) || written == 0)
            return false;
        content.remove_prefix(written);
    }
    return true;
}

bool write_file_atomically(const Path& path, std::string_view content) {
    Path temporary = path;
    temporary += L".tmp-" + std::to_wstring(GetCurrentProcessId());
    if (!write_file(temporary, content)) return false;
    if (MoveFileExW(extended_text(temporary).c_str(), extended_text(path).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    (void)DeleteFileW(extended_text(temporary).c_str());
    return false;
}

bool remove_file(const Path& path) {
    // DeleteFileW refuses directories, and removes a link to a file without following it.
    return DeleteFileW(extended_text(path).c_str()) != 0;
}

bool remove_tree(const Path& path) {
    const std::wstring root = extended_text(path);
    const DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !is_directory_attribute(attributes)) return false;
    // A link to a directory stands for the directory: the link goes, never what it leads to.
    if (is_link_attribute(attributes)) return RemoveDirectoryW(root.c_str()) != 0;

    // Each directory is listed once and removed after its entries: one pass, whatever fails.
    struct Pending {
        std::wstring path;
        bool listed = false;
    };
    std::vector<Pending> stack{{root}};
    while (!stack.empty()) {
        if (stack.back().listed) {
            (void)RemoveDirectoryW(stack.back().path.c_str());
            stack.pop_back();
            continue;
        }
        stack.back().listed = true;
        const std::wstring directory = stack.back().path;
        (void)for_each_entry(directory, [&](const std::wstring& name, DWORD entry_attributes) {
            const std::wstring child = directory + L'\\' + name;
            if (!is_directory_attribute(entry_attributes))
                (void)DeleteFileW(child.c_str());
            else if (is_link_attribute(entry_attributes))
                (void)RemoveDirectoryW(child.c_str());
            else
                stack.push_back({child});
        });
    }
    return GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> database_path_text(const Path& path) {
    return utf16_to_utf8_strict(extended_text(path));
}

}  // namespace kiv::platform
