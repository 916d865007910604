// The TCP client: strict address parsing, refused and timed-out connects on loopback, and writes
// to a peer that has reset the connection.
#include "platform/tcp.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "support/loopback_socket.hpp"

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

TEST(SocketAddress, ParsesIpLiteralsOnly) {
    const std::pair<const char*, const char*> good[] = {
        {"127.0.0.1:4000", "127.0.0.1:4000"},
        {"0.0.0.0:0", "0.0.0.0:0"},
        {"127.255.255.255:65535", "127.255.255.255:65535"},
        {"127.0.0.1:080", "127.0.0.1:80"},
        {"[::1]:4000", "[0:0:0:0:0:0:0:1]:4000"},
        {"[::]:1", "[0:0:0:0:0:0:0:0]:1"},
        {"[fe80::1:2]:9", "[fe80:0:0:0:0:0:1:2]:9"},
        {"[1:2:3:4:5:6:7:8]:9", "[1:2:3:4:5:6:7:8]:9"},
        {"[1:2:3:4:5:6:7::]:9", "[1:2:3:4:5:6:7:0]:9"},
        {"[::ffff:127.0.0.1]:9", "[0:0:0:0:0:ffff:7f00:1]:9"},
        {"[ABCD::]:9", "[abcd:0:0:0:0:0:0:0]:9"},
    };
    for (const auto& [text, canonical] : good) {
        const auto address = parse_socket_address(text);
        ASSERT_TRUE(address) << text;
        EXPECT_EQ(to_string(*address), canonical);
    }
    const char* bad[] = {
        "",
        "localhost:4000",
        "127.0.0.1",
        "127.0.0.1:",
        "127.0.0.1:65536",
        "127.0.0.1:-1",
        "127.0.0.1:+1",
        "127.0.0.1:4000 ",
        " 127.0.0.1:4000",
        "127.0.0.1:40a",
        "127.0.0.01:1",
        "127.0.0.256:1",
        "127.0.0:1",
        "127.0.0.1.1:1",
        "1.2.3.4:123456",
        "::1:4000",
        "[::1]",
        "[::1]4000",
        "[::1:4000",
        "[1::2::3]:1",
        "[1:2:3:4:5:6:7:8:9]:1",
        "[1:2:3:4:5:6:7]:1",
        "[12345::]:1",
        "[::g]:1",
        "[:1]:1",
        "[1.2.3.4]:1",
        "[::1%eth0]:1",
        "[1:2:3:4:5:6:7:8::]:1",
        "example.com:80",
        "0x7f.0.0.1:1",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_socket_address(text)) << text;
}

TEST(TcpConnect, RefusedOnAClosedPort) {
    std::uint16_t port = 0;
    {
        auto listener = test::listen_loopback(false, 1, port);
        ASSERT_TRUE(listener.valid());
    }
    const auto connection =
        tcp_connect(*parse_socket_address("127.0.0.1:" + std::to_string(port)), 2000ms);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), std::errc::connection_refused) << connection.error().message();
    EXPECT_FALSE(tcp_connect(*parse_socket_address("127.0.0.1:0"), 200ms));
}

TEST(TcpConnect, GivesUpAtTheLimitWhenTheListenersBacklogIsFull) {
    std::uint16_t port = 0;
    const auto listener = test::listen_loopback(false, 0, port);  // never accepts
    ASSERT_TRUE(listener.valid());
    const auto address = *parse_socket_address("127.0.0.1:" + std::to_string(port));
    std::vector<TcpConnection> queued;
    for (int i = 0; i < 64; ++i) {
        auto connection = tcp_connect(address, 300ms);
        if (!connection) {
            EXPECT_EQ(connection.error(), std::errc::timed_out) << connection.error().message();
            return;
        }
        queued.push_back(std::move(*connection));
    }
    FAIL() << "the backlog never filled";
}

TEST(TcpConnection, WritingToAResetPeerFailsWithoutKillingTheProcess) {
    std::uint16_t port = 0;
    const auto listener = test::listen_loopback(false, 4, port);
    ASSERT_TRUE(listener.valid());
    auto connection =
        tcp_connect(*parse_socket_address("127.0.0.1:" + std::to_string(port)), 2000ms);
    ASSERT_TRUE(connection);
    auto accepted = test::accept_within(listener, 2000ms);
    ASSERT_TRUE(accepted);
    test::reset(std::move(*accepted));
    // More than loopback buffers hold, so the write is still going when the reset arrives;
    // without MSG_NOSIGNAL the next send would raise SIGPIPE and end this process.
#ifndef _WIN32
    // SIGPIPE's default action ends the process: the test fails loudly if a write raises it.
    const auto saved = std::signal(SIGPIPE, SIG_DFL);
#endif
    const std::string big(32 << 20, 'x');
    std::error_code error = connection->write_all(big);
    if (!error) error = connection->write_all(big);
    EXPECT_TRUE(error);
    // The first failing write may see the reset itself (ECONNRESET, no signal); the writes after
    // it meet a dead connection (EPIPE), which is where a signal would be raised.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(connection->write_all("more"));
#ifndef _WIN32
    std::signal(SIGPIPE, saved);
#endif
}

TEST(TcpConnection, DeliversEveryByteToAReader) {
    std::uint16_t port = 0;
    const auto listener = test::listen_loopback(false, 4, port);
    ASSERT_TRUE(listener.valid());
    const std::string payload = std::string(3 << 20, 'a') + "end";
    auto connection =
        tcp_connect(*parse_socket_address("127.0.0.1:" + std::to_string(port)), 2000ms);
    ASSERT_TRUE(connection);
    std::string received;
    std::thread reader([&] {
        if (auto accepted = test::accept_within(listener, 5000ms))
            received = test::read_to_end(*accepted);
    });
    const std::error_code error = connection->write_all(payload);
    { auto closing = std::move(*connection); }
    reader.join();
    EXPECT_FALSE(error);
    EXPECT_EQ(received, payload);
}

}  // namespace
}  // namespace kiv::platform
