// The test owl.
#include "support/test_owl.hpp"

#include <stdexcept>

#include "common/registry.hpp"
#include "platform/process.hpp"
#include "support/loopback.hpp"

namespace kiv::test {

void register_owl(const Path& owlery, const std::string& id, const std::string& address,
                  std::int64_t pid) {
    std::filesystem::create_directories(owlery);
    auto connection = registry_open(owlery);
    if (!connection)
        throw std::runtime_error("cannot open the registry: " + connection.error().message);
    auto inserted = execute(
        *connection,
        "INSERT OR REPLACE INTO agents (id, address, pid, started) VALUES (?1, ?2, ?3, 'test')",
        {id, address, pid});
    if (!inserted) throw std::runtime_error("cannot register: " + inserted.error().message);
}

TestOwl::TestOwl(const TempHome& home, std::string id, Options options)
    : id_(std::move(id)), options_(std::move(options)) {
    home.make_perch(id_, options_.ready);
    const std::string own_pid = std::to_string(platform::current_pid());
    if (options_.write_info)
        home.write_info(id_, options_.pid_json.empty() ? own_pid : options_.pid_json,
                        options_.state, options_.parent_pid);
    auto listener = listen_loopback(options_.ipv6, 16);
    if (!listener.socket.valid()) return;
    listener_ = std::move(listener.socket);
    port_ = listener.address.port;
    // A closed port: the listener goes away, its port number stays in the registry.
    if (options_.serve == Serve::Refuse) listener_.close();
    register_owl(home.owlery(), id_, address(),
                 options_.registry_pid.value_or(platform::current_pid()));
    if (options_.serve != Serve::Refuse) thread_ = std::thread([this] { serve(); });
}

TestOwl::~TestOwl() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string TestOwl::address() const {
    return (options_.ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

void TestOwl::serve() {
    while (!stop_) {
        auto connection = platform::tcp_accept(listener_, std::chrono::milliseconds(50));
        if (!connection) continue;
        if (options_.serve == Serve::Read) {
            std::this_thread::sleep_for(options_.read_delay);
            Frame frame = read_frame(*connection, UINT32_MAX).value_or(Frame{});
            frame.text += read_to_end(*connection);
            std::lock_guard lock(mutex_);
            frames_.push_back(std::move(frame));
        } else if (options_.serve == Serve::Hold) {
            std::lock_guard lock(mutex_);
            held_.push_back(std::move(*connection));
        } else {
            connection->reset();
        }
        ++connections_;
        changed_.notify_all();
    }
}

std::vector<Frame> TestOwl::wait_for_frames(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return connections_ >= count; });
    return frames_;
}

}  // namespace kiv::test
