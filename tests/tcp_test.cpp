// The TCP client: strict address parsing, refused and timed-out connects on loopback, and writes
// to a peer that has reset the connection.
#include "platform/tcp.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "owl/frame.hpp"
#include "support/loopback.hpp"

namespace kiv::platform {
namespace {

using kiv::Frame;
using kiv::frame_from_text;
using kiv::frame_text;
using kiv::FrameError;
using kiv::read_frame;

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
        auto listener = test::listen_loopback(false, 1);
        ASSERT_TRUE(listener.socket.valid());
        port = listener.address.port;
    }
    const auto connection =
        tcp_connect(*parse_socket_address("127.0.0.1:" + std::to_string(port)), 2000ms);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), std::errc::connection_refused) << connection.error().message();
    EXPECT_FALSE(tcp_connect(*parse_socket_address("127.0.0.1:0"), 200ms));
}

TEST(TcpConnect, GivesUpAtTheLimitWhenTheListenersBacklogIsFull) {
    const auto listener = test::listen_loopback(false, 0);  // never accepts
    ASSERT_TRUE(listener.socket.valid());
    const auto address = listener.address;
    std::vector<Socket> queued;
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

TEST(TcpSocket, WritingToAResetPeerFailsWithoutKillingTheProcess) {
    auto pair = test::connected_pair();
    ASSERT_TRUE(pair);
    auto* connection = &pair->client;
    pair->server.reset();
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

TEST(TcpSocket, DeliversEveryByteToAReader) {
    const auto listener = test::listen_loopback(false, 4);
    ASSERT_TRUE(listener.socket.valid());
    const std::string payload = std::string(3 << 20, 'a') + "end";
    auto connection = tcp_connect(listener.address, 2000ms);
    ASSERT_TRUE(connection);
    std::string received;
    std::thread reader([&] {
        if (auto accepted = tcp_accept(listener.socket, 5000ms))
            received = test::read_to_end(*accepted);
    });
    const std::error_code error = connection->write_all(payload);
    { auto closing = std::move(*connection); }
    reader.join();
    EXPECT_FALSE(error);
    EXPECT_EQ(received, payload);
}

TEST(TcpAccept, GivesUpAtTheLimitWhenNobodyConnects) {
    const auto listener = test::listen_loopback(false, 4);
    ASSERT_TRUE(listener.socket.valid());
    const auto accepted = tcp_accept(listener.socket, 50ms);
    ASSERT_FALSE(accepted);
    EXPECT_EQ(accepted.error(), std::errc::timed_out);
}

// Frames as a reader meets them: whole, empty (the doctor's probe), cut short, over the limit.
TEST(Frame, ReadBackWhatWasWrittenAndRefuseWhatIsNotAWholeFrame) {
    struct Case {
        const char* what;
        std::string bytes;  // what the writer sends before closing
        std::expected<std::string, FrameError> read;
    };
    const std::string one = frame_text("me", "hello");
    const auto prefix = [](std::uint32_t n) {
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                           static_cast<char>(n >> 8), static_cast<char>(n)};
    };
    const Case cases[] = {
        {"whole", prefix(static_cast<std::uint32_t>(one.size())) + one, one},
        {"empty text", prefix(0), std::string()},
        {"no byte at all", "", std::unexpected(FrameError::Empty)},
        {"half a length", std::string(2, '\0'), std::unexpected(FrameError::CutShort)},
        {"text cut short", prefix(10) + "abc", std::unexpected(FrameError::CutShort)},
        {"over the limit", prefix(101) + std::string(101, 'x'),
         std::unexpected(FrameError::TooLong)},
        {"at the limit", prefix(100) + std::string(100, 'x'), std::string(100, 'x')},
        {"4 GiB announced", prefix(0xFFFFFFFFu), std::unexpected(FrameError::TooLong)},
    };
    for (const auto& c : cases) {
        auto pair = test::connected_pair();
        ASSERT_TRUE(pair);
        ASSERT_FALSE(pair->client.write_all(c.bytes));
        pair->client.close();
        const auto frame = read_frame(pair->server, 100, 2000ms);
        ASSERT_EQ(frame.has_value(), c.read.has_value()) << c.what;
        if (frame)
            EXPECT_EQ(frame->text, *c.read) << c.what;
        else
            EXPECT_EQ(frame.error(), c.read.error()) << c.what;
    }
}

TEST(Frame, ASenderThatStallsIsCutShortAtTheQuietLimit) {
    auto pair = test::connected_pair();
    ASSERT_TRUE(pair);
    ASSERT_FALSE(
        pair->client.write_all(std::string("\0\0\0\x05"
                                           "ab",
                                           6)));
    const auto frame = read_frame(pair->server, 100, 100ms);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), FrameError::CutShort);
}

TEST(Frame, SenderAndBodyAreSplitAtTheReplyLine) {
    const Frame with = frame_from_text(frame_text("me", "two\nlines"));
    EXPECT_EQ(with.sender, "me");
    EXPECT_EQ(with.body, "two\nlines\n");
    const Frame without = frame_from_text(frame_text("", "__REPLY_TO__ in the body"));
    EXPECT_EQ(without.sender, "");
    EXPECT_EQ(without.body, "__REPLY_TO__ in the body\n");
}

}  // namespace
}  // namespace kiv::platform
