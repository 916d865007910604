// The floors: each operation's irreducible work (the same system calls and SQLite statements)
// written straight against POSIX, SQLite's C API and the JSON library, with none of kiv's layers.
// An operation's time over its floor's is what those layers cost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::bench {

namespace fs = std::filesystem;

/// The fields of info.json that a reader keeps (the strict grammar checked by the library's SAX
/// parser, the values at the top level taken as they come).
struct FloorInfo {
    std::string owl_id, started, mode, session_id, state;
    std::uint64_t pid = 0, parent_pid = 0;
    bool has_parent_pid = false;
};
bool floor_parse_info(std::string_view text, FloorInfo& info);

/// Send to a perch whose owl is not live: the ready probe, the registry lookup that finds no
/// address, the spool's open, migration and insert, and the marker. False on any failure.
bool floor_send_spool(const fs::path& home, const std::string& target, const std::string& from,
                      const std::string& body);

/// Send to a live owl: the ready probe, info.json and the pid probe, the registry lookup, the
/// loopback connection and the frame.
bool floor_send_tcp(const fs::path& home, const std::string& target, const std::string& from,
                    const std::string& body);

/// The list of every perch with its pending count: the entries' ids, states and counts.
struct FloorEntry {
    std::string id, state;
    std::int64_t pending = 0;
    bool online = false;
};
std::vector<FloorEntry> floor_list(const fs::path& home);

/// The doctor's reads without fixing: layout, environment, each perch's liveness, the registry,
/// the wrapper pid files and every spool's size. The number of checks that would be reported.
std::size_t floor_doctor(const fs::path& home);

/// A Maildir-style durable delivery into <perch>/new: a file written in <perch>/tmp, synced,
/// renamed, and the directory synced.
bool maildir_deliver(const fs::path& perch, std::string_view from, std::string_view body);

}  // namespace kiv::bench
