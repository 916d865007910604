// Scratch homes and environment overrides for the tests.
#include "support/temp_home.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/environment.hpp"
#include "platform/filesystem.hpp"
#include "platform/process.hpp"

namespace kiv::test {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    saved_ = platform::env_text(platform::read_env(name_));
    if (value)
        platform::set_env(name_, *value);
    else
        platform::unset_env(name_);
}

ScopedEnv::~ScopedEnv() {
    if (saved_)
        platform::set_env(name_, *saved_);
    else
        platform::unset_env(name_);
}

Path make_temp_dir(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Path dir = std::filesystem::temp_directory_path() /
                         (prefix + "-" + std::to_string(platform::current_pid()) + "-" +
                          std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code error;
        if (std::filesystem::create_directory(dir, error)) return dir;
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempHome::TempHome()
    : home_(make_temp_dir("kiv-home")), env_("KIV_HOME", platform::path_to_text(home_)) {}

// kiv's own bounded removal: the standard one can loop forever on Windows over a name it
// cannot address, and a test may leave exactly such names behind.
TempHome::~TempHome() {
    (void)platform::remove_tree(home_);
}

Path TempHome::make_perch(const std::string& id, bool ready) const {
    const Path perch = owlery() / platform::path_from_utf8(id);
    std::filesystem::create_directories(perch);
    if (ready) write_text(perch / "ready", "");
    return perch;
}

void TempHome::write_info(const std::string& id, const std::string& pid_json,
                          const std::string& state, std::optional<std::uint32_t> parent_pid) const {
    std::string json = R"({"owl_id":")" + id +
                       R"(","started":"2026-01-01T00:00:00Z","mode":"m","pid":)" + pid_json +
                       R"(,"session_id":"s","state":")" + state + "\"";
    if (parent_pid) json += ",\"parent_pid\":" + std::to_string(*parent_pid);
    json += "}";
    write_text(owlery() / platform::path_from_utf8(id) / "info.json", json);
}

void write_text(const Path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) throw std::runtime_error("cannot write " + platform::path_to_text(path));
}

std::string read_text(const Path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace kiv::test
