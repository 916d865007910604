// What tests look at on disk: the names in a directory, a whole tree, and a perch's spool.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/path.hpp"

namespace kiv::test {

/// The names of a directory's entries (empty when it cannot be listed).
std::set<std::string> names_in(const Path& directory);

/// Every path below `root`, relative to it and written with '/'.
std::set<std::string> tree(const Path& root);

/// The perch's spooled messages as "from|body", oldest first; empty without a spool.
std::vector<std::string> spooled(const Path& perch);

}  // namespace kiv::test
