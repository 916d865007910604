// Scratch homes and owleries for the benchmarks.
#include "scratch_home.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "common/spool.hpp"

namespace kiv::bench {
namespace {

// Opens in binary so the text is written byte for byte. The stream state is checked after the
// write, so a failed open or a failed write both throw. An empty text still creates an empty file,
// which is how the ready marker is made.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Runs one or more statements. On failure SQLite's message, or "unknown error" when it gave none,
// is copied and freed before the throw.
void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error("bench spool: " + text);
    }
}

void write_spool(const fs::path& perch, int messages) {
    sqlite3* db = nullptr;
    if (sqlite3_open((perch / "spool.db").c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open bench spool");
    // WAL with synchronous off, and one transaction around the table creation and every insert,
    // keep the filling of many perches quick. The rows only have to exist, not survive a crash.
    exec(db, "PRAGMA journal_mode='WAL'; PRAGMA synchronous=OFF; BEGIN");
    exec(db, std::string(SPOOL_CREATE_SQL));
    for (int i = 0; i < messages; ++i)
        exec(db, "INSERT INTO messages (from_id, body, created_at, ttl_seconds, deferred) VALUES "
                 "('sender', 'a message of ordinary length for an owl', 1765800000, 0, 0)");
    exec(db, "COMMIT");
    sqlite3_close(db);
}

}  // namespace

// The pid in the name keeps two benchmark processes apart. Removing first clears anything left by
// an earlier process that had the same pid.
ScratchHome::ScratchHome(const std::string& tag)
    : home_(fs::temp_directory_path() /
            ("kiv-bench-" + tag + "-" + std::to_string(::getpid()))) {
    fs::remove_all(home_);
    fs::create_directories(home_ / "owlery");
}

void ScratchHome::use() const {
    ::setenv("KIV_HOME", home_.c_str(), 1);
}

// Errors from removal are swallowed through the error_code overload, so the destructor never
// throws.
ScratchHome::~ScratchHome() {
    ::unsetenv("KIV_HOME");
    std::error_code ignored;
    fs::remove_all(home_, ignored);
}

std::string live_info_text(const std::string& id) {
    return R"({"owl_id":")" + id + R"(","started":"2026-12-15T11:30:00Z","mode":"listen","pid":)" +
           std::to_string(::getpid()) +
           R"(,"session_id":"0f0e0d0c-0b0a-0908-0706-050403020100","state":"live"})";
}

void make_live_perch(const fs::path& owlery, const std::string& id) {
    const fs::path perch = owlery / id;
    fs::create_directories(perch);
    write_text(perch / "ready", "");
    write_text(perch / "info.json", live_info_text(id));
}

void fill_owlery(const fs::path& owlery, int count, int messages) {
    for (int i = 0; i < count; ++i) {
        char name[16];
        // Five zero-padded digits give names that sort in creation order; for example i = 42 gives
        // "owl-00042". The 16-byte buffer still holds the name for the largest int.
        std::snprintf(name, sizeof name, "owl-%05d", i);
        make_live_perch(owlery, name);
        if (messages > 0) write_spool(owlery / name, messages);
    }
}

void remove_spools(const fs::path& owlery) {
    // fs::remove returns false, not an error, when a file is absent, so perches without a spool
    // are left as they are.
    for (const auto& perch : fs::directory_iterator(owlery))
        for (const char* name : {"spool.db", "spool.db-wal", "spool.db-shm"})
            fs::remove(perch.path() / name);
}

}  // namespace kiv::bench
