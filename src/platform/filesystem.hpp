// The file system as kiv uses it: existence, directory creation and listing, whole-file reads
// and writes, deletion, and paths to and from UTF-8 text.
//
// A path "exists" when its metadata can be read with links followed; any failure of that lookup
// means it does not. Every call is safe from any thread and reads the disk anew; none throws.
// On Windows every call takes the extended-length form of the path (\\?\), so that paths of
// any length work and names found on disk (a trailing dot, "CON") are taken literally.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/path.hpp"

namespace kiv::platform {

bool path_exists(const Path& path);
bool is_directory(const Path& path);

/// Creates the directory and every missing parent, never above a drive or share root. A
/// directory that exists already, or that another process creates meanwhile, counts as success.
/// Returns the error otherwise.
std::error_code create_directories(const Path& path);

struct DirEntry {
    Path path;
    // The entry's name as UTF-8 bytes: on POSIX the raw bytes (not always valid UTF-8), on
    // Windows the UTF-16 name converted with U+FFFD for unpaired surrogates.
    std::string name_bytes;
    // A directory, links followed, as is_directory would answer; taken from the listing itself
    // where the system says (most entries), so a walk over thousands costs no stat per entry.
    bool is_directory = false;
};

/// The entries in the order the file system returns them; an entry that cannot be read is
/// skipped. nullopt when the directory cannot be opened for listing.
std::optional<std::vector<DirEntry>> list_directory(const Path& directory);

/// The whole file, when it is a regular file (links followed), can be read and is valid UTF-8.
/// A FIFO or device in its place is refused without blocking.
std::optional<std::string> read_text_file(const Path& path);

/// Creates the file or cuts it to length 0, then writes the content. Never creates a directory.
bool write_file(const Path& path, std::string_view content);

/// Writes the content to a new file beside `path` and renames it over `path`, so that a reader
/// sees the old file or the new one, never half of one.
bool write_file_atomically(const Path& path, std::string_view content);

/// Deletes a file or a link (never a directory, not even an empty one). False when nothing was
/// deleted.
bool remove_file(const Path& path);

/// Deletes a directory and everything in it in one bounded walk: each directory is listed once,
/// whatever cannot be removed stays, and the walk never loops. Links inside are removed, not
/// followed; a link to a directory given as `path` is removed itself. Anything that is not a
/// directory is left alone. True when the path is gone afterwards.
bool remove_tree(const Path& path);

/// The path as the UTF-8 text a database library opens: on Windows its extended-length form.
/// nullopt when part of it has no Unicode form.
std::optional<std::string> database_path_text(const Path& path);

/// The path as UTF-8 text, with U+FFFD for whatever has no Unicode form.
std::string path_to_text(const Path& path);

/// The path as UTF-8 text, or nullopt when part of it has no Unicode form.
std::optional<std::string> path_to_utf8(const Path& path);

/// A path from UTF-8 text (the text must be valid UTF-8).
Path path_from_utf8(const std::string& text);

/// The last component's name as UTF-8 bytes, as in DirEntry::name_bytes.
std::string name_bytes(const Path& path);

}  // namespace kiv::platform
