// What tests look at on disk.
#include "support/inspect.hpp"

#include <filesystem>

#include "common/store.hpp"
#include "platform/filesystem.hpp"

namespace kiv::test {

// Names are taken as raw bytes. A directory that cannot be listed gives an empty set, just like an
// empty one.
std::set<std::string> names_in(const Path& directory) {
    std::set<std::string> names;
    for (const auto& entry :
         platform::list_directory(directory).value_or(std::vector<platform::DirEntry>{}))
        names.insert(entry.name_bytes);
    return names;
}

std::set<std::string> tree(const Path& root) {
    std::set<std::string> paths;
    std::error_code error;
    // An iteration error ends the walk quietly and returns the paths gathered so far.
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error))
        paths.insert(it->path().lexically_relative(root).generic_string());
    return paths;
}

std::vector<std::string> spooled(const Path& perch) {
    std::vector<std::string> rows;
    // A missing spool.db, a failed open or a failed prepare all give an empty list.
    if (!platform::path_exists(perch / "spool.db")) return rows;
    auto connection = open_connection(perch / "spool.db");
    if (!connection) return rows;
    auto statement =
        prepare(*connection, "SELECT from_id || '|' || body FROM messages ORDER BY id");
    // The loop stops at the end of the rows or on the first step error. A column that cannot be
    // read as text is recorded as "?".
    while (statement && step(*connection, *statement).value_or(false))
        rows.push_back(column_text(*statement, 0).value_or("?"));
    return rows;
}

}  // namespace kiv::test
