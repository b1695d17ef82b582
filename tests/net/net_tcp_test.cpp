// Connections and servers through the network commands, with a plain socket as the peer: the
// receive modes, packet callbacks (also one that closes its connection), identifiers and their
// errors, servers with the event sources that report connects, data and disconnects, the pump
// seam, and the clean-up.
#include <dirent.h>

#include <atomic>

#include "base/error_codes.h"
#include "net/net_connection.h"
#include "net/net_events.h"
#include "net/net_state.h"
#include "net/net_test_util.h"
#include "platform/os_alloc_fault.h"
#include "runtime/runtime.h"

namespace net_tcp_test {

namespace {

using namespace nettest;

// A plain client socket connected to 127.0.0.1:port.
int RawConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    return fd;
}

void Send(int fd, const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}

class NetTcpTest : public NetTest {
protected:
    RawListener listener;
    int peer = -1;

    void TearDown() override {
        if (peer >= 0) close(peer);
        SetNetEventPump(nullptr);
        SetQuitFlag(0);
    }
    // Opens connection 1 to the listener and accepts its peer.
    void Open() {
        Outcome r = vm.Take("OpenConnection", {1, "127.0.0.1", listener.port});
        ASSERT_EQ(r.error, 0) << r.message;
        EXPECT_TRUE(r.values.empty());
        peer = listener.Accept();
    }
    // The port a server listens on, as GetLocalPort answers it.
    int ServerPort(void* server) { return std::atoi(vm.Take("GetLocalPort", {Arg::Pointer(server), 115})[0].c_str()); }
    // ReceiveData on connection 1 with the further arguments.
    Outcome Receive(std::vector<Arg> args) {
        args.insert(args.begin(), 1);
        return vm.Take("ReceiveData", args);
    }
};

TEST_F(NetTcpTest, ReceiveModesDeliverLinesBytesAndAll) {
    Open();
    Send(peer, "abc\r\ndef\nx\ry\nhead");
    struct Step {
        int mode;
        int count;
        std::vector<std::string> out;
    } steps[] = {
        {2, -1, {"abc", "3", "1"}}, {2, -1, {"def", "3", "1"}}, {2, -1, {"xy", "2", "1"}},
        {1, 2, {"he", "2", "1"}},   {0, -1, {"ad", "2", "0"}},  // no wait: what is there, not done
    };
    for (const Step& s : steps) {
        std::vector<Arg> args = {s.mode};
        if (s.count >= 0) args.push_back(s.count);
        if (s.mode == 0) args.push_back(0);
        Outcome r = Receive(args);
        ASSERT_EQ(r.error, 0) << r.message;
        EXPECT_EQ(r.values, s.out) << s.mode;
    }
}

TEST_F(NetTcpTest, ReceiveEndsAtCloseOrAfterTheTimeout) {
    SetNetworkTimeoutMs(150);
    Open();
    // Nothing arrives: all modes end after the time-out.
    EXPECT_EQ(Receive({0}).values, (std::vector<std::string>{"", "0", "0"}));
    Send(peer, "abcd");
    EXPECT_EQ(Receive({1, 10}).values, (std::vector<std::string>{"abcd", "4", "1"}));
    Send(peer, std::string("he\0lo", 5));
    shutdown(peer, SHUT_WR);
    EXPECT_EQ(Receive({0}).values, (std::vector<std::string>{std::string("he\0lo", 5), "5", "1"}));
}

TEST_F(NetTcpTest, TimeoutZeroWaitsForData) {
    SetNetworkTimeoutMs(0);
    Open();
    std::thread later([fd = peer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Send(fd, "late\n");
    });
    Outcome r = Receive({2});
    later.join();
    EXPECT_EQ(r.values, (std::vector<std::string>{"late", "4", "1"}));
}

TEST_F(NetTcpTest, ArgumentErrors) {
    Open();
    struct Case {
        std::vector<Arg> args;
        int error;
    } cases[] = {
        {{3}, ERR_WRONGUSAGE},
        {{1, 0}, ERR_WRONGUSAGE},
        {{2, "no function"}, ERR_FUNCEXPECTED},
    };
    for (const Case& c : cases) EXPECT_EQ(Receive(c.args).error, c.error);
    for (double port : {0.0, 65536.0, -1.0}) {
        Outcome r = vm.Take("OpenConnection", {Nil{}, "127.0.0.1", port});
        EXPECT_EQ(r.error, ERR_WRONGUSAGE) << port;
    }
    Outcome missing = vm.Take("CloseConnection", {7});
    EXPECT_EQ(missing.error, ERR_FINDCLIENT);
    EXPECT_EQ(missing.message, "Could not find connection 7!");
    EXPECT_EQ(vm.Take("CloseServer", {7}).message, "Could not find server 7!");
}

TEST_F(NetTcpTest, IdentifiersAddressesAndRefusals) {
    Outcome h = vm.Take("OpenConnection", {Nil{}, "localhost", listener.port});
    ASSERT_EQ(h.error, 0) << h.message;
    ASSERT_NE(h.pointer, nullptr);
    int first = listener.Accept();
    EXPECT_EQ(vm.Take("GetConnectionIP", {Arg::Pointer(h.pointer)}).values, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(vm.Take("GetConnectionPort", {Arg::Pointer(h.pointer)})[0], std::to_string(listener.port));
    EXPECT_EQ(vm.Take("GetLocalIP", {Arg::Pointer(h.pointer)})[0], "127.0.0.1");
    EXPECT_EQ(vm.Take("CloseConnection", {Arg::Pointer(h.pointer)}).error, 0);
    EXPECT_EQ(vm.Take("CloseConnection", {Arg::Pointer(h.pointer)}).error, ERR_FINDARRAY);
    char byte;
    EXPECT_EQ(read(first, &byte, 1), 0);
    close(first);

    // A number in use is closed before its new connection opens.
    Open();
    int old = peer;
    Open();
    EXPECT_EQ(read(old, &byte, 1), 0);
    close(old);

    int closedPort = FreePort();
    Outcome refused = vm.Take("OpenConnection", {Nil{}, "127.0.0.1", closedPort});
    EXPECT_EQ(refused.error, ERR_SOCKET);
    EXPECT_EQ(refused.message, std::string("The following network error occurred:\n") + strerror(ECONNREFUSED));
}

TEST_F(NetTcpTest, SendDataSendsEveryByte) {
    Open();
    EXPECT_EQ(vm.Take("SendData", {1, ""})[0], "0");
    std::string big(3 << 20, 'q');
    big[12345] = '\0';
    std::string got;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while (got.size() < big.size() && (n = read(peer, buffer, sizeof buffer)) > 0) got.append(buffer, n);
    });
    Outcome r = vm.Take("SendData", {1, big});
    reader.join();
    EXPECT_EQ(r[0], std::to_string(big.size()));
    EXPECT_TRUE(got == big);
}

