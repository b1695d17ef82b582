/*
 * Tests the file container: CompressFileContainer writes a magic and four more header bytes, eight
 * in all, followed by one zlib stream, and DecompressFileContainer reads it back into a file or a
 * caller's buffer, optionally from an offset inside a larger file. Python's zlib checks the format
 * from outside in both directions. Other tests check that damaged input gives a distinct error
 * code, leaves the destination as it was and leaves no temporary files; that a stop callback ends
 * either direction; and that a file can be packed onto itself. gStopQuestions is shared by the
 * stop tests and is reset before each use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error_codes.h"
#include "libs/oracle.h"
#include "platform/packfile.h"

namespace packfile_test {

using namespace libtest;

namespace {

// Text-like data that compresses, with a few random bytes mixed in.
std::string Sample(size_t n, uint32_t seed) {
    // Only positions that are multiples of 7 keep their random byte; every other position takes
    // phrase character (i / 3) % 20. So i = 1 and 2 give 't' (index 0), and i = 3 to 5 give 'h'
    // (index 1).
    std::string r = RandomBytes(n, seed);
    for (size_t i = 0; i < n; i++)
        if (i % 7) r[i] = "the quick brown fox "[(i / 3) % 20];
    return r;
}

// Unpacks a whole file to another file, from offset 0 with no buffer; size and consumed are filled
// only when they are given.
int Unpack(const std::string& src, const std::string& dst, uint64_t* size = nullptr, uint64_t* consumed = nullptr) {
    return DecompressFileContainer(qzPackMagic, src.c_str(), dst.c_str(), 0, size, consumed, nullptr, 0);
}

// Counts how often stop was asked; StopAtSecondQuestion says no on the first question and yes from
// the second on.
int gStopQuestions = 0;
bool StopAtSecondQuestion() { return ++gStopQuestions >= 2; }

}  // namespace

TEST(PackFile, PackedFilesUnpackWithPythonZlib) {
    TempDir dir;
    // The sizes cover an empty file, one byte, each side of 16384, and 100000 bytes of purely
    // random data, which barely compresses.
    const size_t sizes[] = {0, 1, 16383, 16384, 16385, 100000};
    std::string args;
    for (size_t n : sizes) {
        std::string name = dir.File("s" + std::to_string(n));
        WriteFile(name, n == 100000 ? RandomBytes(n, 3) : Sample(n, (uint32_t)n));
        uint64_t size = 0;
        ASSERT_EQ(CompressFileContainer(qzPackMagic, name.c_str(), (name + ".pak").c_str(), &size), 0) << n;
        // The size that is reported is the length of the whole .pak file, header included.
        EXPECT_EQ(size, ReadFile(name + ".pak").size()) << n;
        args += " " + name;
    }
    // For each file, Python checks the eight header bytes, that zlib.decompress of the rest gives
    // back the original, and that the stream starts with 0x78 0x9c. It prints one line per file,
    // so all six sizes must pass.
    std::string out = Python(R"PY(
import sys, zlib
for p in sys.argv[1:]:
    d = open(p + '.pak', 'rb').read()
    ok = d[:8] == b'QZPK\0\0\0\0' and zlib.decompress(d[8:]) == open(p, 'rb').read()
    # default level, 32K window: the header is 0x78 0x9c
    print(ok and d[8:10] == b'\x78\x9c')
)PY",
                             args);
    EXPECT_EQ(out, "True\nTrue\nTrue\nTrue\nTrue\nTrue\n");
    // And back.
    for (size_t n : sizes) {
        std::string name = dir.File("s" + std::to_string(n));
        // Preset to a non-zero value, so that the empty file really has to report 0.
        uint64_t size = 99;
        ASSERT_EQ(Unpack(name + ".pak", name + ".out", &size), 0) << n;
        EXPECT_EQ(size, n);
        EXPECT_EQ(ReadFile(name + ".out"), ReadFile(name)) << n;
    }
}

TEST(PackFile, UnpacksPythonStreams) {
    TempDir dir;
    std::string data = Sample(50000, 9);
    WriteFile(dir.File("data"), data);
    // Level 9 stream, then trailing bytes that are not part of it.
    Python(
        "import sys, zlib\nd = open(sys.argv[1], 'rb').read()\n"
        "open(sys.argv[2], 'wb').write(b'QZPK\\1\\2\\3\\4' + zlib.compress(d, 9) + b'TRAILER')\n"
        "open(sys.argv[3], 'w').write(str(len(zlib.compress(d, 9))))\n",
        dir.File("data") + " " + dir.File("py.pak") + " " + dir.File("len"));
    uint64_t size = 0, consumed = 0;
    ASSERT_EQ(Unpack(dir.File("py.pak"), dir.File("out"), &size, &consumed), 0);
    EXPECT_EQ(ReadFile(dir.File("out")), data);
    EXPECT_EQ(size, data.size());
    // consumed is the 8 header bytes plus the zlib stream, with the trailer left out; the len file
    // holds the stream length as Python computed it.
    EXPECT_EQ(consumed, std::stoull(ReadFile(dir.File("len"))) + 8);

    // Into a buffer: a small one fills and stops with success; a large one takes everything.
    std::vector<uint8_t> small(1000), large(60000);
    // With no destination path the output goes to the buffer. A buffer smaller than the data is
    // filled and the call still succeeds, with size equal to the buffer length.
    ASSERT_EQ(DecompressFileContainer(qzPackMagic, dir.File("py.pak").c_str(), nullptr, 0, &size, nullptr, small.data(),
                                      small.size()),
              0);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(std::string(small.begin(), small.end()), data.substr(0, 1000));
    ASSERT_EQ(DecompressFileContainer(qzPackMagic, dir.File("py.pak").c_str(), nullptr, 0, &size, nullptr, large.data(),
                                      large.size()),
              0);
    EXPECT_EQ(size, data.size());
    // A buffer larger than the data holds all of it, and size reports only the bytes written.
    EXPECT_EQ(std::string(large.begin(), large.begin() + (long)size), data);

    // A packed applet inside a bigger file, read from its offset.
    std::string applet = ReadFile(dir.File("py.pak"));
    // The first four bytes become the applet magic, and 777 filler bytes are put in front, so the
    // container begins at offset 777 of "exe".
    applet.replace(0, 4, std::string("QZZ\0", 4));
    WriteFile(dir.File("exe"), std::string(777, 'x') + applet);
    std::vector<uint8_t> head(2048);
    ASSERT_EQ(DecompressFileContainer(qzPackedAppletMagic, dir.File("exe").c_str(), nullptr, 777, &size, nullptr,
                                      head.data(), head.size()),
              0);
    EXPECT_EQ(std::string(head.begin(), head.end()), data.substr(0, 2048));
    // At offset 776 the magic is read one byte early and does not match, which gives ERR_PAKFORMAT
    // rather than a zlib error.
    EXPECT_EQ(DecompressFileContainer(qzPackedAppletMagic, dir.File("exe").c_str(), nullptr, 776, &size, nullptr,
                                      head.data(), head.size()),
              ERR_PAKFORMAT);
}

TEST(PackFile, DamagedInputFailsAndKeepsTheDestination) {
    TempDir dir;
    std::string data = RandomBytes(40000, 4);
    WriteFile(dir.File("data"), data);
    ASSERT_EQ(CompressFileContainer(qzPackMagic, dir.File("data").c_str(), dir.File("good.pak").c_str(), nullptr), 0);
    std::string good = ReadFile(dir.File("good.pak"));
    std::string flipped = good;
    // Flips bits in one byte in the middle of the compressed data.
    flipped[good.size() / 2] ^= 0x55;
    std::string badCheck = good;
    badCheck[good.size() - 1] ^= 1;  // the checksum trailer
    // A stream compressed with a preset dictionary; the unpacker rejects it with ERR_ZLIBDATA.
    std::string dict = Python(
        "import zlib,sys\nc=zlib.compressobj(zdict=b'abc')\n"
        "sys.stdout.buffer.write(b'QZPK\\0\\0\\0\\0'+c.compress(b'abcabc')+c.flush())");
    // Fewer than four bytes give ERR_READ, a wrong magic gives ERR_PAKFORMAT, and the bare
    // four-byte magic or any damage to the stream or its trailer gives ERR_ZLIBDATA.
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"wrong magic", "QZPX" + good.substr(4), ERR_PAKFORMAT},
        {"short header", "QZP", ERR_READ},
        {"empty", "", ERR_READ},
        {"no stream", "QZPK", ERR_ZLIBDATA},
        {"truncated", good.substr(0, good.size() / 2), ERR_ZLIBDATA},
        {"truncated trailer", good.substr(0, good.size() - 2), ERR_ZLIBDATA},
        {"corrupted", flipped, ERR_ZLIBDATA},
        {"bad checksum", badCheck, ERR_ZLIBDATA},
        {"preset dictionary", dict, ERR_ZLIBDATA},
    };
    for (const Case& c : cases) {
        WriteFile(dir.File("bad.pak"), c.bytes);
        // The destination is rewritten before every case, so each case shows on its own that it
        // leaves the old file in place.
        WriteFile(dir.File("dest"), "previous contents");
        EXPECT_EQ(Unpack(dir.File("bad.pak"), dir.File("dest")), c.code) << c.what;
        // A failed unpack never replaces the file that was there.
        EXPECT_EQ(ReadFile(dir.File("dest")), "previous contents") << c.what;
    }
    // grep -v -x drops the four expected names and exits 1 when no line is left; system returns
    // that exit status shifted left by 8, which is 256. Any extra file makes grep print it and
    // exit 0.
    EXPECT_EQ(std::system(("ls " + dir.path + " | grep -v -x -e data -e good.pak -e bad.pak -e dest").c_str()), 256)
        << "temporary files left behind";
    // A missing source gives ERR_READFILE and a destination in a directory that does not exist
    // gives ERR_WRITEFILE, in both directions.
    EXPECT_EQ(Unpack(dir.File("missing"), dir.File("dest")), ERR_READFILE);
    EXPECT_EQ(Unpack(dir.File("good.pak"), dir.File("nodir/dest")), ERR_WRITEFILE);
    EXPECT_EQ(CompressFileContainer(qzPackMagic, dir.File("missing").c_str(), dir.File("x").c_str(), nullptr),
              ERR_READFILE);
    EXPECT_EQ(CompressFileContainer(qzPackMagic, dir.File("data").c_str(), dir.File("nodir/x").c_str(), nullptr),
              ERR_WRITEFILE);
}

// Both directions ask stop before each block they read: one that answers at the second question
// ends them with ERR_USERABORT, and the destination stays as it was.
TEST(PackFile, StopEndsPackingAndUnpacking) {
    TempDir dir;
    // Random data that is large enough for the second stop question to be asked in each direction.
    WriteFile(dir.File("data"), RandomBytes(100000, 6));
    ASSERT_EQ(CompressFileContainer(qzPackMagic, dir.File("data").c_str(), dir.File("good.pak").c_str(), nullptr), 0);
    WriteFile(dir.File("dest"), "previous contents");
    // Reset before each direction, so each one gets its own first "no" and then its "yes".
    gStopQuestions = 0;
    EXPECT_EQ(CompressFileContainer(qzPackMagic, dir.File("data").c_str(), dir.File("dest").c_str(), nullptr,
                                    StopAtSecondQuestion),
              ERR_USERABORT);
    EXPECT_EQ(ReadFile(dir.File("dest")), "previous contents");
    gStopQuestions = 0;
    EXPECT_EQ(DecompressFileContainer(qzPackMagic, dir.File("good.pak").c_str(), dir.File("dest").c_str(), 0, nullptr,
                                      nullptr, nullptr, 0, StopAtSecondQuestion),
              ERR_USERABORT);
    EXPECT_EQ(ReadFile(dir.File("dest")), "previous contents");
    EXPECT_EQ(std::system(("ls " + dir.path + " | grep -v -x -e data -e good.pak -e dest").c_str()), 256)
        << "temporary files left behind";
}

TEST(PackFile, PacksAFileOntoItself) {
    TempDir dir;
    std::string data = Sample(70000, 5);
    WriteFile(dir.File("f"), data);
    uint64_t size = 0;
    // Source and destination are the same path. The reported size must match the file afterwards,
    // and unpacking in place must give back the original bytes.
    ASSERT_EQ(CompressFileContainer(qzPackMagic, dir.File("f").c_str(), dir.File("f").c_str(), &size), 0);
    EXPECT_EQ(ReadFile(dir.File("f")).size(), size);
    ASSERT_EQ(Unpack(dir.File("f"), dir.File("f")), 0);
    EXPECT_EQ(ReadFile(dir.File("f")), data);
}

}  // namespace packfile_test
