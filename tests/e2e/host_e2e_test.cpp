// End to end: the real player, headless and with SDL's dummy video driver, ends a long wait through the quit path when
// its input script asks to quit and when it gets SIGINT or SIGTERM, also in the middle of one long command (a pattern
// search, a file command reading a file that never ends or a huge one, Execute waiting for its program, a command
// waiting on a pipe) or of a loop that makes no call, with every shutdown step done (a file it wrote is complete);
// whole-file commands read and write pipes and devices through, and write a file in place where none can be made
// beside it; a bad input script stops it before the applet runs, naming the line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include "asm/asm.h"
#include "e2e/busy_loops.h"
#include "e2e/player_run.h"
#include "net/net_test_util.h"
#include "support/special_files.h"
#include "support/wait_until.h"

extern char** environ;

namespace host_e2e_test {

namespace {

using qztest::Peer;
using qztest::PipePeer;

// Opens out.txt, writes a line into its buffer, says that it waits, runs `wait` and says that it
// waited.
std::string WaitingApplet(const std::string& wait) {
    return R"(
.applet
.record 10 u8 6 u8 0
.function main
  .source "@wait.qzs"
  .line 1
    GETGLOBAL r0 "openfile"
    LOADK r1 1
    LOADK r2 "out.txt"
    LOADK r3 1006
    CALL r0 4 1
    GETGLOBAL r0 "writeline"
    LOADK r1 1
    LOADK r2 "written before the wait"
    CALL r0 3 1
  .line 2
    GETGLOBAL r0 "debugprint"
    LOADK r1 "waiting"
    CALL r0 2 1
  .line 3
)" + wait + R"(
  .line 4
    GETGLOBAL r0 "debugprint"
    LOADK r1 "waited"
    CALL r0 2 1
    RETURN r0 1
.end
)";
}

// Waits 60 seconds in Wait, which handles events.
const char* const kWait = R"(
    GETGLOBAL r0 "wait"
    LOADK r1 60
    LOADK r2 0
    CALL r0 3 1
)";

// Waits in one pattern search that backtracks for hours over 3000 letters, all inside one command.
const char* const kMatch = R"(
    GETGLOBAL r0 "patternfindstrdirect"
    GETGLOBAL r1 "repeatstr"
    LOADK r2 "a"
    LOADK r3 3000
    CALL r1 3 2
    LOADK r2 "a*a*a*b"
    CALL r0 3 2
)";

// Long file commands on "feed", a file that never ends (below); Execute waits for a program that runs for a minute
// and writes its process id to child.pid first.
const char* const kReadTable = R"(
    GETGLOBAL r0 "openfile"
    LOADK r1 2
    LOADK r2 "feed"
    LOADK r3 1005
    CALL r0 4 1
    GETGLOBAL r0 "readtable"
    LOADK r1 2
    CALL r0 2 2
)";
const char* const kFileToString = R"(
    GETGLOBAL r0 "filetostring"
    LOADK r1 "feed"
    CALL r0 2 3
)";
const char* const kMd5 = R"(
    GETGLOBAL r0 "md5"
    LOADK r1 "feed"
    CALL r0 2 2
)";
const char* const kCrc32 = R"(
    GETGLOBAL r0 "crc32"
    LOADK r1 "feed"
    CALL r0 2 2
)";
const char* const kExecute = R"(
    GETGLOBAL r0 "execute"
    LOADK r1 "sh -c 'echo $$ > child.pid; exec sleep 60'"
    CALL r0 2 1
)";
// The commands that take the size a file has when it is opened read a plain file instead of the
// feed: "big", a large sparse file, or "packed" (below). The files they make go into the
// directory "dest"; ApplyPatch writes "patched" as it goes (a file the applet opened, which keeps
// what was written).
const char* const kCompress = R"(
    GETGLOBAL r0 "compressfile"
    LOADK r1 "big"
    LOADK r2 "dest/packed"
    CALL r0 3 2
)";
const char* const kDecompress = R"(
    GETGLOBAL r0 "decompressfile"
    LOADK r1 "packed"
    LOADK r2 "dest/unpacked"
    CALL r0 3 2
)";
const char* const kCopyFile = R"(
    GETGLOBAL r0 "copyfile"
    LOADK r1 "big"
    LOADK r2 "dest"
    CALL r0 3 1
)";
const char* const kApplyPatch = R"(
    GETGLOBAL r0 "openfile"
    LOADK r1 2
    LOADK r2 "big"
    LOADK r3 1005
    CALL r0 4 1
    GETGLOBAL r0 "openfile"
    LOADK r1 3
    LOADK r2 "wait.qza"
    LOADK r3 1005
    CALL r0 4 1
    GETGLOBAL r0 "openfile"
    LOADK r1 4
    LOADK r2 "patched"
    LOADK r3 1006
    CALL r0 4 1
    GETGLOBAL r0 "applypatch"
    LOADK r1 2
    LOADK r2 3
    LOADK r3 4
    CALL r0 4 1
)";