TEST_F(NetTcpTest, PacketCallbackTakesTheDataAndCanStopIt) {
    Open();
    Send(peer, "abcdef");
    Outcome r = Receive({1, 6, Callback(), "mine"});
    ASSERT_EQ(r.error, 0) << r.message;
    EXPECT_EQ(r.values, (std::vector<std::string>{"", "6", "1"}));
    ASSERT_EQ(CallbackCalls().size(), 1u);
    EXPECT_EQ(CallbackCalls()[0].action, 0);
    EXPECT_EQ(CallbackCalls()[0].data, "abcdef");
    EXPECT_EQ(CallbackCalls()[0].size, 6);
    EXPECT_EQ(CallbackCalls()[0].total, 6);
    EXPECT_EQ(CallbackCalls()[0].userData, "mine");

    // Lines go through the callback a byte at a time; returning 1 stops at once.
    Send(peer, "xyz\n");
    CallbackAnswer() = [](int call) { return call == 2 ? 1 : 0; };
    EXPECT_EQ(Receive({2, Callback()}).error, ERR_USERABORT);
    EXPECT_EQ(CallbackCalls().size(), 3u);
    EXPECT_EQ(CallbackCalls()[2].data, "y");
}

// Closing the connection inside its own packet callback must not free it under the receive.
TEST_F(NetTcpTest, CloseConnectionInsidePacketCallback) {
    Open();
    Send(peer, "first second");
    CallbackAction() = [](VmState* L) {
        VmPushString(L, "closeconnection");
        VmGetTable(L, VM_GLOBALSINDEX);
        VmPushNumber(L, 1);
        VmCall(L, 1, 0);
    };
    Outcome r = Receive({0, 1, Callback()});
    EXPECT_EQ(r.error, 0) << r.message;
    EXPECT_EQ(CallbackCalls().size(), 1u);
    EXPECT_EQ(vm.Take("CloseConnection", {1}).error, ERR_FINDCLIENT);
    char byte;
    EXPECT_EQ(read(peer, &byte, 1), 0);
}

TEST_F(NetTcpTest, ServersAcceptClientsAndReportEvents) {
    Outcome s = vm.Take("CreateServer", {Nil{}});
    ASSERT_EQ(s.error, 0) << s.message;
    int port = ServerPort(s.pointer);
    ASSERT_GT(port, 0);
    // Any type but 99 and 117 names the server list.
    EXPECT_EQ(vm.Take("GetLocalIP", {Arg::Pointer(s.pointer), 42})[0], "0.0.0.0");
    EXPECT_EQ(vm.Take("GetLocalIP", {Arg::Pointer(s.pointer)}).error, ERR_FINDARRAY);

    ResetNetEventCursors();
    qzNetEvent event;
    EXPECT_EQ(NextNetEvent(QZ_NET_SOURCE_CONNECT, &event), 0);
    int client = RawConnect(port);
    ASSERT_TRUE(WaitForNetEvent(QZ_NET_SOURCE_CONNECT, &event));
    EXPECT_EQ(event.object.pointer, s.pointer);
    void* connection = event.client;
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(NextNetEvent(QZ_NET_SOURCE_CONNECT, &event), 0);

    // Waiting data is reported once until ReceiveData has run.
    ResetNetEventCursors();
    EXPECT_EQ(NextNetEvent(QZ_NET_SOURCE_DATA, &event), 0);
    Send(client, "ping\n");
    ASSERT_TRUE(WaitForNetEvent(QZ_NET_SOURCE_DATA, &event));
    EXPECT_EQ(event.object.pointer, connection);
    ResetNetEventCursors();
    EXPECT_EQ(NextNetEvent(QZ_NET_SOURCE_DATA, &event), 0);
    EXPECT_EQ(vm.Take("ReceiveData", {Arg::Pointer(connection), 2})[0], "ping");
    EXPECT_EQ(vm.Take("SendData", {Arg::Pointer(connection), "pong"})[0], "4");

    // Closing the server leaves its client open; the client's close is reported once.
    EXPECT_EQ(vm.Take("CloseServer", {Arg::Pointer(s.pointer)}).error, 0);
    char buffer[8];
    EXPECT_EQ(read(client, buffer, sizeof buffer), 4);
    close(client);
    EXPECT_TRUE(WaitForNetEvent(QZ_NET_SOURCE_DISCONNECT, &event));
    ResetNetEventCursors();
    EXPECT_EQ(NextNetEvent(QZ_NET_SOURCE_DISCONNECT, &event), 0);
}

