// A test owl: a perch (ready file and info.json with the given pid, parent pid and state), a
// listener on a free loopback port registered in the registry, and a thread that serves the
// connections in the chosen way. It reads frames as the listen owl does; an empty connection
// (the doctor's probe) or a broken frame is handed back as a frame with no text, and bytes
// after a frame are added to its text, so that a test comparing texts sees them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "owl/frame.hpp"
#include "platform/tcp.hpp"
#include "support/temp_home.hpp"

namespace kiv::test {

using kiv::Frame;

class TestOwl {
  public:
    enum class Serve {
        Read,    // accept and read each connection to its end
        Hold,    // accept and keep the connection open without reading a byte
        Reset,   // accept and reset the connection at once
        Refuse,  // nothing listens: the registered port is closed
    };

    struct Options {
        Serve serve = Serve::Read;
        bool ipv6 = false;
        bool ready = true;
        std::string pid_json;  // info.json's pid; empty: this process's pid
        std::optional<std::uint32_t> parent_pid;
        std::string state = "listener";
        bool write_info = true;
        std::optional<std::int64_t> registry_pid;  // the registry row's pid; default this process
        std::chrono::milliseconds read_delay{0};   // Read: a pause between accepting and reading
    };

    TestOwl(const TempHome& home, std::string id, Options options);
    ~TestOwl();

    /// False when the system could not listen (no IPv6 on this machine, say).
    bool listening() const { return port_ != 0; }
    std::string address() const;
    /// Waits until `count` connections have been served; the frames read so far.
    std::vector<Frame> wait_for_frames(std::size_t count,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::size_t connections() const { return connections_; }

  private:
    void serve();

    std::string id_;
    Options options_;
    platform::Socket listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> connections_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    std::vector<platform::Socket> held_;
    std::thread thread_;
};

/// Adds a row to the owlery's registry.
void register_owl(const Path& owlery, const std::string& id, const std::string& address,
                  std::int64_t pid);

}  // namespace kiv::test
