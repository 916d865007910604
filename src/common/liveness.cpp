// The liveness probe of a perch.
#include "common/liveness.hpp"

#include "common/info.hpp"
#include "common/owlery.hpp"
#include "platform/process.hpp"

namespace kiv {

namespace {

// The rule once the ready file is known to exist.
bool record_says_live(const std::optional<InfoJson>& info) {
    if (!info || info->pid.kind != PidValue::Kind::Number) return true;
    if (platform::pid_alive(info->pid.number)) return true;
    return info->parent_pid && platform::pid_alive(*info->parent_pid);
}

}  // namespace

bool perch_dir_is_live(const Path& perch, const std::optional<InfoJson>& info) {
    return platform::path_exists(perch / "ready") && record_says_live(info);
}

bool perch_dir_is_live(const Path& perch) {
    return platform::path_exists(perch / "ready") && record_says_live(read_info(perch));
}

bool perch_is_live(std::string_view id) {
    const auto perch = perch_dir(id);
    return perch && perch_dir_is_live(*perch);
}

}  // namespace kiv