// Removing the node under a cursor moves the cursor on.
TEST_F(NetTcpTest, CursorSkipsRemovedNodes) {
    int ports[4] = {};
    for (int id = 1; id <= 3; id++) {
        ASSERT_EQ(vm.Take("CreateServer", {id}).error, 0);
        ports[id] = std::atoi(vm.Take("GetLocalPort", {id, 115})[0].c_str());
    }
    int one = RawConnect(ports[1]);
    int three = RawConnect(ports[3]);
    // Both connects wait at their servers; none is taken yet.
    auto waiting = [](int id) {
        qzServer* server = nullptr;
        return FindServer({id, nullptr}, &server) == 0 && SocketReadable(server->socket->fd);
    };
    ASSERT_TRUE(qztest::WaitUntil([&] { return waiting(1) && waiting(3); }));
    ResetNetEventCursors();
    qzNetEvent event;
    ASSERT_EQ(NextNetEvent(QZ_NET_SOURCE_CONNECT, &event), 1);
    EXPECT_EQ(event.object.number, 1);
    // The cursor now stands on server 2, which goes away.
    EXPECT_EQ(vm.Take("CloseServer", {2}).error, 0);
    ASSERT_EQ(NextNetEvent(QZ_NET_SOURCE_CONNECT, &event), 1);
    EXPECT_EQ(event.object.number, 3);
    EXPECT_EQ(NextNetEvent(QZ_NET_SOURCE_CONNECT, &event), 0);
    close(one);
    close(three);
}

// A client accepted without the memory to keep it is reported as the connect event's error, and
// its socket is closed, so neither the script nor the peer waits for ever.
TEST_F(NetTcpTest, AcceptThatRunsOutOfMemoryReportsTheError) {
    Outcome s = vm.Take("CreateServer", {Nil{}});
    ASSERT_EQ(s.error, 0) << s.message;
    int port = ServerPort(s.pointer);
    int client = RawConnect(port);
    qzNetEvent event;
    ASSERT_TRUE(qztest::WaitUntil([&] {
        ResetNetEventCursors();
        OsStartAllocFaults(QZ_ALLOC_FAULT_FROM, 1);
        const int reported = NextNetEvent(QZ_NET_SOURCE_CONNECT, &event);
        OsStopAllocFaults();
        return reported == 1;
    }));
    EXPECT_EQ(event.error, ERR_MEM);
    EXPECT_EQ(event.object.pointer, s.pointer);
    EXPECT_EQ(*NetConnectionList(), nullptr);
    timeval limit{2, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    EXPECT_EQ(read(client, &byte, 1), 0);  // the server side is closed
    ResetNetEventCursors();
    EXPECT_EQ(NextNetEvent(QZ_NET_SOURCE_CONNECT, &event), 0);
    close(client);
}

TEST_F(NetTcpTest, PumpRunsDuringWaitsAndCanEndThem) {
    static std::atomic<int> pumps{0};
    static int stopAfter = 0;
    pumps = 0;
    stopAfter = 1000000;
    SetNetEventPump([](VmState*, int* error) {
        if (++pumps >= stopAfter) {
            *error = 0;
            return 1;
        }
        return 0;
    });
    SetNetworkTimeoutMs(100);
    Open();
    Receive({0});
    EXPECT_GT(pumps.load(), 10);
    stopAfter = pumps + 3;
    EXPECT_EQ(Receive({0}).error, ERR_USERABORT);
}

TEST_F(NetTcpTest, CleanUpClosesEverySocket) {
    int before = OpenDescriptors();
    Open();
    vm.Take("CreateServer", {5});
    vm.Take("CreateUDPObject", {5});
    EXPECT_EQ(OpenDescriptors(), before + 4);
    FreeAllNetworkObjects(vm);
    EXPECT_EQ(OpenDescriptors(), before + 1);  // the accepted peer is the test's
}

}  // namespace

}  // namespace net_tcp_test
