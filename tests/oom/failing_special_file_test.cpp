// Whole-file commands on files that are not plain files, at each failing allocation: a named pipe
// whose writer gives the data or whose reader takes it, a null device, and a writable file in a
// folder where no file can be made. Every run ends whole or with ERR_MEM (nothing leaks: the leak
// checker runs at exit), the pipe and the device stay what they are, no temporary file is left
// anywhere, and a plain destination is either missing or whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "libs/brush/brush_lib.h"
#include "libs/dos/dos.h"
#include "libs/sound/sound.h"
#include "oom/alloc_faults.h"
#include "platform/file_test_util.h"
#include "platform/host/host.h"
#include "runtime/runtime.h"
#include "support/commands.h"
#include "support/headless_start.h"
#include "support/special_files.h"

namespace failing_special_file_test {

using filetest::TempDir;
using qztest::Arg;
using qztest::Peer;

class FailingSpecialFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qztest::StartHeadlessDriver(true)); }
    void TearDown() override {
        SetRuntimeAttrs(nullptr, {{QZ_RTA_QUIET, 0}});
        HostStopDriver();
    }
};

unsigned FileType(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Whether this process holds the file open.
bool HeldOpen(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
    }
    return false;
}

// The temporary files (".qz" and a number behind a name) left anywhere below root.
std::vector<std::string> TemporaryFiles(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename().string().find(".qz") != std::string::npos) found.push_back(entry.path());
    return found;
}

TEST_F(FailingSpecialFile, WholeFileCommandsOnPipesDevicesAndFrozenFolders) {
    TempDir dir;
    std::string data;
    for (int i = 0; data.size() < 50000; i++) data += "line " + std::to_string(i) + "\n";
    const std::string plain = dir / "data", packed = dir / "packed", fifo = dir / "fifo", null = dir / "null";
    const std::string pipes = dir / "pipes", dest = dir / "dest", frozenFile = dir / "frozen/shared.txt";
    filetest::WriteFile(plain, data);
    for (const std::string& folder : {pipes, dest, dir / "frozen"}) ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((pipes + "/data").c_str(), 0600), 0);
    filetest::WriteFile(frozenFile, "old");
    const bool device = qztest::MakeNullDevice(null);
    qztest::FrozenFolder frozen(dir / "frozen");

    qztest::Commands vm{&qzDosLibrary, &qzSoundLibrary, &qzBrushLibrary};
    SetRuntimeAttrs(vm, {{QZ_RTA_QUIET, 1}});
    vm.Ok("CompressFile", {plain, packed});
    const std::string packedData = filetest::ReadFile(packed);
    vm.Ok("CreateSample", {1, Arg::List({10, 20, 30}), 8000});
    vm.Ok("CreateBrush", {1, 40, 20, 0xFF8000});

    // The pipe the peer serves (or the device, the frozen file); what the command must have made
    // when it succeeds: what the reader took, or a file and its contents ("" where not checked).
    enum Where { kFifo, kPipesData, kNull, kFrozen };
    const std::string paths[] = {fifo, pipes + "/data", null, frozenFile};
    struct Row {
        std::string command;
        std::vector<Arg> args;
        Where where;
        Peer peer;
        std::string feed, received, file, content;
    };
    const std::vector<Row> rows = {
        {"FileToString", {fifo}, kFifo, Peer::kWriter, data, "", "", ""},
        {"MD5", {fifo}, kFifo, Peer::kWriter, data, "", "", ""},
        {"CopyFile", {fifo, dest}, kFifo, Peer::kWriter, data, "", dest + "/fifo", data},
        {"DecompressFile", {fifo, dest + "/out"}, kFifo, Peer::kWriter, packedData, "", dest + "/out", data},
        {"StringToFile", {data, fifo}, kFifo, Peer::kReader, "", data, "", ""},
        {"DecompressFile", {packed, fifo}, kFifo, Peer::kReader, "", data, "", ""},
        {"CopyFile", {plain, pipes}, kPipesData, Peer::kReader, "", data, "", ""},
        {"SaveSample", {1, fifo}, kFifo, Peer::kReader, "", "", "", ""},
        {"SaveBrush", {1, fifo}, kFifo, Peer::kReader, "", "", "", ""},
        {"StringToFile", {data, null}, kNull, Peer::kNone, "", "", "", ""},
        {"CopyFile", {plain, dir.path(), "null"}, kNull, Peer::kNone, "", "", "", ""},
        {"SaveBrush", {1, null}, kNull, Peer::kNone, "", "", "", ""},
        {"StringToFile", {data, frozenFile}, kFrozen, Peer::kNone, "", "", frozenFile, data},
        {"CompressFile", {plain, frozenFile}, kFrozen, Peer::kNone, "", "", frozenFile, packedData},
        {"CopyFile", {plain, dir / "frozen", "shared.txt"}, kFrozen, Peer::kNone, "", "", frozenFile, data},
        {"SaveBrush", {1, frozenFile}, kFrozen, Peer::kNone, "", "", "", ""},
    };
    for (const Row& r : rows) {
        if ((r.where == kNull && !device) || (r.where == kFrozen && !frozen.Ready())) continue;
        const std::string label = r.command + " " + paths[r.where];
        const unsigned type = FileType(paths[r.where]);
        // The arguments are made once: pushing them again could run out of memory outside any
        // protected call.
        std::vector<Arg> args;
        for (const Arg& arg : r.args) {
            arg.PushOnto(vm);
            args.push_back(qztest::V(VmGetTop(vm)));
        }
        std::unique_ptr<qztest::PipePeer> peer;
        auto serve = [&] { peer = std::make_unique<qztest::PipePeer>(paths[r.where], r.peer, r.feed, 1 << 20); };
        serve();
        int result = 0;
        uint64_t count = ForEachFailingAllocation(
            [&] {
                try {
                    result = vm.CallErr(r.command, args);
                } catch (const std::bad_alloc&) {
                    result = ERR_MEM;
                }
            },
            [&](uint64_t n) {
                const std::string received = peer->Stop();
                EXPECT_TRUE(result == 0 || result == ERR_MEM) << label << ", allocation " << n << ": " << result;
                EXPECT_EQ(FileType(paths[r.where]), type) << label << ", allocation " << n;
                EXPECT_FALSE(HeldOpen(paths[r.where])) << label << ", allocation " << n;
                EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{}) << label << ", allocation " << n;
                if (result == 0 && !r.received.empty()) {
                    EXPECT_TRUE(received == r.received) << label << ", allocation " << n << ": " << received.size();
                }
                if (!r.file.empty() && (result == 0 || r.where != kFrozen)) {
                    // A plain destination is whole or missing; a file written in place is whole
                    // when the command succeeded.
                    const bool exists = FileType(r.file) != 0;
                    EXPECT_TRUE(result == 0 ? exists : true) << label << ", allocation " << n;
                    if (exists) {
                        EXPECT_TRUE(filetest::ReadFile(r.file) == r.content) << label << ", allocation " << n;
                    }
                }
                if (r.where != kFrozen && !r.file.empty()) std::remove(r.file.c_str());
                serve();
            });
        peer.reset();
        EXPECT_GT(count, 0u) << label;
        VmSetTop(vm, 0);
    }
    if (!device) GTEST_SKIP() << "no device can be made here (not root)";
    if (!frozen.Ready()) GTEST_SKIP() << "no folder here refuses new files to this user";
}

}  // namespace failing_special_file_test