// A packed file of about `bytes` bytes that unpacks to some 150 times as many: the header, a
// zlib header and one block of fixed codes that is never closed, holding a zero byte and then
// copies of 258 bytes from one byte back.
std::string PackedZeros(size_t bytes) {
    std::string out("QZPK\0\0\0\0\x78\x01", 10);
    uint32_t pending = 0;
    int count = 0;
    auto bits = [&](uint32_t value, int n) {  // least significant bit first
        pending |= value << count;
        for (count += n; count >= 8; count -= 8, pending >>= 8) out += static_cast<char>(pending & 0xFF);
    };
    auto code = [&](uint32_t value, int n) {  // a code: most significant bit first
        for (int i = n - 1; i >= 0; i--) bits((value >> i) & 1, 1);
    };
    bits(0, 1);     // not the last block
    bits(1, 2);     // fixed codes
    code(0x30, 8);  // the literal 0
    while (out.size() < bytes) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    return out;
}

// A file that never ends: a named pipe that a thread fills with `head` once and then with `unit`
// over and over, at most about 30 MB a second, until the feed goes. A command reading it never
// gets to its end, however fast the machine: only a quit request ends it, and what it builds stays
// small.
class Feed {
public:
    Feed(const std::string& path, const std::string& head, const std::string& unit) : path_(path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        std::string block;
        while (block.size() < 65536) block += unit;
        thread_ = std::thread([this, head, block] { Run(head, block); });
    }
    ~Feed() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run(const std::string& head, const std::string& block) {
        // A reader that goes makes the write fail instead of ending the test.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        int fd = -1;
        while (!stop_ && (fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string pending = head + block;
        size_t done = 0;
        while (!stop_ && fd >= 0) {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = write(fd, pending.data() + done, pending.size() - done);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) break;
            done += size_t(n);
            if (done == pending.size()) {
                pending = block;
                done = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        if (fd >= 0) close(fd);
    }

    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// Calls a command with arguments given as assembler constants ("{file=NAME}" stands for an options
// table that holds the file) and prints its first `print` results on one line.
std::string CallCode(const std::string& name, const std::vector<std::string>& args, int print) {
    std::string code = "    GETGLOBAL r0 " + Quote(name) + "\n";
    int r = 1;
    for (const std::string& a : args) {
        const std::string reg = "r" + std::to_string(r++);
        if (a.rfind("{file=", 0) == 0)
            code += "    NEWTABLE " + reg + " 0 0\n    SETTABLE " + reg + " \"file\" " +
                    Quote(a.substr(6, a.size() - 7)) + "\n";
        else
            code += "    LOADK " + reg + " " + a + "\n";
    }
    code += "    CALL r0 " + std::to_string(r) + " " + std::to_string(print + 1) + "\n";
    if (print) {
        code += "    GETGLOBAL r10 \"debugprint\"\n";
        for (int i = 0; i < print; i++) code += "    MOVE r" + std::to_string(11 + i) + " r" + std::to_string(i) + "\n";
        code += "    CALL r10 " + std::to_string(print + 1) + " 1\n";
    }
    return code;
}

// The whole of "data" written to `target` through StringToFile.
std::string StringToFileCode(const std::string& target) {
    return "    GETGLOBAL r0 \"filetostring\"\n    LOADK r1 \"data\"\n    CALL r0 2 3\n"
           "    GETGLOBAL r2 \"stringtofile\"\n    MOVE r3 r0\n    LOADK r4 " +
           Quote(target) + "\n    CALL r2 3 1\n";
}

// The packed form of data, as CompressFile writes it.
std::string Packed(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        data.size(), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(size);
    return std::string("QZPK\0\0\0\0", 8) + out;
}

// What a packed file unpacks to, or "" when it is no packed file of at most `limit` bytes.
std::string Unpacked(const std::string& packed, size_t limit) {
    if (packed.compare(0, 8, std::string("QZPK\0\0\0\0", 8)) != 0) return "";
    std::string out(limit, '\0');
    uLongf size = limit;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(packed.data() + 8),
                   packed.size() - 8) != Z_OK)
        return "";
    out.resize(size);
    return out;
}

class HostE2E : public ::testing::Test {
protected:
    std::string dir;
    pid_t pid = -1;

    void SetUp() override {
        char pattern[] = "/tmp/qzhoste2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const auto& [name, wait] : {std::pair{"wait.qza", kWait}, {"match.qza", kMatch}}) Assemble(name, wait);
    }
    void Assemble(const std::string& name, const char* wait) {
        std::string error;
        std::vector<uint8_t> bytes = QzAssemble(WaitingApplet(wait), &error);
        ASSERT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/" + name, bytes);
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string Read(const std::string& name) const { return ReadAll(dir + "/" + name); }

    // Starts the player on the applet with the driver and the input script named (or none).
    void Start(const std::string& inputScript, const std::string& driver = "headless",
               const std::string& appletName = "wait.qza") {
        std::vector<std::string> env;
        for (char** e = environ; *e; e++) {
            std::string v = *e;
            if (v.rfind("QUARNELIX_", 0) != 0 && v.rfind("SDL_VIDEODRIVER=", 0) != 0) env.push_back(v);
        }
        env.push_back("QUARNELIX_DRIVER=" + driver);
        if (driver == "sdl") env.push_back("SDL_VIDEODRIVER=dummy");
        if (!inputScript.empty()) env.push_back("QUARNELIX_INPUT=" + inputScript);
        std::vector<char*> envp;
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);

        std::string player = BinaryDir() + "/bin/qzplayer", applet = dir + "/" + appletName;
        std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        char* argv[] = {player.data(), const_cast<char*>("-QUIET"), applet.data(), nullptr};
        // Signals the test runs with ignored (a background job's SIGINT) are not passed on.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        ASSERT_EQ(posix_spawn(&pid, player.c_str(), &actions, &attr, argv, envp.data()), 0);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Waits for the player to end: its exit status, or -1 when it had to be killed or was ended
    // by a signal.
    int Finish(std::chrono::seconds limit) {
        int status = 0;
        if (qztest::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit,
                              std::chrono::milliseconds(10))) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        ADD_FAILURE() << "the player did not end";
        return -1;
    }

    // Waits until the applet has said that it waits.
    bool AppletWaiting() {
        return qztest::WaitUntil([&] { return Read("stdout").find("waiting") != std::string::npos; },
                                 std::chrono::seconds(30), std::chrono::milliseconds(10));
    }
};

TEST_F(HostE2E, InputScriptQuitEndsTheWait) {
    std::ofstream(dir + "/input.txt") << "# quit as a user would\n300 quit\n";
    Start(dir + "/input.txt");
    EXPECT_EQ(Finish(std::chrono::seconds(30)), 0);
    EXPECT_EQ(Read("stdout"), "waiting\n");
    EXPECT_EQ(Read("stderr"), "");
    EXPECT_EQ(Read("out.txt"), "written before the wait\n");
}

TEST_F(HostE2E, SignalsEndThePlayerThroughShutdown) {
    // The applet waits in Wait, which handles events, in one long pattern search, which does not,
    // or in a loop that makes no call, however its backward jump is taken.
    struct Case {
        const char* driver;
        int signal;
        std::string applet;
    };
    std::vector<Case> cases = {{"headless", SIGINT, "wait.qza"},
                               {"headless", SIGTERM, "wait.qza"},
                               {"sdl", SIGTERM, "wait.qza"},
                               {"headless", SIGINT, "match.qza"},
                               {"headless", SIGTERM, "match.qza"}};
    for (const BusyLoop& loop : BusyLoops()) {
        cases.push_back({"headless", cases.size() % 2 ? SIGINT : SIGTERM, std::string(loop.kind) + ".qza"});
        Assemble(cases.back().applet, loop.code.c_str());
    }
    for (const Case& c : cases) {
        const int signal = c.signal;
        const std::string what = std::string(c.driver) + " " + c.applet + " " + std::to_string(signal);
        Start("", c.driver, c.applet);
        ASSERT_TRUE(AppletWaiting()) << what;
        // Well into the command that follows the message.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto sent = std::chrono::steady_clock::now();
        kill(pid, signal);
        EXPECT_EQ(Finish(std::chrono::seconds(30)), 0) << what;
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5)) << what;
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        EXPECT_EQ(Read("stdout"), "waiting\n") << what;
        EXPECT_EQ(Read("stderr"), "") << what;
        EXPECT_EQ(Read("out.txt"), "written before the wait\n") << what;
    }
}

