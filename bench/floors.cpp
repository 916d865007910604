// The floors, in plain POSIX, SQLite and nlohmann calls.
#include "floors.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <nlohmann/json.hpp>

#include "common/registry.hpp"
#include "common/spool.hpp"
#include "common/store.hpp"
#include "owl/frame.hpp"

namespace kiv::bench {
namespace {

using Json = nlohmann::json;

// Collects the top-level members of one JSON object into a FloorInfo while the library's SAX
// parser checks the grammar. depth_ counts open objects and arrays, so the outer object's members
// sit at depth 1 and every nested value is passed over. Each event returns true except a parse
// error.
class InfoSax final : public nlohmann::json_sax<Json> {
  public:
    explicit InfoSax(FloorInfo& info) : info_(info) {}
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    // Only non-negative integers arrive here, so a negative pid leaves 0. A repeated key
    // overwrites: "pid":1 then "pid":2 leaves 2. has_parent_pid records that the key appeared,
    // even when its value is 0.
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == 1 && key_ == "pid") info_.pid = value;
        if (depth_ == 1 && key_ == "parent_pid") {
            info_.parent_pid = value;
            info_.has_parent_pid = true;
        }
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t& value) override {
        if (depth_ != 1) return true;
        if (key_ == "owl_id") info_.owl_id = std::move(value);
        else if (key_ == "started") info_.started = std::move(value);
        else if (key_ == "mode") info_.mode = std::move(value);
        else if (key_ == "session_id") info_.session_id = std::move(value);
        else if (key_ == "state") info_.state = std::move(value);
        return true;
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++depth_, true; }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return ++depth_, true; }
    bool end_array() override { return --depth_, true; }
    // key_ changes only at depth 1, so after a nested value closes, the next top-level value is
    // still matched to its own key.
    bool key(string_t& value) override {
        if (depth_ == 1) key_ = std::move(value);
        return true;
    }
    // False makes sax_parse stop and return false; fields already filled stay in info.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    FloorInfo& info_;
    int depth_ = 0;
    std::string key_;
};

// True only when read reaches end of file. An empty file gives true with empty text; a read error
// gives false, with whatever was appended so far.
bool read_whole(const fs::path& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text.clear();
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return got == 0;
}

bool stat_ok(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Zero and values above the largest positive 32-bit number are refused before the cast to pid_t.
// ESRCH means no such process; any other pidfd_open error counts as alive.
bool pid_alive(std::uint64_t pid) {
    if (pid == 0 || pid > 0x7fffffff) return false;
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return true;
    }
    return errno != ESRCH;
}

// Results are ignored, so directories that already exist are fine; home's parent must already
// exist.
void ensure_home(const fs::path& home) {
    ::mkdir(home.c_str(), 0777);
    ::mkdir((home / "owlery").c_str(), 0777);
}

struct Db {
    sqlite3* db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
};

// Returns false at the first failing step; the caller's Db destructor closes whatever handle was
// opened.
bool open_store(Db& store, const fs::path& path, std::string_view create_sql) {
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &store.db, flags, nullptr) != SQLITE_OK) return false;
    sqlite3_extended_result_codes(store.db, 1);
    sqlite3_busy_timeout(store.db, STORE_BUSY_TIMEOUT_MS);
    if (sqlite3_exec(store.db, "PRAGMA journal_mode='WAL';PRAGMA busy_timeout=5000", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
        return false;
    // The same checkpoint rule as kiv's stores: the connection must do the same work.
    if (use_store_checkpoints(store.db) != SQLITE_OK) return false;
    // Copied to a std::string because a string_view need not end in a null character.
    return sqlite3_exec(store.db, std::string(create_sql).c_str(), nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}

bool open_spool(Db& store, const fs::path& perch) {
    if (!open_store(store, perch / "spool.db", SPOOL_CREATE_SQL)) return false;
    // Adds the columns to a spool that lacks them. Where a column exists the ALTER fails and its
    // result is ignored, so every open can run both.
    sqlite3_exec(store.db, "ALTER TABLE messages ADD COLUMN delivered INTEGER NOT NULL DEFAULT 0",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(store.db, "ALTER TABLE messages ADD COLUMN deferred INTEGER NOT NULL DEFAULT 0",
                 nullptr, nullptr, nullptr);
    return true;
}

// One statement, prepared, bound (?1 text or integer) and stepped once.
struct Stmt {
    sqlite3_stmt* stmt = nullptr;
    ~Stmt() { sqlite3_finalize(stmt); }
};

// Returns the first column of the first row, or -1 when prepare or step fails or no row comes
// back. A count is never negative, so -1 is unambiguous.
std::int64_t query_int(sqlite3* db, const char* sql, std::int64_t bound, bool bind) {
    Stmt s;
    if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK) return -1;
    if (bind) sqlite3_bind_int64(s.stmt, 1, bound);
    if (sqlite3_step(s.stmt) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(s.stmt, 0);
}

// Undelivered messages with no expiry (ttl_seconds of 0 or below) or not yet expired at ?1:
// created_at 100 with ttl 60 counts at 150 (160 >= 150) but not at 170.
constexpr const char* kCountSql =
    "SELECT COUNT(*) FROM messages WHERE delivered = 0 AND (ttl_seconds <= 0 OR created_at + "
    "ttl_seconds >= ?1)";

// Opens the registry on every call, creating it if absent; an empty string stands for any failure
// or a missing row.
std::string registry_address(const fs::path& home, const std::string& id) {
    Db registry;
    if (!open_store(registry, home / "owlery" / ".registry", REGISTRY_CREATE_SQL)) return {};
    Stmt s;
    if (sqlite3_prepare_v2(registry.db, "SELECT address FROM agents WHERE id = ?1", -1, &s.stmt,
                           nullptr) != SQLITE_OK)
        return {};
    sqlite3_bind_text(s.stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s.stmt) != SQLITE_ROW) return {};
    // The std::string is built before s is finalized, which ends the column text's lifetime.
    return reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0));
}

