// Where kiv keeps its state: the kiv home, the owlery of perches and the status directory, and
// the owl id rule that keeps every perch path inside the owlery.
//
// Nothing is cached: each call reads the environment and the disk anew and creates what is
// missing. home_dir, owlery_dir and status_dir throw FatalStop when they cannot find or create
// their directory. An id that breaks the owl id rule names no perch; perch_dir and ready_path
// return nullopt for it and no path is ever built from it. Safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "platform/filesystem.hpp"

namespace kiv {

/// Valid: not empty, not "." or "..", valid UTF-8, holding none of \ / : < > " | ? * and no
/// control character (NUL included), not ending in a dot or a space, and not a Windows device
/// name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, in any case, with or without an extension).
bool is_valid_owl_id(std::string_view id);

Path home_dir();
Path owlery_dir();
Path status_dir();
std::optional<Path> perch_dir(std::string_view id);
std::optional<Path> ready_path(std::string_view id);

/// <owlery>/<id> for a valid id, nothing for an invalid one: the one place where an id becomes
/// a path. Nothing is resolved or created.
std::optional<Path> perch_in(const Path& owlery, std::string_view id);

/// A directory of the owlery, as every walk over the owlery sees it.
struct PerchEntry {
    Path path;
    std::string name_bytes;  // the name's UTF-8 bytes, for byte-order sorting (see DirEntry)
    std::string id;          // the name as text, U+FFFD where it has no Unicode form
    bool addressable;        // the name is a valid id, so `id` names this very directory
};

/// The owlery's directories (links followed) in the order the file system gives them; files
/// and unreadable entries are passed over. Nothing when the owlery cannot be listed.
std::optional<std::vector<PerchEntry>> list_perches(const Path& owlery);

/// The default home when KIV_HOME names none, by the convention of each system. Both are
/// compiled everywhere so that either can be tested; home_dir uses the one of the build's system.
/// They only compute the path; they throw FatalStop when no home can be named.
using EnvReader = std::function<platform::EnvValue(const std::string&)>;
Path default_home_windows(const EnvReader& env);
Path default_home_posix(const EnvReader& env);

}  // namespace kiv
