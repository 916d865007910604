// send_result on both roads beside their floors, and the spool road beside a Maildir delivery.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <benchmark/benchmark.h>
#include <thread>

#include "common/registry.hpp"
#include "floors.hpp"
#include "owl/send.hpp"
#include "paired.hpp"
#include "scratch_home.hpp"

namespace {

using namespace kiv;
using bench::ScratchHome;

// One body is used by the timed send and by its floor and Maildir comparisons, so all of them
// write the same bytes.
const std::string kBody = "a message of ordinary length for an owl, with a little more text";

// A home with a perch whose owl is not live ("spooled") and a Maildir beside it.
struct SpoolHome {
    ScratchHome home{"send"};
    // The "spooled" perch gets neither ready nor info.json, so its owl is not live and the message
    // has to be queued. The Maildir needs tmp and new for a delivery.
    SpoolHome() {
        bench::fs::create_directories(home.owlery() / "spooled");
        bench::fs::create_directories(home.home() / "maildir" / "tmp");
        bench::fs::create_directories(home.home() / "maildir" / "new");
    }
};

ScratchHome& spool_home() {
    // A function-local static is built on first call and kept for the run, so every repetition
    // writes into the same home and spool.
    static SpoolHome home;
    return home.home;
}

void send_spool_op(benchmark::State& state) {
    ScratchHome& home = spool_home();
    home.use();
    const auto maildir = home.home() / "maildir";
    bench::time_paired(
        state,
        [] {
            const auto outcome = send_result("spooled", "sender", kBody);
            // A run counts only when the message was queued; a Sent outcome or an error means the
            // spool road was not what got timed.
            return outcome && outcome->status == SendStatus::Queued;
        },
        {{"floor", [&] { return bench::floor_send_spool(home.home(), "spooled", "sender", kBody); }},
         {"maildir", [&] { return bench::maildir_deliver(maildir, "sender", kBody); }}});
}
// UseManualTime makes Google Benchmark report the times the benchmark sets itself instead of its
// own wall clock.
BENCHMARK(send_spool_op)->Name("send_spool")->UseManualTime()->Unit(benchmark::kMicrosecond);

// An owl on 127.0.0.1 that takes every connection and reads it to its end, for the run's life.
class LoopbackOwl {
  public:
    LoopbackOwl() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A zero port in the address lets the kernel choose a free one, and getsockname then reads
        // back which port was bound.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(fd_, 512);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // The thread is started last, once fd_ and port_ are set, because serve reads fd_.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackOwl() {
        // The flag is set before shutdown, so when shutdown makes accept fail, the loop sees the
        // flag at its check and ends.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

  private:
    void serve() {
        char buffer[4096];
        while (!stopping_) {
            const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            // Reads and drops everything until the sender closes (read returns 0) or an error
            // occurs, so a sender always finds a peer that takes the whole message.
            while (::read(peer, buffer, sizeof buffer) > 0) {
            }
            ::close(peer);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

struct TcpHome {
    ScratchHome home{"send-tcp"};
    // Declared after home, so the listener thread is joined before the scratch home is removed.
    LoopbackOwl owl;
    TcpHome() {
        // The perch is made live (ready plus an info.json carrying this pid) and is registered at
        // the loopback port, so the send is expected to go over TCP to this owl.
        bench::make_live_perch(home.owlery(), "listener");
        (void)registry_register("listener", "127.0.0.1:" + std::to_string(owl.port()),
                                static_cast<std::uint32_t>(::getpid()), "2026-12-15T11:30:00Z",
                                home.owlery());
    }
};

TcpHome& tcp_home() {
    static TcpHome home;
    return home;
}

void send_tcp_op(benchmark::State& state) {
    TcpHome& tcp = tcp_home();
    tcp.home.use();
    bench::time_paired(
        state,
        [] {
            const auto outcome = send_result("listener", "sender", kBody);
            // Counts only a Sent outcome, which shows the message went over TCP rather than to the
            // spool.
            return outcome && outcome->status == SendStatus::Sent;
        },
        {{"floor",
          [&] { return bench::floor_send_tcp(tcp.home.home(), "listener", "sender", kBody); }}});
}
BENCHMARK(send_tcp_op)->Name("send_tcp")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
