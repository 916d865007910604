// The liveness probe of a perch.
#include "common/liveness.hpp"

#include "common/info.hpp"
#include "common/owlery.hpp"
#include "platform/process.hpp"

namespace kiv {

bool perch_dir_is_live(const Path& perch) {
    if (!platform::path_exists(perch / "ready")) return false;
    const auto pid = info_pid(perch);
    if (!pid) return true;
    if (platform::pid_alive(*pid)) return true;
    const auto parent = info_parent_pid(perch);
    return parent && platform::pid_alive(*parent);
}

bool perch_is_live(std::string_view id) {
    const auto perch = perch_dir(id);
    return perch && perch_dir_is_live(*perch);
}

}  // namespace kiv
