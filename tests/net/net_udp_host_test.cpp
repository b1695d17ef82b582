// UDP objects, host names, the network time-out and the online test through the commands.
#include "base/error_codes.h"
#include "net/net_events.h"
#include "net/net_test_util.h"
#include "net/net_udp.h"
#include "platform/os_env.h"

namespace net_udp_host_test {

namespace {

using namespace nettest;

// Adds shorthands over the command harness for the UDP commands; NetTest gives each test its own
// VM, cleared callback state and a 5 s time-out.
class NetUdpTest : public NetTest {
protected:
    // atoi turns a missing or non-numeric first value into 0, which the port checks then catch.
    int LocalPort(double id) { return std::atoi(vm.Take("GetLocalPort", {id, 117})[0].c_str()); }
    Outcome SendTo(double id, const std::string& data, const std::string& ip, double port) {
        return vm.Take("SendUDPData", {id, data, ip, port});
    }
    // Waits until the object has a datagram reported by its event source.
    bool Reported(void* handle) {
        qzNetEvent event;
        // WaitForNetEvent rewinds the cursors on each look, so this is true only when the first
        // UDP event belongs to handle; an event for another object gives false.
        return WaitForNetEvent(QZ_NET_SOURCE_UDP, &event) && event.object.pointer == handle;
    }
};

TEST_F(NetUdpTest, DatagramsRoundTripAndAreReportedOnce) {
    // A nil id lets the library choose the handle, which comes back as a pointer; object 2 is
    // bound to loopback with port 0, so the system picks its port.
    Outcome a = vm.Take("CreateUDPObject", {Nil{}});
    ASSERT_EQ(a.error, 0) << a.message;
    ASSERT_NE(a.pointer, nullptr);
    ASSERT_EQ(vm.Take("CreateUDPObject", {2, 0, "127.0.0.1"}).error, 0);
    int portA = std::atoi(vm.Take("GetLocalPort", {Arg::Pointer(a.pointer), 117})[0].c_str());
    int portB = LocalPort(2);
    ASSERT_GT(portA, 0);
    EXPECT_EQ(vm.Take("GetLocalIP", {2, 117})[0], "127.0.0.1");

    // Nothing waiting: two empty strings and 0, at once.
    EXPECT_EQ(vm.Take("ReceiveUDPData", {2}).values, (std::vector<std::string>{"", "", "0"}));

    // The length constructor keeps the embedded zero byte, so the five-byte answer shows that data
    // is not cut at it.
    std::string payload("da\0ta", 5);
    EXPECT_EQ(vm.Take("SendUDPData", {Arg::Pointer(a.pointer), payload, "127.0.0.1", portB})[0], "5");
    qzNetEvent event;
    ASSERT_TRUE(WaitForNetEvent(QZ_NET_SOURCE_UDP, &event));
    EXPECT_EQ(event.object.number, 2);
    // Rewinding and asking again yields 0, so the datagram's event is not reported a second time.
    ResetNetEventCursors();
    EXPECT_EQ(NextNetEvent(QZ_NET_SOURCE_UDP, &event), 0);
    // A maximum of 3 keeps "da\0" and drops "ta"; the sender's address and port come back as the
    // second and third values.
    Outcome r = vm.Take("ReceiveUDPData", {2, 3});
    // A datagram longer than the maximum is cut; the rest is lost.
    EXPECT_EQ(r.values, (std::vector<std::string>{std::string("da\0", 3), "127.0.0.1", std::to_string(portA)}));
    EXPECT_EQ(vm.Take("ReceiveUDPData", {2}).values, (std::vector<std::string>{"", "", "0"}));

    // The next datagram is reported again.
    SendTo(2, "again", "127.0.0.1", portA);
    EXPECT_TRUE(Reported(a.pointer));
    EXPECT_EQ(vm.Take("ReceiveUDPData", {Arg::Pointer(a.pointer)})[0], "again");
}

TEST_F(NetUdpTest, Errors) {
    ASSERT_EQ(vm.Take("CreateUDPObject", {1}).error, 0);
    int port = LocalPort(1);
    // A host name is rejected with ERR_BADIP rather than resolved; empty data and port 0 are usage
    // errors.
    EXPECT_EQ(SendTo(1, "x", "localhost", port).error, ERR_BADIP);
    EXPECT_EQ(SendTo(1, "", "127.0.0.1", port).error, ERR_WRONGUSAGE);
    EXPECT_EQ(SendTo(1, "x", "127.0.0.1", 0).error, ERR_WRONGUSAGE);
    EXPECT_EQ(SendTo(9, "x", "127.0.0.1", port).message, "Could not find UDP object 9!");
    // 70000 lies above the 16-bit port range; the port that object 1 already holds cannot be bound
    // again.
    EXPECT_EQ(vm.Take("CreateUDPObject", {3, 70000}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(vm.Take("CreateUDPObject", {3, port, "127.0.0.1"}).error, ERR_SOCKET);
    EXPECT_EQ(vm.Take("ReceiveUDPData", {1, 0}).error, ERR_WRONGUSAGE);
    // A datagram of zero bytes reads as a closed socket.
    int raw = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(sendto(raw, "", 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    close(raw);
    qzUdpObject* object = nullptr;
    // The object is looked up by number alone so the test can poll its socket directly.
    ASSERT_EQ(FindUdpObject({1, nullptr}, &object), 0);
    // Waiting for the empty datagram to arrive ensures the receive below reads it instead of
    // finding nothing.
    ASSERT_TRUE(qztest::WaitUntil([&] { return SocketReadable(object->socket->fd); }));
    Outcome r = vm.Take("ReceiveUDPData", {1});
    EXPECT_EQ(r.error, ERR_SOCKET);
    EXPECT_EQ(r.message, "The following network error occurred:\nconnection refused");
    EXPECT_EQ(vm.Take("CloseUDPObject", {1}).error, 0);
    // The first close removed object 1, so a second close cannot find it.
    EXPECT_EQ(vm.Take("CloseUDPObject", {1}).error, ERR_FINDUDPOBJECT);
}

TEST_F(NetUdpTest, HostNames) {
    // The results stay on the stack, at 1 and 2.
    ASSERT_EQ(vm.CallFresh("ToIP", {"127.0.0.1"}), 0);
    EXPECT_EQ(vm.Str(1), "127.0.0.1");
    ASSERT_EQ(VmType(vm, 2), VM_TTABLE);
    // The host table: name, alias (from 1) and ip (from 1).
    VmPushString(vm, "ip");
    VmRawGet(vm, 2);
    VmRawGetI(vm, -1, 1);
    EXPECT_EQ(qztest::Bytes(vm, -1), "127.0.0.1");

    ASSERT_EQ(vm.CallFresh("ToHostName", {"localhost"}), 0);
    EXPECT_EQ(vm.Str(1), "localhost");
    VmPushString(vm, "alias");
    VmRawGet(vm, 2);
    EXPECT_EQ(VmType(vm, -1), VM_TTABLE);
    VmPushString(vm, "name");
    VmRawGet(vm, 2);
    EXPECT_EQ(qztest::Bytes(vm, -1), "localhost");
    // Empties the stack that the two CallFresh calls left filled.
    VmSetTop(vm, 0);

    Outcome bad = vm.Take("ToIP", {"no-such-host.invalid"});
    EXPECT_EQ(bad.error, ERR_SOCKET);
    // rfind from position 0 returns 0 only when the message starts with this prefix; the rest is
    // not checked.
    EXPECT_EQ(bad.message.rfind("The following network error occurred:\n", 0), 0u);
    EXPECT_FALSE(vm.Take("GetHostName")[0].empty());
    EXPECT_EQ(vm.Take("GetHostName", {1}).error, ERR_TOOMANYARGS);
}

TEST_F(NetUdpTest, TimeoutSetting) {
    EXPECT_EQ(vm.Take("SetNetworkTimeout", {-1}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(vm.Take("SetNetworkTimeout", {250}).error, 0);
    // The value read back is the one just set, in milliseconds.
    EXPECT_EQ(GetNetworkTimeout(), 250);
}

// IsOnline probes the host that QUARNELIX_ONLINE_HOST names: 1 when it answers, 0 otherwise,
// never an error.
TEST_F(NetUdpTest, IsOnlineProbesTheConfiguredHost) {
    // The listener stays alive through the loop so its port accepts, while FreePort's listener has
    // already closed, so the second port refuses.
    RawListener listener;
    int open = listener.port;
    int closed = FreePort();
    struct Case {
        std::string host;
        const char* online;
    } cases[] = {
        {"127.0.0.1:" + std::to_string(open), "1"},
        {"127.0.0.1:" + std::to_string(closed), "0"},
        {"no-such-host.invalid:80", "0"},
    };
    for (const Case& c : cases) {
        // The variable is set before each call, so each case probes its own host.
        OsSetEnv("QUARNELIX_ONLINE_HOST", c.host.c_str());
        Outcome r = vm.Take("IsOnline");
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r[0], c.online) << c.host;
    }
    // Unsetting keeps the last case's host from reaching later tests.
    OsUnsetEnv("QUARNELIX_ONLINE_HOST");
    // No connection stays in the list after the probes, whichever way they ended.
    EXPECT_EQ(*NetConnectionList(), nullptr);
}

}  // namespace

}  // namespace net_udp_host_test