// A file command that reads on and on, and Execute waiting for its program, end at once when the
// player is asked to quit, as the pattern search does; a command that writes a file leaves no
// half-made one behind.
TEST_F(HostE2E, SignalsEndLongFileCommandsAtOnce) {
    const std::string table = "QZT0";  // one pair, 1 = 2, given again and again
    const std::string pair = std::string("\x02\x3F\xF0\0\0\0\0\0\0\x02\x40\0\0\0\0\0\0\0", 18);
    const std::string text(4096, 'x');
    struct Case {
        const char* command;
        const char* wait;
        int signal;
        std::string head, unit;  // what the feed gives; no feed when unit is empty
        off_t big;               // the size of the sparse file "big", none when 0
        size_t packed;           // the size of the file "packed", none when 0
    };
    const Case cases[] = {
        {"readtable", kReadTable, SIGTERM, table, pair, 0, 0},
        {"filetostring", kFileToString, SIGINT, "", text, 0, 0},
        {"md5", kMd5, SIGTERM, "", text, 0, 0},
        {"crc32", kCrc32, SIGINT, "", text, 0, 0},
        {"compressfile", kCompress, SIGTERM, "", "", off_t{1} << 34, 0},
        {"decompressfile", kDecompress, SIGINT, "", "", 0, size_t{8} << 20},
        {"copyfile", kCopyFile, SIGTERM, "", "", off_t{1} << 31, 0},
        {"applypatch", kApplyPatch, SIGINT, "", "", off_t{1} << 34, 0},
        {"execute", kExecute, SIGTERM, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string applet = std::string(c.command) + ".qza";
        Assemble(applet, c.wait);
        ASSERT_EQ(mkdir((dir + "/dest").c_str(), 0700), 0);
        if (c.big) {
            std::ofstream(dir + "/big").close();
            ASSERT_EQ(truncate((dir + "/big").c_str(), c.big), 0);
        }
        if (c.packed) {
            const std::string packed = PackedZeros(c.packed);
            WriteBytes(dir + "/packed", std::vector<uint8_t>(packed.begin(), packed.end()));
        }
        {
            std::unique_ptr<Feed> feed;
            if (!c.unit.empty()) feed = std::make_unique<Feed>(dir + "/feed", c.head, c.unit);
            Start("", "headless", applet);
            ASSERT_TRUE(AppletWaiting()) << c.command;
            // Well into the command that follows the message.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            auto sent = std::chrono::steady_clock::now();
            kill(pid, c.signal);
            const int status = Finish(std::chrono::seconds(15));
            EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5)) << c.command;
            EXPECT_EQ(status, 0) << c.command;
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
        EXPECT_EQ(Read("stdout"), "waiting\n") << c.command;
        EXPECT_EQ(Read("stderr"), "") << c.command;
        EXPECT_EQ(Read("out.txt"), "written before the wait\n") << c.command;
        const std::string child = Read("child.pid");
        if (!child.empty()) kill(std::stoi(child), SIGKILL);
        int listed;
        EXPECT_EQ(CaptureOutput("ls -A '" + dir + "/dest'", &listed), "") << c.command;
        EXPECT_EQ(std::system(("rm -rf '" + dir + "/dest'").c_str()), 0);
        for (const char* name : {"feed", "child.pid", "big", "packed", "patched"})
            std::remove((dir + "/" + name).c_str());
    }
}

