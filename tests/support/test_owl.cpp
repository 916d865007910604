// The test owl.
#include "support/test_owl.hpp"

#include <stdexcept>

#include "common/registry.hpp"
#include "platform/process.hpp"

namespace kiv::test {

Frame parse_frame(const std::string& bytes) {
    Frame frame;
    if (bytes.size() < 4) {
        frame.text = bytes;
        return frame;
    }
    for (int i = 0; i < 4; ++i)
        frame.length =
            (frame.length << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    frame.text = bytes.substr(4);
    frame.body = frame.text;
    const std::string prefix = "__REPLY_TO__:";
    if (frame.text.starts_with(prefix)) {
        const auto end = frame.text.find('\n');
        frame.sender = frame.text.substr(prefix.size(), end - prefix.size());
        frame.body = end == std::string::npos ? "" : frame.text.substr(end + 1);
    }
    return frame;
}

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
    listener_ = listen_loopback(options_.ipv6, 16, port_);
    if (!listener_.valid()) {
        port_ = 0;
        return;
    }
    // A closed port: the listener goes away, its port number stays in the registry.
    if (options_.serve == Serve::Refuse) listener_ = OwnedSocket();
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
        auto connection = accept_within(listener_, std::chrono::milliseconds(50));
        if (!connection) continue;
        if (options_.serve == Serve::Read) {
            std::this_thread::sleep_for(options_.read_delay);
            Frame frame = parse_frame(read_to_end(*connection));
            std::lock_guard lock(mutex_);
            frames_.push_back(std::move(frame));
        } else if (options_.serve == Serve::Hold) {
            std::lock_guard lock(mutex_);
            held_.push_back(std::move(*connection));
        } else {
            reset(std::move(*connection));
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
