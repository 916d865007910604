// Whether an owl is running, worked out on demand from its perch's ready file and recorded pids.
//
// perch_is_live: the ready file exists, and either no numeric pid is recorded (the ready file
// alone counts), or the pid is alive, or, only when it is not, a recorded parent pid is alive.
// Resolving the owlery may create the home and owlery and may throw FatalStop. An invalid id is
// never live. No state is kept; each answer is a snapshot.
#pragma once

#include <optional>
#include <string_view>

#include "common/info.hpp"
#include "platform/path.hpp"

namespace kiv {

/// The online rule for a perch directory: the same steps as perch_is_live, on a given path.
bool perch_dir_is_live(const Path& perch);

/// The same answer for a perch whose info.json the caller has already read (`info`: the record,
/// or nothing when there is none), so that a walk over the owlery reads each file once.
bool perch_dir_is_live(const Path& perch, const std::optional<InfoJson>& info);

bool perch_is_live(std::string_view id);

}  // namespace kiv
