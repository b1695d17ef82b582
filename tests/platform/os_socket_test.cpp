// The socket layer: its result codes, waits without select's descriptor limit, connection
// attempts that pump, refuse and time out, writes to closed peers without SIGPIPE, and the
// resolver's texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/os_socket.h"
#include "support/manual_clock.h"
#include "support/wait_until.h"

namespace os_socket_test {

namespace {

// A listening socket on 127.0.0.1 with a system-chosen port.
struct Listener {
    // -1 until SockCreate fills it; the destructor passes its address to SockDestroy.
    int fd = -1;
    qzSockAddr address;
    explicit Listener(int backlog = 8) {
        EXPECT_EQ(SockCreate(&fd, QZ_SOCK_STREAM), 0);
        address.ip = {127, 0, 0, 1};
        // The port is left unset when binding, and reading the local address back afterwards gives
        // the tests the port the system chose.
        EXPECT_EQ(SockBind(fd, &address), 0);
        EXPECT_EQ(SockListen(fd, backlog), 0);
        EXPECT_EQ(SockGetLocalAddress(fd, &address), 0);
    }
    ~Listener() { SockDestroy(&fd); }
};

// A listener whose queue is full: it drops further SYNs, so a connection attempt gets no answer.
struct SilentListener : Listener {
    // Three client sockets that occupy the backlog-0 queue; the destructor closes them after the
    // base listener's fd is gone.
    int filler[3] = {-1, -1, -1};
    SilentListener() : Listener(0) {
        for (int& fd : filler) {
            EXPECT_EQ(SockCreate(&fd, QZ_SOCK_STREAM), 0);
            SockSetNonBlocking(fd);
            int unused = 0;
            // A non-blocking attempt with limit 0 only starts the handshake; its result is ignored
            // because only the queued connection matters.
            SockConnect(fd, &address, 0, nullptr, nullptr, &unused);
        }
    }
    ~SilentListener() {
        for (int& fd : filler) SockDestroy(&fd);
    }
};

// -1 means no limit for either value and 0 means no waiting; the start time is read from the
// current clock, so a ManualClock must exist first when a test drives time.
qzNetTimeout Limits(double block, double total) {
    qzNetTimeout t{};
    NetTimeoutSet(&t, block, total);
    NetTimeoutMarkStart(&t);
    return t;
}

// A connected pair over loopback: the client end (non-blocking) and the accepted end.
void ConnectedPair(Listener& listener, int* client, int* server) {
    ASSERT_EQ(SockCreate(client, QZ_SOCK_STREAM), 0);
    SockSetNonBlocking(*client);
    int pumpError = 0;
    // Connects with a 1000 ms limit and no pump; the accept that follows may wait up to 2 s.
    ASSERT_EQ(SockConnect(*client, &listener.address, 1000, nullptr, nullptr, &pumpError), 0);
    qzNetTimeout wait = Limits(2, -1);
    ASSERT_EQ(SockAccept(listener.fd, server, nullptr, &wait), 0);
}

// Every call on descriptor -1 returns QZ_SOCK_CLOSED, and SockSend also sets the count to 0,
// overwriting the 99 set above.
TEST(SocketLayer, ClosedDescriptorReportsClosedWithoutCalls) {
    qzNetTimeout t = Limits(-1, -1);
    char byte = 0;
    size_t n = 99;
    int fd = -1;
    qzSockAddr to;
    EXPECT_EQ(SockWait(-1, QZ_SOCK_WAIT_READ, &t), QZ_SOCK_CLOSED);
    EXPECT_EQ(SockSend(-1, &byte, 1, &n, &t), QZ_SOCK_CLOSED);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SockSendTo(-1, &byte, 1, &n, &to, &t), QZ_SOCK_CLOSED);
    EXPECT_EQ(SockRecv(-1, &byte, 1, &n, &t), QZ_SOCK_CLOSED);
    EXPECT_EQ(SockRecvFrom(-1, &byte, 1, &n, &to, &t), QZ_SOCK_CLOSED);
    EXPECT_EQ(SockPeekByte(-1, &t, 0), QZ_SOCK_CLOSED);
    EXPECT_EQ(SockAccept(-1, &fd, nullptr, &t), QZ_SOCK_CLOSED);
    EXPECT_EQ(SockConnect(-1, &to, 10, nullptr, nullptr, &fd), QZ_SOCK_CLOSED);
}

TEST(SocketLayer, RemainingWaitFollowsBothLimits) {
    ManualClock clock;
    struct Case {
        double block, total, elapsed, remaining;
    } cases[] = {
        {-1, -1, 5, -1}, {-1, 10, 4, 6}, {-1, 10, 12, 0}, {3, -1, 1, 2}, {3, -1, 4, 0}, {3, 10, 4, 3}, {3, 10, 8, 2},
    };
    for (const Case& c : cases) {
        // Each case marks a new start on the manual clock, so the clock's earlier advances do not
        // count.
        qzNetTimeout t = Limits(c.block, c.total);
        clock.AdvanceMs(static_cast<uint64_t>(c.elapsed * 1000));
        EXPECT_DOUBLE_EQ(NetTimeoutRemaining(&t), c.remaining) << c.block << " " << c.total << " " << c.elapsed;
    }
}

TEST(SocketLayer, TimedOutComparesSecondsThenMilliseconds) {
    struct Case {
        uint32_t seconds, micros;
        int32_t ms;
        int out;
    } cases[] = {{5, 0, 0, 0}, {1, 500000, 1500, 0}, {1, 501000, 1500, 1}, {2, 0, 1500, 1}, {0, 999999, 1000, 0}};
    for (const Case& c : cases) {
        qzTimeVal elapsed{c.seconds, c.micros};
        EXPECT_EQ(NetTimedOut(&elapsed, c.ms), c.out) << c.seconds << "." << c.micros << " / " << c.ms;
    }
}

TEST(SocketLayer, WaitWithBlockZeroReturnsAtOnceEvenWhenReady) {
    Listener listener;
    int client = -1, server = -1;
    ConnectedPair(listener, &client, &server);
    ASSERT_EQ(write(server, "x", 1), 1);
    qzNetTimeout wait = Limits(-1, -1);
    // With no limits the wait finds the byte written by the server end, so the socket is readable.
    EXPECT_EQ(SockWait(client, QZ_SOCK_WAIT_READ, &wait), 0);
    qzNetTimeout never = Limits(0, 0);
    // A block limit of 0 gives QZ_SOCK_TIMEOUT at once even though the byte is waiting.
    EXPECT_EQ(SockWait(client, QZ_SOCK_WAIT_READ, &never), QZ_SOCK_TIMEOUT);
    SockDestroy(&client);
    SockDestroy(&server);
}

// select could not watch descriptors of 1024 and more; the layer must.
TEST(SocketLayer, HighDescriptorsWaitAndReceive) {
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Raises the soft limit to 1600 when the hard limit allows, or as high as it allows; the test
    // is skipped if the limit still stays below 1600.
    if (limit.rlim_cur < 1600) {
        limit.rlim_cur = limit.rlim_max < 1600 ? limit.rlim_max : 1600;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 1600) GTEST_SKIP() << "descriptor limit below 1600";
    Listener listener;
    int client = -1, server = -1;
    ConnectedPair(listener, &client, &server);
    // Moves the client to descriptor 1500 and closes the original, so only the high number refers
    // to the connection.
    int high = dup2(client, 1500);
    ASSERT_EQ(high, 1500);
    close(client);
    ASSERT_EQ(write(server, "hello", 5), 5);
    qzNetTimeout wait = Limits(2, -1);
    char buffer[8];
    size_t got = 0;
    EXPECT_EQ(SockWait(high, QZ_SOCK_WAIT_READ, &wait), 0);
    EXPECT_EQ(SockRecv(high, buffer, sizeof buffer, &got, &wait), 0);
    EXPECT_EQ(std::string(buffer, got), "hello");
    SockDestroy(&high);
    SockDestroy(&server);
}

TEST(SocketLayer, ConnectionRefusedGivesTheSystemError) {
    int port;
    {
        // The listener is closed at the end of this block, so nothing listens on the remembered
        // port and the connection is refused.
        Listener gone;
        port = gone.address.port;
    }
    int fd = -1;
    ASSERT_EQ(SockCreate(&fd, QZ_SOCK_STREAM), 0);
    SockSetNonBlocking(fd);
    qzSockAddr address;
    address.ip = {127, 0, 0, 1};
    address.port = static_cast<uint16_t>(port);
    int pumps = 0;
    auto pump = [](void* data, int*) {
        ++*static_cast<int*>(data);
        return 0;
    };
    int pumpError = 0;
    // The refusal is returned as the system's errno value, and its text is the one strerror gives.
    EXPECT_EQ(SockConnect(fd, &address, 1000, pump, &pumps, &pumpError), ECONNREFUSED);
    EXPECT_STREQ(SockErrorText(ECONNREFUSED), strerror(ECONNREFUSED));
    SockDestroy(&fd);
}

// The pump moves the clock by 100 ms per wait: an attempt that gets no answer ends once more
// than 1.5 s have passed.
TEST(SocketLayer, ConnectionWithoutAnswerTimesOutAfterItsLimitWhilePumping) {
    // The pump adds 100 ms per call. After 15 calls 1500 ms have passed, which is not yet over the
    // limit, and the 16th call reaches 1600 ms and ends the attempt.
    SilentListener listener;
    ManualClock clock;
    struct Pump {
        ManualClock* clock;
        int calls;
    } pump{&clock, 0};
    int fd = -1;
    ASSERT_EQ(SockCreate(&fd, QZ_SOCK_STREAM), 0);
    SockSetNonBlocking(fd);
    int pumpError = 0;
    int rc = SockConnect(
        fd, &listener.address, 1500,
        [](void* data, int*) {
            Pump* p = static_cast<Pump*>(data);
            p->calls++;
            p->clock->AdvanceMs(100);
            return 0;
        },
        &pump, &pumpError);
    EXPECT_EQ(rc, QZ_SOCK_TIMEOUT);
    EXPECT_EQ(pump.calls, 16);
    EXPECT_STREQ(SockErrorText(rc), "timeout");
    SockDestroy(&fd);
}

// The pump gets a null data pointer, which this lambda never reads; returning 1 stops at once
// despite the 60 s limit.
TEST(SocketLayer, PumpThatAsksToStopEndsTheAttempt) {
    SilentListener listener;
    int fd = -1;
    ASSERT_EQ(SockCreate(&fd, QZ_SOCK_STREAM), 0);
    SockSetNonBlocking(fd);
    int pumpError = 0;
    int rc = SockConnect(
        fd, &listener.address, 60000,
        [](void*, int* error) {
            *error = 1003;
            return 1;
        },
        nullptr, &pumpError);
    // A stop asked for by the pump is reported as QZ_SOCK_TIMEOUT, and the pump's error reaches
    // the caller through pumpError.
    EXPECT_EQ(rc, QZ_SOCK_TIMEOUT);
    EXPECT_EQ(pumpError, 1003);
    SockDestroy(&fd);
}

TEST(SocketLayer, WritingToAClosedPeerReportsClosedAndKeepsTheProcess) {
    // The process keeps the default action for SIGPIPE: only MSG_NOSIGNAL keeps it alive.
    struct sigaction old;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // With SIG_DFL a SIGPIPE would end the test process; the old action is restored at the end.
    sigaction(SIGPIPE, &dfl, &old);
    Listener listener;
    int client = -1, server = -1;
    ConnectedPair(listener, &client, &server);
    SockDestroy(&server);
    qzNetTimeout t = Limits(1, -1);
    char block[4096] = {};
    int rc = 0;
    // The first sends can still fill the kernel buffer before the peer's reset arrives, so sending
    // repeats until a call fails.
    qztest::WaitUntil([&] {
        size_t sent = 0;
        rc = SockSend(client, block, sizeof block, &sent, &t);
        return rc != 0;
    });
    EXPECT_TRUE(rc == QZ_SOCK_CLOSED || rc == ECONNRESET) << rc;
    SockDestroy(&client);
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(SocketLayer, DatagramsGoBothWaysWithTheirSender) {
    int a = -1, b = -1;
    ASSERT_EQ(SockCreate(&a, QZ_SOCK_DGRAM), 0);
    ASSERT_EQ(SockCreate(&b, QZ_SOCK_DGRAM), 0);
    SockSetNonBlocking(a);
    SockSetNonBlocking(b);
    qzSockAddr any;
    any.ip = {127, 0, 0, 1};
    ASSERT_EQ(SockBind(a, &any), 0);
    ASSERT_EQ(SockBind(b, &any), 0);
    qzSockAddr addressA, addressB;
    ASSERT_EQ(SockGetLocalAddress(a, &addressA), 0);
    ASSERT_EQ(SockGetLocalAddress(b, &addressB), 0);
    qzNetTimeout now = Limits(0, 0);
    size_t n = 0;
    char buffer[16];
    // Before anything is sent, a receive with no waiting times out; a null sender address is
    // accepted.
    EXPECT_EQ(SockRecvFrom(b, buffer, sizeof buffer, &n, nullptr, &now), QZ_SOCK_TIMEOUT);
    EXPECT_EQ(SockSendTo(a, "ping", 4, &n, &addressB, &now), 0);
    EXPECT_EQ(n, 4u);
    qzNetTimeout wait = Limits(2, -1);
    EXPECT_EQ(SockPeekByte(b, &wait, 1), 0);
    qzSockAddr from;
    EXPECT_EQ(SockRecvFrom(b, buffer, sizeof buffer, &n, &from, &wait), 0);
    EXPECT_EQ(std::string(buffer, n), "ping");
    // The sender's address is reported with the datagram, so the port matches the one a was bound
    // to.
    EXPECT_EQ(from.port, addressA.port);
    EXPECT_EQ(SockFormatIPv4(from.ip), "127.0.0.1");
    SockDestroy(&a);
    SockDestroy(&b);
}

TEST(SocketLayer, ResolverAndTexts) {
    qzHostEntry entry;
    ASSERT_EQ(SockResolveName("localhost", &entry), 0);
    ASSERT_FALSE(entry.addresses.empty());
    EXPECT_EQ(SockFormatIPv4(entry.addresses[0]), "127.0.0.1");
    std::array<uint8_t, 4> ip;
    // The short form "127.1" parses, with its last part filling the remaining bytes, while a name
    // is not taken as an address.
    EXPECT_TRUE(SockParseIPv4("127.1", &ip));
    EXPECT_EQ(SockFormatIPv4(ip), "127.0.0.1");
    EXPECT_FALSE(SockParseIPv4("local.host", &ip));
    int rc = SockResolveName("no-such-host.invalid", &entry);
    EXPECT_NE(rc, 0);
    // A failed lookup returns a non-zero code that is not the timeout code, and the host error
    // texts give it a non-empty text.
    EXPECT_NE(rc, QZ_SOCK_TIMEOUT);
    EXPECT_STRNE(SockHostErrorText(rc), "");
    EXPECT_STREQ(SockIoErrorText(0), "");
    EXPECT_STREQ(SockErrorText(QZ_SOCK_TIMEOUT), "timeout");
    EXPECT_STREQ(SockHostErrorText(QZ_SOCK_CLOSED), "closed");
    // The general error text for QZ_SOCK_LOOKUP is "unknown error", while the host texts render
    // QZ_SOCK_CLOSED as "closed".
    EXPECT_STREQ(SockErrorText(QZ_SOCK_LOOKUP), "unknown error");
}

}  // namespace

}  // namespace os_socket_test