// Whole-file commands on files that are not plain: a named pipe whose writer gives data, whose
// reader takes it, or whose other end stays idle; a null device; a writable file in a folder where
// no file can be made. Every byte goes through, nothing is replaced (the pipe and the device stay
// what they are, the file is written in place), and a signal ends an idle wait at once with every
// shutdown step done: no temporary file is left.
TEST_F(HostE2E, WholeFileCommandsOnPipesDevicesAndUnwritableFolders) {
    std::string data;
    for (int i = 0; data.size() < 50000; i++) data += "line " + std::to_string(i) + "\n";
    const std::string packed = Packed(data);
    WriteBytes(dir + "/data", std::vector<uint8_t>(data.begin(), data.end()));
    WriteBytes(dir + "/packed", std::vector<uint8_t>(packed.begin(), packed.end()));
    for (const char* folder : {"/dest", "/pipes", "/devs", "/frozen"})
        ASSERT_EQ(mkdir((dir + folder).c_str(), 0755), 0);
    const bool devices = qztest::MakeNullDevice(dir + "/null") && qztest::MakeNullDevice(dir + "/devs/data");
    nettest::PythonHttpServer server;
    ASSERT_TRUE(server.Start());
    nettest::WriteFile(server.root.File("data"), data);
    const std::string url = Quote(server.Url("/data"));
    const std::string len = std::to_string(data.size()) + "\n";
    const std::string sample =
        "    GETGLOBAL r0 \"createsample\"\n    LOADK r1 1\n    NEWTABLE r2 0 0\n"
        "    SETTABLE r2 0 10\n    SETTABLE r2 1 20\n    LOADK r3 8000\n    CALL r0 4 1\n";
    const std::string brush = CallCode("createbrush", {"1", "40", "20", "16744448"}, 0);
    const std::string anim = brush + CallCode("createanim", {"2", "1", "20", "20", "2", "2"}, 0);
    const std::string readLine =
        CallCode("openfile", {"3", "\"fifo\"", "1005"}, 0) + CallCode("eof", {"3"}, 1) + CallCode("readline", {"3"}, 1);
    // FileToString of the pipe, printing the length.
    const std::string wholeLength =
        "    GETGLOBAL r0 \"filetostring\"\n    LOADK r1 \"fifo\"\n    CALL r0 2 3\n"
        "    GETGLOBAL r10 \"debugprint\"\n    MOVE r11 r1\n    CALL r10 2 1\n";
    // Sentinels: "same" (the two lines printed are equal); "packed" (packs data), "prefix:X" (starts
    // with X).
    enum Where { kFifo, kPipesData, kNull, kFrozen };
    // What the peer feeds, what the applet prints, what a reader takes, a file the row writes and
    // what it holds; an error the player reports instead of printing.
    struct Row {
        std::string what, code;
        Where where;
        Peer peer;
        std::string feed, printed, received, file, content, error;
    };
    auto row = [](std::string what, std::string code, Where where, Peer peer, std::string feed = "",
                  std::string printed = "", std::string received = "", std::string file = "", std::string content = "",
                  std::string error = "") {
        return Row{what, code, where, peer, feed, printed, received, file, content, error};
    };
    const std::vector<Row> rows = {
        // A pipe whose writer gives the data.
        row("filetostring", wholeLength, kFifo, Peer::kWriter, data, len),
        row("md5", CallCode("md5", {"\"data\""}, 1) + CallCode("md5", {"\"fifo\""}, 1), kFifo, Peer::kWriter, data,
            "same"),
        row("crc32", CallCode("crc32", {"\"data\""}, 1) + CallCode("crc32", {"\"fifo\""}, 1), kFifo, Peer::kWriter,
            data, "same"),
        row("compressfile", CallCode("compressfile", {"\"fifo\"", "\"dest/out\""}, 0), kFifo, Peer::kWriter, data, "",
            "", "dest/out", "packed"),
        row("decompressfile", CallCode("decompressfile", {"\"fifo\"", "\"dest/out\""}, 1), kFifo, Peer::kWriter, packed,
            len, "", "dest/out", data),
        row("copyfile", CallCode("copyfile", {"\"fifo\"", "\"dest\""}, 0), kFifo, Peer::kWriter, data, "", "",
            "dest/fifo", data),
        row("eof readline", readLine, kFifo, Peer::kWriter, data, "0\nline 0\n"),
        // A pipe whose reader takes everything.
        row("stringtofile", StringToFileCode("fifo"), kFifo, Peer::kReader, "", "", data),
        row("compressfile", CallCode("compressfile", {"\"data\"", "\"fifo\""}, 0), kFifo, Peer::kReader, "", "",
            "packed"),
        row("decompressfile", CallCode("decompressfile", {"\"packed\"", "\"fifo\""}, 0), kFifo, Peer::kReader, "", "",
            data),
        row("copyfile", CallCode("copyfile", {"\"data\"", "\"pipes\""}, 0), kPipesData, Peer::kReader, "", "", data),
        row("downloadfile", CallCode("downloadfile", {url, "{file=fifo}"}, 0), kFifo, Peer::kReader, "", "", data),
        row("savesnapshot", CallCode("savesnapshot", {"\"fifo\""}, 0), kFifo, Peer::kReader, "", "", "prefix:BM"),
        row("savesample", sample + CallCode("savesample", {"1", "\"fifo\""}, 0), kFifo, Peer::kReader, "", "",
            "prefix:RIFF"),
        row("savebrush", brush + CallCode("savebrush", {"1", "\"fifo\""}, 0), kFifo, Peer::kReader, "", "",
            "prefix:BM"),
        // The anim writers seek back over what they wrote: a pipe takes no such file.
        row("saveanim", anim + CallCode("saveanim", {"2", "\"fifo\""}, 0), kFifo, Peer::kReader, "", "", "prefix:GIF8",
            "", "", "SaveAnim"),
        row("saveanim avi", anim + CallCode("saveanim", {"2", "\"fifo\"", "1"}, 0), kFifo, Peer::kReader, "", "",
            "prefix:RIFF", "", "", "SaveAnim"),
        // A null device, written to and read from.
        row("stringtofile", StringToFileCode("null"), kNull, Peer::kNone),
        row("compressfile", CallCode("compressfile", {"\"data\"", "\"null\""}, 0), kNull, Peer::kNone),
        row("decompressfile", CallCode("decompressfile", {"\"packed\"", "\"null\""}, 0), kNull, Peer::kNone),
        row("copyfile", CallCode("copyfile", {"\"data\"", "\"devs\""}, 0), kNull, Peer::kNone),
        row("downloadfile", CallCode("downloadfile", {url, "{file=null}"}, 0), kNull, Peer::kNone),
        row("savesnapshot", CallCode("savesnapshot", {"\"null\""}, 0), kNull, Peer::kNone),
        row("savesample", sample + CallCode("savesample", {"1", "\"null\""}, 0), kNull, Peer::kNone),
        row("savebrush", brush + CallCode("savebrush", {"1", "\"null\""}, 0), kNull, Peer::kNone),
        row("saveanim", anim + CallCode("saveanim", {"2", "\"null\""}, 0), kNull, Peer::kNone),
        row("null sources",
            CallCode("filetostring", {"\"null\""}, 2) + CallCode("crc32", {"\"null\""}, 1) +
                CallCode("copyfile", {"\"null\"", "\"dest\""}, 0),
            kNull, Peer::kNone, "", " 0\n0\n", "", "dest/null", ""),
        // A writable file in a folder where no file can be made.
        row("stringtofile", StringToFileCode("frozen/shared.txt"), kFrozen, Peer::kNone, "", "", "",
            "frozen/shared.txt", data),
        row("compressfile", CallCode("compressfile", {"\"data\"", "\"frozen/shared.txt\""}, 0), kFrozen, Peer::kNone,
            "", "", "", "frozen/shared.txt", "packed"),
        row("decompressfile", CallCode("decompressfile", {"\"packed\"", "\"frozen/shared.txt\""}, 0), kFrozen,
            Peer::kNone, "", "", "", "frozen/shared.txt", data),
        row("copyfile", CallCode("copyfile", {"\"data\"", "\"frozen\"", "\"shared.txt\""}, 0), kFrozen, Peer::kNone, "",
            "", "", "frozen/shared.txt", data),
        row("downloadfile", CallCode("downloadfile", {url, "{file=frozen/shared.txt}"}, 0), kFrozen, Peer::kNone, "",
            "", "", "frozen/shared.txt", data),
        row("savesnapshot", CallCode("savesnapshot", {"\"frozen/shared.txt\""}, 0), kFrozen, Peer::kNone, "", "", "",
            "frozen/shared.txt", "prefix:BM"),
        row("savebrush", brush + CallCode("savebrush", {"1", "\"frozen/shared.txt\""}, 0), kFrozen, Peer::kNone, "", "",
            "", "frozen/shared.txt", "prefix:BM"),
        row("saveanim", anim + CallCode("saveanim", {"2", "\"frozen/shared.txt\""}, 0), kFrozen, Peer::kNone, "", "",
            "", "frozen/shared.txt", "prefix:GIF8"),
    };
    // Commands that wait on a pipe whose other end is idle (nobody, or a writer that gives nothing).
    struct Idle {
        std::string what, code;
        Where where;
        Peer peer;
    };
    const std::vector<Idle> idle = {
        {"filetostring", CallCode("filetostring", {"\"fifo\""}, 0), kFifo, Peer::kNone},
        {"md5", CallCode("md5", {"\"fifo\""}, 0), kFifo, Peer::kNone},
        {"crc32", CallCode("crc32", {"\"fifo\""}, 0), kFifo, Peer::kSilentWriter},
        {"compressfile", CallCode("compressfile", {"\"fifo\"", "\"dest/out\""}, 0), kFifo, Peer::kNone},
        {"compressfile", CallCode("compressfile", {"\"fifo\"", "\"dest/out\""}, 0), kFifo, Peer::kSilentWriter},
        {"decompressfile", CallCode("decompressfile", {"\"fifo\"", "\"dest/out\""}, 0), kFifo, Peer::kSilentWriter},
        {"copyfile", CallCode("copyfile", {"\"fifo\"", "\"dest\""}, 0), kFifo, Peer::kNone},
        {"copyfile", CallCode("copyfile", {"\"fifo\"", "\"dest\""}, 0), kFifo, Peer::kSilentWriter},
        {"readtable", CallCode("openfile", {"2", "\"fifo\"", "1005"}, 0) + CallCode("readtable", {"2"}, 0), kFifo,
         Peer::kSilentWriter},
        {"readline", readLine, kFifo, Peer::kNone},
        {"stringtofile", StringToFileCode("fifo"), kFifo, Peer::kNone},
        {"compressfile", CallCode("compressfile", {"\"data\"", "\"fifo\""}, 0), kFifo, Peer::kNone},
        {"copyfile", CallCode("copyfile", {"\"data\"", "\"pipes\""}, 0), kPipesData, Peer::kNone},
        {"openfile", CallCode("openfile", {"1", "\"fifo\"", "1006"}, 0), kFifo, Peer::kNone},
        {"downloadfile", CallCode("downloadfile", {url, "{file=fifo}"}, 0), kFifo, Peer::kNone},
    };
    const char* const names[] = {"fifo", "pipes/data", "null", "frozen/shared.txt"};
    auto fileType = [&](const std::string& name) {
        struct stat st;
        return lstat((dir + "/" + name).c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };
    // The files of the row before it runs.
    auto prepare = [&](Where where, const std::string& label) {
        if (where == kFifo || where == kPipesData) {
            ASSERT_EQ(mkfifo((dir + "/" + names[where]).c_str(), 0600), 0) << label;
        }
        WriteBytes(dir + "/frozen/shared.txt", {'o', 'l', 'd'});
    };
    // What every row leaves: the pipe or device as it was, no temporary file, nothing in dest but
    // the row's file; then the pipe goes.
    auto settle = [&](Where where, const std::string& file, const std::string& label) {
        if (where == kFifo || where == kPipesData) {
            EXPECT_EQ(fileType(names[where]), unsigned(S_IFIFO)) << label;
        }
        if (where == kNull) {
            EXPECT_EQ(fileType("null"), unsigned(S_IFCHR)) << label;
            EXPECT_EQ(fileType("devs/data"), unsigned(S_IFCHR)) << label;
        }
        int status;
        EXPECT_EQ(CaptureOutput("find '" + dir + "' -name '*.qz[0-9]*'", &status), "") << label;
        const std::string kept = file.rfind("dest/", 0) == 0 ? file.substr(5) + "\n" : "";
        EXPECT_EQ(CaptureOutput("ls -A '" + dir + "/dest'", &status), kept) << label;
        EXPECT_EQ(std::system(("rm -rf '" + dir + "/dest'/*").c_str()), 0);
        if (where == kFifo || where == kPipesData) std::remove((dir + "/" + names[where]).c_str());
    };
    auto matches = [&](const std::string& got, const std::string& expected) {
        if (expected == "packed") return Unpacked(got, data.size() + 1) == data;
        if (expected.rfind("prefix:", 0) == 0) return got.rfind(expected.substr(7), 0) == 0 && got.size() > 8;
        return got == expected;
    };
    WriteBytes(dir + "/frozen/shared.txt", {'o', 'l', 'd'});
    auto frozen = std::make_unique<qztest::FrozenFolder>(dir + "/frozen");
    const bool frozenReady = frozen->Ready();
    int number = 0;
    for (const Row& r : rows) {
        const std::string label = r.what + " " + names[r.where];
        if ((r.where == kNull && !devices) || (r.where == kFrozen && !frozenReady)) continue;
        const std::string applet = "row" + std::to_string(number++) + ".qza";
        Assemble(applet, r.code.c_str());
        prepare(r.where, label);
        std::string received;
        {
            PipePeer peer(dir + "/" + names[r.where], r.peer, r.feed);
            Start("", "headless", applet);
            const int status = Finish(std::chrono::seconds(60));
            if (r.error.empty()) {
                EXPECT_EQ(status, 0) << label;
            }
            received = peer.Stop();
        }
        if (!r.error.empty()) {
            // The command fails plainly, and the pipe stays what it is.
            EXPECT_NE(Read("stderr").find(r.error), std::string::npos) << label << ": " << Read("stderr");
            EXPECT_EQ(Read("stdout"), "waiting\n") << label;
            settle(r.where, r.file, label);
            continue;
        }
        const std::string out = Read("stdout");
        const bool framed =
            out.size() >= 15 && out.compare(0, 8, "waiting\n") == 0 && out.compare(out.size() - 7, 7, "waited\n") == 0;
        EXPECT_TRUE(framed) << label << ": " << out << Read("stderr");
        const std::string printed = framed ? out.substr(8, out.size() - 15) : out;
        if (r.printed == "same") {
            const size_t lf = printed.find('\n');
            EXPECT_TRUE(lf != std::string::npos && lf > 0 &&
                        printed == printed.substr(0, lf + 1) + printed.substr(0, lf + 1))
                << label << ": " << printed;
        } else {
            EXPECT_EQ(printed, r.printed) << label;
        }
        EXPECT_EQ(Read("stderr"), "") << label;
        if (r.peer == Peer::kReader) {
            EXPECT_TRUE(matches(received, r.received)) << label << ": " << received.size();
        }
        if (!r.file.empty()) {
            EXPECT_TRUE(matches(Read(r.file), r.content)) << label << ": " << Read(r.file).size();
        }
        settle(r.where, r.file, label);
    }
    frozen.reset();
    for (const Idle& r : idle) {
        const std::string label = r.what + " " + names[r.where] + (r.peer == Peer::kNone ? " alone" : " silent");
        const std::string applet = "idle" + std::to_string(number++) + ".qza";
        Assemble(applet, r.code.c_str());
        prepare(r.where, label);
        {
            PipePeer peer(dir + "/" + names[r.where], r.peer, "");
            Start("", "headless", applet);
            ASSERT_TRUE(AppletWaiting()) << label;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto sent = std::chrono::steady_clock::now();
            kill(pid, number % 2 ? SIGINT : SIGTERM);
            EXPECT_EQ(Finish(std::chrono::seconds(15)), 0) << label;
            EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5)) << label;
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
        EXPECT_EQ(Read("stdout"), "waiting\n") << label;
        EXPECT_EQ(Read("stderr"), "") << label;
        EXPECT_EQ(Read("out.txt"), "written before the wait\n") << label;
        settle(r.where, "", label);
    }
    if (!devices) GTEST_SKIP() << "no device can be made here (not root): the device rows did not run";
    if (!frozenReady) GTEST_SKIP() << "no folder here refuses new files to this user: those rows did not run";
}

