// StoreError: why a store operation failed, as a kind and a message. Store operations return it
// through std::expected; "no row" is a kind of its own, never a default value.
#pragma once

#include <ostream>
#include <string>

namespace kiv {

struct StoreError {
    enum class Kind {
        Sqlite,          // SQLite failed; sqlite_code holds its extended result code
        NoRow,           // a single-row query matched nothing
        UnexpectedRow,   // a statement that should change rows returned one
        ColumnType,      // a column held another type than the reader asked for
        OutOfRange,      // an integer outside the range of the requested type
        InvalidUtf8,     // text, read or to be written, that is not valid UTF-8
        ParameterCount,  // the statement's parameters and the values given differ in number
        InvalidPath,     // a database path that is not Unicode, holds NUL, or names no perch
        FileSystem,      // the perch directory could not be created
        NoPerch,         // the perch directory does not exist, and was not to be created
    };
    Kind kind = Kind::Sqlite;
    std::string message;
    int sqlite_code = 0;
};

inline std::ostream& operator<<(std::ostream& out, const StoreError& error) {
    return out << error.message;
}

}  // namespace kiv
