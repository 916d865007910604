// The reference owl.
#include "owl/listen.hpp"

#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "common/clock.hpp"
#include "common/info.hpp"
#include "common/owlery.hpp"
#include "common/registry.hpp"
#include "common/spool.hpp"
#include "owl/frame.hpp"
#include "platform/process.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

std::string session_id() {
    std::random_device random;
    static const char* hex = "0123456789abcdef";
    std::string text = "listen-";
    for (int i = 0; i < 16; ++i) text += hex[random() % 16];
    return text;
}

// The perch's record, as a reader of info.json expects it.
std::string info_record(std::string_view id, std::string_view started) {
    nlohmann::ordered_json record = {{"owl_id", id},
                                     {"started", started},
                                     {"mode", "listen"},
                                     {"pid", platform::current_pid()},
                                     {"session_id", session_id()},
                                     {"state", "listener"}};
    if (const platform::Pid parent = platform::parent_pid()) record["parent_pid"] = parent;
    return record.dump();
}

// Hands messages to the sink one at a time, whichever thread heard them.
class Herald {
  public:
    explicit Herald(ListenSink& sink) : sink_(sink) {}
    void message(HeardMessage message) {
        std::lock_guard lock(mutex_);
        sink_.message(message);
    }
    void warning(std::string_view text) {
        std::lock_guard lock(mutex_);
        sink_.warning(text);
    }

  private:
    std::mutex mutex_;
    ListenSink& sink_;
};

void serve_connection(platform::Socket connection, Herald& herald) {
    auto frame = read_frame(connection);
    if (frame) {
        std::string body = std::move(frame->body);
        if (body.ends_with('\n')) body.pop_back();
        herald.message({"tcp", std::move(frame->sender), std::move(body), {}, {}});
        return;
    }
    switch (frame.error()) {
        case FrameError::Empty:
            return;  // the doctor's probe: nothing to say
        case FrameError::TooLong:
            herald.warning("dropped a frame over 16 MiB");
            return;
        case FrameError::CutShort:
            herald.warning("dropped a frame that was cut short");
            return;
        case FrameError::Broken:
            herald.warning("dropped a frame: the connection failed");
            return;
    }
}

void drain(std::string_view id, const Path& owlery, Herald& herald) {
    auto messages = spool_drain(id, owlery);
    if (!messages) {
        herald.warning("could not drain the spool: " + messages.error().message);
        return;
    }
    for (auto& message : *messages)
        herald.message({"spool", std::move(message.from), std::move(message.body), message.id,
                        message.created_at});
}

}  // namespace

std::string to_json(const HeardMessage& message) {
    nlohmann::ordered_json line = {{"via", message.via}};
    if (message.spool_id) line["id"] = *message.spool_id;
    line["from"] = message.from;
    line["body"] = message.body;
    if (message.created_at) line["created_at"] = *message.created_at;
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<void, std::string> listen_owl(std::string_view id, ListenSink& sink,
                                            const std::atomic<bool>& stop) {
    const Path owlery = owlery_dir();
    const auto perch_path = perch_in(owlery, id);
    if (!perch_path) return std::unexpected("'" + std::string(id) + "' is not a valid owl id");
    const Path& perch = *perch_path;
    const platform::Pid self = platform::current_pid();
    // Only a live pid holds the perch: a ready file left by an owl that died does not, nor does
    // a parent that outlived it (a shell that ran an earlier kiv listen, say).
    if (platform::path_exists(perch / "ready")) {
        if (const auto pid = info_pid(perch); pid && *pid != self && platform::pid_alive(*pid))
            return std::unexpected("owl " + std::string(id) + " is already live (pid " +
                                   std::to_string(*pid) + "); stop it first with: kiv stop " +
                                   std::string(id));
    }
    if (const auto error = platform::create_directories(perch))
        return std::unexpected("cannot create the perch: " + error.message());
    const std::string started = utc_timestamp();
    if (!platform::write_file_atomically(perch / "info.json", info_record(id, started)))
        return std::unexpected("cannot write " + platform::path_to_text(perch / "info.json"));

    auto listener = platform::tcp_listen(*platform::parse_socket_address("127.0.0.1:0"),
                                         LISTEN_MAX_CONNECTIONS);
    if (!listener)
        return std::unexpected("cannot listen on 127.0.0.1: " + listener.error().message());
    const std::string address = platform::to_string(listener->address);
    if (auto registered = registry_register(id, address, self, started, owlery); !registered)
        return std::unexpected("cannot register in the registry: " + registered.error().message);
    // Ready last: a sender that sees it finds the registry entry too.
    if (!platform::write_file(perch / "ready", ""))
        return std::unexpected("cannot write " + platform::path_to_text(perch / "ready"));
    sink.started(id, listener->address);

    Herald herald(sink);
    const Path marker = perch / ".has-messages";
    const auto take_spool = [&] {
        // The marker goes before the drain: one written by an append during the drain stays
        // and brings that message in on the next round.
        (void)platform::remove_file(marker);
        drain(id, owlery, herald);
    };
    take_spool();

    // One thread per connection, so that a slow sender holds up no other.
    struct Serving {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Serving> serving;
    while (!stop) {
        if (platform::path_exists(marker)) take_spool();
        // Threads that are done are joined; at the cap, new connections wait in the backlog.
        serving.remove_if([](Serving& entry) {
            if (!entry.done) return false;
            entry.thread.join();
            return true;
        });
        if (serving.size() >= LISTEN_MAX_CONNECTIONS) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        auto connection = platform::tcp_accept(listener->socket, 200ms);
        if (!connection) continue;
        auto& entry = serving.emplace_back();
        entry.thread = std::thread([&herald, &entry, socket = std::move(*connection)]() mutable {
            serve_connection(std::move(socket), herald);
            entry.done = true;
        });
    }
    for (auto& entry : serving) entry.thread.join();
    (void)platform::remove_file(perch / "ready");
    (void)registry_remove(id, self, owlery);
    return {};
}

}  // namespace kiv
