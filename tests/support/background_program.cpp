// What background programs share across systems: reading their output, waiting for files.
#include "support/background_program.hpp"

#include <functional>
#include <thread>

#include "platform/filesystem.hpp"
#include "support/temp_home.hpp"

namespace kiv::test {
namespace {

// Tests the condition before reading the clock, so a condition that already holds returns true
// even with a zero limit. After that it polls every 20 ms and gives up once the deadline has
// passed.
bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

std::string BackgroundProgram::out() const {
    return read_text(out_path_);
}

std::string BackgroundProgram::err() const {
    return read_text(err_path_);
}

// Rereads the whole output file on every poll, so text written in pieces is found once all of it
// is there.
bool BackgroundProgram::wait_for_out(const std::string& text, std::chrono::milliseconds limit) {
    return wait_until([&] { return out().find(text) != std::string::npos; }, limit);
}

bool BackgroundProgram::wait_for_err(const std::string& text, std::chrono::milliseconds limit) {
    return wait_until([&] { return err().find(text) != std::string::npos; }, limit);
}

// With exists false, this waits for the path to be removed instead of created.
bool wait_for_path(const Path& path, bool exists, std::chrono::milliseconds limit) {
    return wait_until([&] { return platform::path_exists(path) == exists; }, limit);
}

}  // namespace kiv::test
