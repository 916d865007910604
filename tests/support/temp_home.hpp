// A fresh kiv home for one test: a new temporary directory named by KIV_HOME for the test's
// lifetime, removed with everything in it afterwards, and helpers that lay out perches in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/filesystem.hpp"

namespace kiv::test {

class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// A new empty directory under the system's temporary directory.
Path make_temp_dir(const std::string& prefix);

class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const Path& home() const { return home_; }
    Path owlery() const { return home_ / "owlery"; }

    // Creates owlery/<id>, with a ready file when asked, and returns its path.
    Path make_perch(const std::string& id, bool ready = false) const;
    // Writes owlery/<id>/info.json with the given pid JSON, state and optional parent pid.
    void write_info(const std::string& id, const std::string& pid_json, const std::string& state,
                    std::optional<std::uint32_t> parent_pid = std::nullopt) const;

  private:
    Path home_;
    ScopedEnv env_;
};

void write_text(const Path& path, const std::string& text);
std::string read_text(const Path& path);

}  // namespace kiv::test