void touch(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
}

// Loops over partial writes: if write takes 6 of 10 bytes, it goes round again with the last 4. An
// error or a zero-byte write gives false.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t wrote = ::write(fd, data.data(), data.size());
        if (wrote <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool connect_and_write(const std::string& address, std::string_view frame) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
    if (::inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr) != 1) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    // A pending connect gets up to 1000 ms to become writable, then SO_ERROR says whether it
    // succeeded.
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        ok = ::poll(&p, 1, 1000) == 1 &&
             ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    // Clearing the flags makes the socket blocking again, so write_all waits for buffer space
    // rather than failing on EAGAIN.
    ok = ok && ::fcntl(fd, F_SETFL, 0) == 0 && write_all(fd, frame);
    ::close(fd);
    return ok;
}

// Names come in readdir order. Only entries reported as DT_DIR are kept, so symbolic links and
// DT_UNKNOWN entries are left out; a missing directory gives an empty list.
std::vector<std::string> directory_names(const fs::path& dir) {
    std::vector<std::string> names;
    DIR* stream = ::opendir(dir.c_str());
    if (!stream) return names;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || entry->d_type != DT_DIR) continue;
        names.emplace_back(name);
    }
    ::closedir(stream);
    return names;
}

}  // namespace

bool floor_parse_info(std::string_view text, FloorInfo& info) {
    InfoSax sax(info);
    return Json::sax_parse(text, &sax, nlohmann::detail::input_format_t::json, true);
}