TEST_F(HostE2E, BadDriverOrInputScriptStopsBeforeTheApplet) {
    Start("", "windows95");
    EXPECT_EQ(Finish(std::chrono::seconds(30)), 0);
    EXPECT_EQ(Read("stderr"),
              "QuarnelixPlayer: QUARNELIX_DRIVER: unknown driver \"windows95\" (use sdl or headless)\n");
    EXPECT_EQ(Read("stdout"), "");

    struct Case {
        std::string script;  // file content, or none for a missing file
        std::string message;
    };
    const Case cases[] = {
        {"100 key a\n200 jump\n", ":2: unknown event \"jump\""},
        {"100 move 1 two\n", ":1: bad number \"two\""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/input.txt";
        std::remove(path.c_str());
        if (!c.script.empty()) std::ofstream(path) << c.script;
        Start(path);
        EXPECT_EQ(Finish(std::chrono::seconds(30)), 0);
        std::string expected = c.script.empty()
                                   ? "QUARNELIX_INPUT: cannot read \"" + path + "\": No such file or directory"
                                   : path + c.message;
        EXPECT_EQ(Read("stderr"), "QuarnelixPlayer: " + expected + "\n");
        EXPECT_EQ(Read("stdout"), "");
        EXPECT_EQ(Read("out.txt"), "");
    }
}

// Asks whether there is sound, which opens the sound device, and prints the answer.
const char* const kSoundApplet = R"(
.applet
.record 10 u8 6 u8 0
.function main
  .source "@sound.qzs"
  .line 1
    GETGLOBAL r0 "debugprint"
    GETGLOBAL r1 "issound"
    CALL r1 1 2
    CALL r0 2 1
    RETURN r0 1
.end
)";

// With SDL's drivers and no sound card, opening the device leaves the sound libraries' own
// complaints off the console: the applet learns that there is no sound, and that is all.
TEST(HostSound, NoSoundCardPrintsNothingOfTheSoundLibraries) {
    char pattern[] = "/tmp/qzhostsoundXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string error;
    std::vector<uint8_t> bytes = QzAssemble(kSoundApplet, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    WriteBytes(dir + "/sound.qza", bytes);
    int status = 0;
    const std::string out = CaptureOutput(
        "cd '" + dir + "' && env -u QUARNELIX_INPUT QUARNELIX_DRIVER=sdl SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=alsa " +
            PlayerTimeout() + "'" + BinaryDir() + "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout sound.qza 2>stderr.txt",
        &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_TRUE(out == "0\n" || out == "1\n") << out;
    const std::string err = ReadAll(dir + "/stderr.txt");
    EXPECT_EQ(err.find("ALSA"), std::string::npos) << err;
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace

}  // namespace host_e2e_test
