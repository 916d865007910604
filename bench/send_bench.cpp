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
#include "scratch_home.hpp"

namespace {

using namespace kiv;
using bench::ScratchHome;

const std::string kBody = "a message of ordinary length for an owl, with a little more text";

// A home with a perch whose owl is not live ("spooled") and a Maildir beside it.
struct SpoolHome {
    ScratchHome home{"send"};
    SpoolHome() {
        bench::fs::create_directories(home.owlery() / "spooled");
        bench::fs::create_directories(home.home() / "maildir" / "tmp");
        bench::fs::create_directories(home.home() / "maildir" / "new");
    }
};

ScratchHome& spool_home() {
    static SpoolHome home;
    return home.home;
}

void send_spool_op(benchmark::State& state) {
    spool_home().use();
    for (auto _ : state) {
        const auto outcome = send_result("spooled", "sender", kBody);
        if (!outcome || outcome->status != SendStatus::Queued) {
            state.SkipWithError("the message was not queued");
            break;
        }
    }
}
BENCHMARK(send_spool_op)->Name("send_spool")->Unit(benchmark::kMicrosecond);

void send_spool_floor(benchmark::State& state) {
    spool_home().use();
    for (auto _ : state)
        if (!bench::floor_send_spool(spool_home().home(), "spooled", "sender", kBody)) {
            state.SkipWithError("the floor's append failed");
            break;
        }
}
BENCHMARK(send_spool_floor)->Name("send_spool.floor")->Unit(benchmark::kMicrosecond);

void send_spool_maildir(benchmark::State& state) {
    const auto maildir = spool_home().home() / "maildir";
    for (auto _ : state)
        if (!bench::maildir_deliver(maildir, "sender", kBody)) {
            state.SkipWithError("the Maildir delivery failed");
            break;
        }
}
BENCHMARK(send_spool_maildir)->Name("send_spool.maildir")->Unit(benchmark::kMicrosecond);

// An owl on 127.0.0.1 that takes every connection and reads it to its end, for the run's life.
class LoopbackOwl {
  public:
    LoopbackOwl() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(fd_, 512);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackOwl() {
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
    LoopbackOwl owl;
    TcpHome() {
        const auto perch = home.owlery() / "listener";
        bench::fs::create_directories(perch);
        std::FILE* ready = std::fopen((perch / "ready").c_str(), "w");
        if (ready) std::fclose(ready);
        std::FILE* info = std::fopen((perch / "info.json").c_str(), "w");
        if (info) {
            std::fputs(bench::live_info_text("listener").c_str(), info);
            std::fclose(info);
        }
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
    tcp_home().home.use();
    for (auto _ : state) {
        const auto outcome = send_result("listener", "sender", kBody);
        if (!outcome || outcome->status != SendStatus::Sent) {
            state.SkipWithError("the message was not sent");
            break;
        }
    }
}
BENCHMARK(send_tcp_op)->Name("send_tcp")->Unit(benchmark::kMicrosecond);

void send_tcp_floor(benchmark::State& state) {
    tcp_home().home.use();
    for (auto _ : state)
        if (!bench::floor_send_tcp(tcp_home().home.home(), "listener", "sender", kBody)) {
            state.SkipWithError("the floor's delivery failed");
            break;
        }
}
BENCHMARK(send_tcp_floor)->Name("send_tcp.floor")->Unit(benchmark::kMicrosecond);

}  // namespace
