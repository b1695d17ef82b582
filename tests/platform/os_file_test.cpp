/*
 * Tests the platform file layer against the real file system and shell tools. It covers open
 * modes, interleaved reads and writes, and chunk windows, which are names that expose a byte range
 * of a container file or of a registered memory block. It also covers the PROGDIR: prefix,
 * OsExamineFile against stat, backslash conversion, and end-of-file on pipes and growing files.
 * The last tests cover interruptible pipe waits and where OsCreateSiblingTempFile puts a
 * replacement. Helpers from filetest (TempDir, WriteFile, ReadFile, PatternBytes, Shell) build the
 * fixtures and read back results independently of the code under test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/chunk_memory.h"
#include "platform/chunk_name.h"
#include "platform/file_test_util.h"
#include "platform/os_file.h"
#include "platform/os_process.h"
#include "support/special_files.h"

namespace os_file_test {

using namespace filetest;

namespace {

// Reads until OsReadFile returns 0, so an ended stream and an interrupted wait both stop it.
std::string ReadAll(qzPlatformFile* f) {
    std::string out;
    char buf[777];
    size_t n;
    while ((n = OsReadFile(f, buf, sizeof(buf))) > 0) out.append(buf, n);
    return out;
}

// MakeChunkName takes the size before the offset; the 0 here is used for container files, while
// the memory test passes -1.
std::string ChunkName(const std::string& container, uint64_t offset, uint64_t size) {
    char buf[1024];
    return MakeChunkName("part.bin", buf, sizeof(buf), 0, size, offset, container.c_str());
}

}  // namespace

TEST(OsFile, OpenModes) {
    TempDir dir;
    std::string path = dir / "new.bin";
    // Read mode does not create a missing file.
    EXPECT_EQ(OsOpenFile(path.c_str(), QZ_OPEN_READ), nullptr);
    qzPlatformFile* f = OsOpenFile(path.c_str(), QZ_OPEN_READWRITE);
    ASSERT_NE(f, nullptr);  // update mode creates a missing file
    // A freshly created stream reports size -1, as the pipe below does.
    EXPECT_EQ(f->size, -1);
    EXPECT_EQ(OsWriteFile(f, "hello", 5), 5u);
    EXPECT_EQ(OsCloseFile(f), 1);
    EXPECT_EQ(ReadFile(path), "hello");

    f = OsOpenFile(path.c_str(), QZ_OPEN_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 5);
    char resolved[4096];
    ASSERT_NE(realpath(path.c_str(), resolved), nullptr);
    // The stream's name is the resolved absolute path, compared against realpath.
    EXPECT_STREQ(f->name, resolved);
    EXPECT_EQ(OsWriteFile(f, "x", 1), 0u);  // read-only stream
    OsCloseFile(f);

    // Write mode truncates; a directory is not a file.
    f = OsOpenFile(path.c_str(), QZ_OPEN_WRITE);
    ASSERT_NE(f, nullptr);
    OsCloseFile(f);
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(OsOpenFile(dir.path().c_str(), QZ_OPEN_READ), nullptr);
}

TEST(OsFile, ReadAfterWriteSeesTheData) {
    TempDir dir;
    std::string path = dir / "rw.bin";
    WriteFile(path, "0123456789");
    // Trace: GetC reads '0' (position 1), PutC overwrites '1', "BC" overwrites '2' and '3', and
    // GetC reads '4' (position 5). Each seek returns the previous position: 5 here, then 4 after
    // the 3-byte read.
    qzPlatformFile* f = OsOpenFile(path.c_str(), QZ_OPEN_READ | QZ_OPEN_READWRITE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(OsGetC(f), '0');
    EXPECT_EQ(OsPutC(f, 'A'), 1);            // overwrites '1'
    EXPECT_EQ(OsWriteFile(f, "BC", 2), 2u);  // '2' and '3'
    EXPECT_EQ(OsGetC(f), '4');
    EXPECT_EQ(OsSeekFile(f, 1, QZ_SEEK_BEGINNING), 5);
    char buf[3] = {};
    EXPECT_EQ(OsReadFile(f, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "ABC");
    EXPECT_EQ(OsSeekFile(f, -2, QZ_SEEK_END), 4);
    // Ten bytes minus 2 from the end puts the position at 8.
    EXPECT_EQ(OsGetC(f), '8');
    EXPECT_EQ(OsSeekFile(f, -100, QZ_SEEK_CURRENT), -1);  // before the start: refused
    // The refused seek leaves the position at 9, and reading that last byte makes OsEof report 1.
    EXPECT_EQ(OsGetC(f), '9');
    EXPECT_EQ(OsEof(f), 1);
    OsCloseFile(f);
    EXPECT_EQ(ReadFile(path), "0ABC456789");
}

// dd with a block size of 1 cuts the reference bytes independently. The windows include one
// starting at 0, one ending exactly at the container's end (8000+192 = 8192) and an empty one.
TEST(OsFile, ChunkWindowMatchesDd) {
    TempDir dir;
    std::string container = dir / "container.bin";
    WriteFile(container, PatternBytes(8192, 7));
    const struct { uint64_t offset, size; } windows[] = {{1000, 500}, {0, 1}, {8000, 192}, {4096, 0}};
    for (const auto& w : windows) {
        std::string expected = Shell("dd if='" + container + "' bs=1 skip=" + std::to_string(w.offset) +
                                     " count=" + std::to_string(w.size) + " status=none");
        ASSERT_EQ(expected.size(), w.size);
        std::string name = ChunkName(container, w.offset, w.size);
        qzPlatformFile* f = OsOpenFile(name.c_str(), QZ_OPEN_READ);
        ASSERT_NE(f, nullptr) << name;
        // window is 1 for a stream opened through a chunk name.
        EXPECT_EQ(f->window, 1);
        EXPECT_EQ(ReadAll(f), expected);
        EXPECT_EQ(OsEof(f), 1);
        EXPECT_EQ(OsGetC(f), -1);
        qzFileInfo info;
        ASSERT_EQ(OsExamineFile(f, &info), 1);
        // OsExamineFile reports the window's size, not the container's.
        EXPECT_EQ(info.size, static_cast<int64_t>(w.size));
        OsCloseFile(f);
    }
}

TEST(OsFile, SeeksNeverLeaveAWindow) {
    TempDir dir;
    std::string container = dir / "c.bin";
    std::string data = PatternBytes(4000, 3);
    WriteFile(container, data);
    // The window covers container bytes 1000 to 1099, so window position p maps to data[1000+p].
    std::string name = ChunkName(container, 1000, 100);
    qzPlatformFile* f = OsOpenFile(name.c_str(), QZ_OPEN_READ);
    ASSERT_NE(f, nullptr);
    char buf[200];

    OsSeekFile(f, 5000, QZ_SEEK_BEGINNING);  // past the end: stops at the end
    EXPECT_EQ(f->position, 100);
    EXPECT_EQ(OsReadFile(f, buf, sizeof(buf)), 0u);
    EXPECT_EQ(OsGetC(f), -1);
    EXPECT_EQ(OsEof(f), 1);

    OsSeekFile(f, -500, QZ_SEEK_CURRENT);  // before the start: stops at the start
    EXPECT_EQ(f->position, 0);
    EXPECT_EQ(OsGetC(f), static_cast<unsigned char>(data[1000]));

    // 10 bytes before the window's end is position 90, that is container bytes 1090 to 1099;
    // asking for 200 still gives only 10.
    OsSeekFile(f, -10, QZ_SEEK_END);
    EXPECT_EQ(OsReadFile(f, buf, sizeof(buf)), 10u);
    EXPECT_EQ(std::string(buf, 10), data.substr(1090, 10));

    OsSeekFile(f, 0, 99);  // absolute container position 0: clipped too
    EXPECT_EQ(f->position, 0);
    OsSeekFile(f, 50, QZ_SEEK_BEGINNING);
    EXPECT_EQ(OsReadFile(f, buf, sizeof(buf)), 50u);  // a read is cut at the window's end
    EXPECT_EQ(std::string(buf, 50), data.substr(1050, 50));
    OsCloseFile(f);
}

TEST(OsFile, ChunkWindowsAreReadOnly) {
    TempDir dir;
    std::string container = dir / "applet.qza";
    std::string data = PatternBytes(300, 9);
    WriteFile(container, data);
    std::string name = ChunkName(container, 10, 20);
    // Neither writing mode opens a window.
    EXPECT_EQ(OsOpenFile(name.c_str(), QZ_OPEN_WRITE), nullptr);
    EXPECT_EQ(OsOpenFile(name.c_str(), QZ_OPEN_READWRITE), nullptr);
    EXPECT_EQ(ReadFile(container), data);  // the container is untouched
    std::string missing = ChunkName(dir / "missing.qza", 0, 1);
    EXPECT_EQ(OsOpenFile(missing.c_str(), QZ_OPEN_READ), nullptr);
    // A name with the chunk prefix that does not parse is refused instead of being opened as a
    // path.
    EXPECT_EQ(OsOpenFile(":::chunk1:2*broken", QZ_OPEN_READ), nullptr);
}

TEST(OsFile, MemoryChunksOnlyForRegisteredBlocks) {
    static const unsigned char block[] = "registered memory block";
    char name[1024];
    // The window is 10 bytes at block+3. Bytes 3 to 12 of the literal are "istered me", and window
    // position 2 is 't'.
    MakeChunkName("m.txt", name, sizeof(name), -1, 10, 0, block + 3);
    EXPECT_EQ(OsOpenFile(name, QZ_OPEN_READ), nullptr);  // not registered: like a missing file
    ASSERT_TRUE(RegisterChunkMemory(block, sizeof(block)));
    qzPlatformFile* f = OsOpenFile(name, QZ_OPEN_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "istered me");
    OsSeekFile(f, 2, QZ_SEEK_BEGINNING);
    EXPECT_EQ(OsGetC(f), 't');
    EXPECT_EQ(OsWriteFile(f, "x", 1), 0u);
    OsCloseFile(f);
    // A window that runs past the registered block fails as well.
    MakeChunkName("m.txt", name, sizeof(name), -1, sizeof(block), 0, block + 3);
    EXPECT_EQ(OsOpenFile(name, QZ_OPEN_READ), nullptr);
    UnregisterChunkMemory(block);
    MakeChunkName("m.txt", name, sizeof(name), -1, 10, 0, block + 3);
    // After UnregisterChunkMemory the same name that worked before is refused again.
    EXPECT_EQ(OsOpenFile(name, QZ_OPEN_READ), nullptr);
}

TEST(OsFile, ProgDirIsTheExecutablesFolder) {
    char exe[1024];
    ASSERT_TRUE(MacGetExecutablePath(exe, sizeof(exe)));
    std::string folder(exe, GetPathPartEnd(exe));
    // The process id in the leaf keeps concurrent runs from sharing a file next to the executable.
    std::string leaf = "qzprogdir." + std::to_string(getpid()) + ".txt";
    WriteFile(folder + "/" + leaf, "next to the program");
    std::string name = "PROGDIR:" + leaf;
    qzPlatformFile* f = OsOpenFile(name.c_str(), QZ_OPEN_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "next to the program");
    OsCloseFile(f);
    std::remove((folder + "/" + leaf).c_str());
    char bundle[1024];
    ASSERT_TRUE(MacGetBundlePath(bundle, sizeof(bundle)));
    EXPECT_EQ(folder, bundle);
}

TEST(OsFile, ExamineMatchesStat) {
    TempDir dir;
    std::string path = dir / "ex.bin";
    WriteFile(path, std::string(1234, 'z'));
    ASSERT_EQ(chmod(path.c_str(), 0751), 0);
    qzPlatformFile* f = OsOpenFile(path.c_str(), QZ_OPEN_READ);
    ASSERT_NE(f, nullptr);
    qzFileInfo info;
    ASSERT_EQ(OsExamineFile(f, &info), 1);
    // stat prints the size and the access, modify and change times as whole seconds, which are
    // compared field by field below.
    std::string st = Shell("stat -c '%s %X %Y %Z' '" + path + "'");
    long long size, at, mt, ct;
    ASSERT_EQ(std::sscanf(st.c_str(), "%lld %lld %lld %lld", &size, &at, &mt, &ct), 4);
    EXPECT_EQ(info.size, size);
    EXPECT_EQ(info.accessTime, at);
    EXPECT_EQ(info.modifyTime, mt);
    EXPECT_EQ(info.changeTime, ct);
    EXPECT_EQ(info.isDirectory, 0);
    // 0751: owner rwx, group r-x, others --x.
    EXPECT_EQ(info.protection, QZ_PROT_READ_USR | QZ_PROT_WRITE_USR | QZ_PROT_EXECUTE_USR | QZ_PROT_READ_GRP |
                                   QZ_PROT_EXECUTE_GRP | QZ_PROT_EXECUTE_OTH);
    EXPECT_STREQ(info.name, f->name);
    OsCloseFile(f);
}

TEST(OsFile, PathConversion) {
    char buf[QZ_PATH_MAX];
    EXPECT_STREQ(OsConvertPath("a\\b\\c.txt", buf), "a/b/c.txt");
    const char* chunk = ":::chunk1:2*a\\b?c:\\d";
    // A chunk name passes through unchanged, backslashes included.
    EXPECT_STREQ(OsConvertPath(chunk, buf), chunk);
    std::string longPath(1024, '\\');
    // EXPECT_EQ on pointers: a 1024-character path is not converted, and the input pointer itself
    // is returned.
    EXPECT_EQ(OsConvertPath(longPath.c_str(), buf), longPath.c_str());  // used as it is
    std::string almost(1023, '\\');
    // One character shorter still fits in buf, so every backslash becomes a slash.
    EXPECT_EQ(std::string(OsConvertPath(almost.c_str(), buf)), std::string(1023, '/'));
}

// A pipe ends at a read that gives nothing, not before the first one (opening it does not wait for
// a writer, and a writer that has not come yet has not ended); a plain file ends where it ends now,
// also after it grew.
TEST(OsFile, FilesEndAtAReadThatGivesNothing) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    qzPlatformFile* in = OsOpenFile(fifo.c_str(), QZ_OPEN_READ);
    ASSERT_NE(in, nullptr);
    // A pipe has no known size, so it reports -1.
    EXPECT_EQ(in->size, -1);
    std::string data;
    for (int i = 0; data.size() < 50000; i++) data += std::to_string(i) + ",";
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        qzPlatformFile* out = OsOpenFile(fifo.c_str(), QZ_OPEN_WRITE);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(OsWriteFile(out, data.data(), data.size()), data.size());
        EXPECT_EQ(OsCloseFile(out), 1);
    });
    // The writer has not opened yet, so the pipe has not ended.
    EXPECT_EQ(OsEof(in), 0);
    // A pipe stays where it is: only a seek there succeeds.
    EXPECT_EQ(OsSeekFile(in, 0, QZ_SEEK_CURRENT), 0);
    EXPECT_EQ(OsSeekFile(in, 0, QZ_SEEK_BEGINNING), 0);
    EXPECT_EQ(OsSeekFile(in, 4, QZ_SEEK_BEGINNING), -1);
    EXPECT_EQ(OsSeekFile(in, 0, QZ_SEEK_END), -1);
    // ReadAll only stops after the writer closes, because reads wait for data that has not come
    // yet.
    EXPECT_EQ(ReadAll(in), data);
    EXPECT_EQ(OsEof(in), 1);
    writer.join();
    OsCloseFile(in);

    const std::string path = dir / "grows";
    WriteFile(path, "abc");
    in = OsOpenFile(path.c_str(), QZ_OPEN_READ);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(ReadAll(in), "abc");
    EXPECT_EQ(OsEof(in), 1);
    std::ofstream(path, std::ios::app) << "defg";
    // After the file grows, OsEof reports 0 again and the new bytes become readable.
    EXPECT_EQ(OsEof(in), 0);
    EXPECT_EQ(ReadAll(in), "defg");
    EXPECT_EQ(OsEof(in), 1);
    OsCloseFile(in);
}

// Interrupted file waits end at once: a read from a pipe whose writer sends nothing, and opening a
// pipe for writing that no reader has opened. Without the interruption the open waits for its reader.
TEST(OsFile, InterruptedWaitsOnPipesEndAtOnce) {
    TempDir dir;
    const std::string fifo = dir / "fifo", lonely = dir / "lonely";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(lonely.c_str(), 0600), 0);
    qzPlatformFile* in = OsOpenFile(fifo.c_str(), QZ_OPEN_READ);
    ASSERT_NE(in, nullptr);
    // A non-blocking writer that never writes keeps the pipe open, so the read below waits instead
    // of seeing the end.
    const int silent = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(silent, 0);
    EXPECT_FALSE(OsTakeInterruptedFileWait());
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        OsInterruptFileWaits(true);
    });
    const auto start = std::chrono::steady_clock::now();
    char byte;
    // The read returns 0 once the interrupter sets the flag, roughly 200 ms later.
    EXPECT_EQ(OsReadFile(in, &byte, 1), 0u);
    interrupter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The interruption is recorded so the caller can tell it apart from an end of file.
    EXPECT_TRUE(OsTakeInterruptedFileWait());
    EXPECT_EQ(OsEof(in), 0);  // interrupted, not ended
    // While waits are still interrupted, opening a pipe that has no reader for writing fails at
    // once and records another interrupted wait.
    EXPECT_EQ(OsOpenFile(lonely.c_str(), QZ_OPEN_WRITE), nullptr);
    EXPECT_TRUE(OsTakeInterruptedFileWait());
    // Waits must be re-enabled before the second part, or the open below would fail immediately
    // too.
    OsInterruptFileWaits(false);
    EXPECT_FALSE(OsFileWaitsInterrupted());
    close(silent);
    OsCloseFile(in);

    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        qzPlatformFile* r = OsOpenFile(lonely.c_str(), QZ_OPEN_READ);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ReadAll(r), "hi");
        OsCloseFile(r);
    });
    // With waits enabled, this open blocks until the reader thread opens the pipe about 100 ms
    // later.
    qzPlatformFile* out = OsOpenFile(lonely.c_str(), QZ_OPEN_WRITE);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(OsWriteFile(out, "hi", 2), 2u);
    OsCloseFile(out);
    reader.join();
    EXPECT_FALSE(OsTakeInterruptedFileWait());
}

// A replacement is made beside a regular file or a new one; a device, a pipe and a file in a
// folder where no file can be made are written in place. The names are absolute, whatever the
// current directory is later.
TEST(OsFile, ReplacementsAreMadeBesidePlainFilesOnly) {
    TempDir dir;
    WriteFile(dir / "plain.txt", "old");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const bool device = qztest::MakeNullDevice(dir / "null");
    ASSERT_EQ(mkdir((dir / "frozen").c_str(), 0755), 0);
    WriteFile(dir / "frozen/shared.txt", "old");
    qztest::FrozenFolder frozen(dir / "frozen");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The relative names below are resolved from dir, so the test can check that the final names
    // come out absolute.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string abs = here;
    struct Case {
        const char* name;
        bool run;
        bool made;    // OsCreateSiblingTempFile succeeds
        bool beside;  // with a temporary file beside the target
    } cases[] = {
        {"plain.txt", true, true, true},
        {"new.txt", true, true, true},
        {"fifo", true, true, false},
        {"null", device, true, false},
        {"frozen/shared.txt", frozen.Ready(), true, false},
        {"frozen/new.txt", frozen.Ready(), false, false},
    };
    for (const Case& c : cases) {
        if (!c.run) continue;
        std::string temp = "unset", final;
        EXPECT_EQ(OsCreateSiblingTempFile(c.name, &temp, &final), c.made) << c.name;
        if (!c.made) continue;
        EXPECT_EQ(final, abs + "/" + c.name) << c.name;
        if (c.beside) {
            // rfind(prefix, 0) == 0 tests that the temporary name starts with the final name
            // followed by ".qz".
            EXPECT_EQ(temp.rfind(final + ".qz", 0), 0u) << c.name << " " << temp;
            EXPECT_TRUE(Exists(temp)) << c.name;
            std::remove(temp.c_str());
        } else {
            // For in-place writes the temporary name comes back empty, overwriting the "unset" it
            // started with.
            EXPECT_EQ(temp, "") << c.name;
        }
    }
    // The working directory is restored before the skips, so later tests do not run inside the
    // temporary folder.
    ASSERT_EQ(chdir(cwd), 0);
    // Skipping here, after the loop, still lets every case that could run do so before the test is
    // marked skipped.
    if (!device) GTEST_SKIP() << "no device can be made here (not root)";
    if (!frozen.Ready()) GTEST_SKIP() << "no folder here refuses new files to this user";
}

}  // namespace os_file_test