bool floor_send_spool(const fs::path& home, const std::string& target, const std::string& from,
                      const std::string& body) {
    ensure_home(home);
    const fs::path perch = home / "owlery" / target;
    // Spooling applies only to an existing perch with no ready file and, on the next line, no
    // registered address.
    if (stat_ok(perch / "ready") || !stat_ok(perch)) return false;
    if (!registry_address(home, target).empty()) return false;
    Db spool;
    if (!open_spool(spool, perch)) return false;
    Stmt insert;
    if (sqlite3_prepare_v2(spool.db,
                           "INSERT INTO messages (from_id, body, created_at, ttl_seconds, "
                           "deferred) VALUES (?1, ?2, ?3, ?4, 0)",
                           -1, &insert.stmt, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(insert.stmt, 1, from.data(), static_cast<int>(from.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.stmt, 2, body.data(), static_cast<int>(body.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert.stmt, 3, std::time(nullptr));
    // A ttl of 0 means the message never expires under kCountSql.
    sqlite3_bind_int64(insert.stmt, 4, 0);
    if (sqlite3_step(insert.stmt) != SQLITE_DONE) return false;
    touch(perch / ".has-messages");
    return true;
}

bool floor_send_tcp(const fs::path& home, const std::string& target, const std::string& from,
                    const std::string& body) {
    ensure_home(home);
    const fs::path perch = home / "owlery" / target;
    if (!stat_ok(perch / "ready")) return false;
    std::string text;
    FloorInfo info;
    if (!read_whole(perch / "info.json", text) || !floor_parse_info(text, info) ||
        !pid_alive(info.pid))
        return false;
    const std::string address = registry_address(home, target);
    std::string frame = "    ";
    frame += REPLY_PREFIX;
    frame += from + "\n" + body + "\n";
    // The length excludes the 4-byte header and is written highest byte first: 300 bytes after the
    // header become 0, 0, 1, 44.
    const auto size = static_cast<std::uint32_t>(frame.size() - 4);
    for (std::size_t i = 0; i < 4; ++i)
        frame[i] = static_cast<char>(size >> (24 - 8 * i));
    return connect_and_write(address, frame);
}

std::vector<FloorEntry> floor_list(const fs::path& home) {
    ensure_home(home);
    const fs::path owlery = home / "owlery";
    auto names = directory_names(owlery);
    // Sorted so the output order does not depend on readdir; now below is one instant for every
    // perch's count.
    std::sort(names.begin(), names.end());
    std::vector<FloorEntry> entries;
    const std::int64_t now = std::time(nullptr);
    std::string text;
    for (auto& name : names) {
        const fs::path perch = owlery / name;
        FloorInfo info;
        const bool has_info = read_whole(perch / "info.json", text) && floor_parse_info(text, info);
        // A ready perch without readable info counts as online; with info, its pid must also be
        // live.
        const bool online = stat_ok(perch / "ready") && (!has_info || pid_alive(info.pid));
        if (!online && !has_info) continue;
        Db spool;
        std::int64_t pending = 0;
        // open_spool creates spool.db where it is absent, so the first list of a new owlery also
        // creates every spool. A failed open or count leaves pending at 0.
        if (open_spool(spool, perch))
            pending = std::max<std::int64_t>(query_int(spool.db, kCountSql, now, true), 0);
        entries.push_back({std::move(name), std::move(info.state), pending, online});
    }
    return entries;
}

// The reads are done for their cost and their results dropped. checks starts at 2 and gains four
// increments, so the result is always 6.
std::size_t floor_doctor(const fs::path& home) {
    ensure_home(home);
    std::size_t checks = 2;
    for (const char* name : {"owlery", "psyches/tracked", "pulses", "status", "logs_latest"})
        (void)stat_ok(home / name);
    (void)std::getenv("OWL");
    (void)std::getenv("LIVE");
    const fs::path owlery = home / "owlery";
    const auto names = directory_names(owlery);
    std::string text;
    for (const auto& name : names) {
        const fs::path perch = owlery / name;
        if (!stat_ok(perch / "ready")) continue;
        FloorInfo info;
        // The parent pid is probed only when the owl's own pid is dead and parent_pid was present.
        if (read_whole(perch / "info.json", text) && floor_parse_info(text, info) &&
            !pid_alive(info.pid) && info.has_parent_pid)
            (void)pid_alive(info.parent_pid);
    }
    ++checks;  // the perches' summary
    (void)stat_ok(owlery / ".registry");
    ++checks;
    ::mkdir((home / "status").c_str(), 0777);
    for (const auto& name : directory_names(home / "status")) (void)name;
    ++checks;
    // Opens every subdirectory's spool, creating it where absent, then counts its rows and sums
    // its body lengths.
    for (const auto& name : directory_names(owlery)) {
        Db spool;
        if (!open_spool(spool, owlery / name)) continue;
        (void)query_int(spool.db, "SELECT COUNT(*) FROM messages", 0, false);
        (void)query_int(spool.db, "SELECT COALESCE(SUM(LENGTH(body)), 0) FROM messages", 0, false);
    }
    return ++checks;
}

bool maildir_deliver(const fs::path& perch, std::string_view from, std::string_view body) {
    // Names stay distinct for calls in one second from one process, on any thread: time 1000, pid
    // 42 and the seventh call give "1000.42_7.kiv". O_EXCL refuses an existing name. tmp and new
    // must already exist.
    static std::atomic<std::uint64_t> sequence{0};
    const std::string name = std::to_string(std::time(nullptr)) + "." + std::to_string(::getpid()) +
                             "_" + std::to_string(++sequence) + ".kiv";
    const fs::path tmp = perch / "tmp" / name;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::string message = "From: ";
    message += from;
    message += "\n\n";
    message += body;
    message += '\n';
    // The data is synced before the rename, so a name in new never refers to unsynced content.
    const bool written = write_all(fd, message) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(tmp.c_str(), (perch / "new" / name).c_str()) != 0) return false;
    const int dir = ::open((perch / "new").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // Syncing new makes the rename durable.
    const bool synced = ::fsync(dir) == 0;
    ::close(dir);
    return synced;
}

}  // namespace kiv::bench
