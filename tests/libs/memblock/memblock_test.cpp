// memblock commands: typed values against python3 struct in both byte orders, the range rule
// (also near the 32-bit limits), fills, copies, the hexadecimal dump and table conversion.
#include <cstring>

#include "base/error_codes.h"
#include "libs/oracle.h"
#include "libs/system/system_test_util.h"

using namespace systest;

namespace {

// Fixture whose helpers call memblock commands by name; Call returns the command's error code, 0
// on success.
class MemblockTest : public LibFixture {
protected:
    // Asserting success keeps later pokes from running against a block that does not exist; id is
    // the number the block is known by from then on.
    void Alloc(double id, double size) { ASSERT_EQ(Call("AllocMem", {id, size}), 0); }
    // The block's bytes through GetMemPointer.
    std::string Bytes(double id, size_t n) {
        // GetMemPointer pushes the pointer; saving and restoring the top keeps pushed values from
        // piling up over repeated calls.
        int top = VmGetTop(L);
        EXPECT_EQ(Call("GetMemPointer", {id}), 0);
        const char* p = static_cast<const char*>(VmToUserdata(L, -1));
        VmSetTop(L, top);
        // n is not checked against the block size, so callers keep it within their allocation.
        return p ? std::string(p, n) : std::string();
    }
    // Lower-case two-digit pairs, the same form as python's bytes.hex(), so the two can be
    // compared directly; piece holds two digits and the terminator.
    static std::string Hex(const std::string& bytes) {
        std::string out;
        char piece[4];
        for (unsigned char c : bytes) {
            snprintf(piece, sizeof piece, "%02x", c);
            out += piece;
        }
        return out;
    }
    // flag defaults to 0. In the cases below, flag 1 matches struct '<' and flag 0 matches '>' for
    // shorts and integers, while floats and doubles with flag 0 match '<'.
    int Poke(double id, double offset, double value, double type, double flag = 0) {
        return Call("Poke", {id, offset, value, type, flag});
    }
};

// Each value is poked, its bytes compared with python3 struct.pack and read back with Peek.
TEST_F(MemblockTest, PokeAndPeekMatchStruct) {
    // The value is poked, its bytes must equal struct.pack with format, and Peek with the same
    // type and flag must return readBack.
    struct Case {
        int type;
        int flag;
        double value;
        const char* format;  // struct format of the stored bytes
        double readBack;
    };
    // -1 as an integer reads back as 4294967295, and 511 as a byte keeps only its low 8 bits, 255.
    const Case cases[] = {
        {QZ_VT_SHORT, 0, 258, ">H", 258},
        {QZ_VT_SHORT, 1, 258, "<H", 258},
        {QZ_VT_INTEGER, 0, 0x12345678, ">I", 0x12345678},
        {QZ_VT_INTEGER, 1, 0x12345678, "<I", 0x12345678},
        {QZ_VT_INTEGER, 0, -1, ">I", 4294967295.0},
        {QZ_VT_INTEGER, 0, 3000000000.0, ">I", 3000000000.0},
        {QZ_VT_SHORT, 0, -2, ">H", 65534},
        {QZ_VT_BYTE, 0, 511, "B", 255},
        {QZ_VT_FLOAT, 0, 1.5, "<f", 1.5},
        {QZ_VT_FLOAT, 0, 0.1, "<f", (double)0.1f},
        {QZ_VT_DOUBLE, 0, -2.25e300, "<d", -2.25e300},
    };
    std::string program = "import struct\n";
    for (const Case& c : cases) {
        char line[160];
        double packed = c.value;
        // Integer formats get the value masked to the field width first, since struct.pack rejects
        // negative or too-large values for unsigned formats: -2 with width 16 becomes 65534. For
        // "B", format[1] is the terminator, hence the check on format[0].
        if (c.format[1] == 'I' || c.format[1] == 'H' || c.format[0] == 'B') {
            long long bits = (long long)c.value;
            int width = c.format[0] == 'B' ? 8 : c.format[1] == 'H' ? 16 : 32;
            packed = (double)(bits & ((1LL << width) - 1));
        }
        // %.17g prints a double that reads back exactly, so python packs the very same value; for
        // 0.1 with 'f' python rounds to the same single as (double)0.1f.
        snprintf(line, sizeof line, "print(struct.pack('%s', %.17g).hex())\n", c.format,
                 c.format[1] == 'f' || c.format[1] == 'd' ? c.value : packed);
        program += line;
    }
    // One hex line per case, in case order.
    std::istringstream expected(libtest::Python(program));
    // 8 bytes hold the widest type, a double; every case pokes at offset 0 and overwrites the
    // previous one.
    Alloc(1, 8);
    for (const Case& c : cases) {
        std::string want;
        std::getline(expected, want);
        ASSERT_EQ(Poke(1, 0, c.value, c.type, c.flag), 0) << c.format;
        // want.size() / 2 is the byte count of the expected hex, so only the stored width is
        // compared, e.g. 4 bytes for an integer.
        EXPECT_EQ(Hex(Bytes(1, want.size() / 2)), want) << c.format << " " << c.value;
        EXPECT_EQ(CallNumber("Peek", {1, 0, c.type, c.flag}), c.readBack) << c.format;
    }
}

TEST_F(MemblockTest, StringsAndRanges) {
    Alloc(1, 4);
    // Range errors, including offsets whose sum with the width passes 2^31.
    EXPECT_EQ(Call("Peek", {1, 2, QZ_VT_INTEGER}), ERR_MEMRANGE);
    EXPECT_EQ(Call("Peek", {1, -1}), ERR_MEMRANGE);
    // 2147483647 plus any width overflows a 32-bit sum; the test expects ERR_MEMRANGE there, not a
    // wrap back into the block.
    EXPECT_EQ(Call("Peek", {1, 2147483647}), ERR_MEMRANGE);
    EXPECT_EQ(Poke(1, 2147483646, 1, QZ_VT_INTEGER), ERR_MEMRANGE);
    EXPECT_EQ(Call("Peek", {1, 1, QZ_VT_STRING, 2147483647}), ERR_MEMRANGE);
    // A negative string length is a usage error, not a range error; tables cannot be peeked at
    // all.
    EXPECT_EQ(Call("Peek", {1, 0, QZ_VT_STRING, -1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("Peek", {1, 0, QZ_VT_TABLE}), ERR_WRONGUSAGE);

    // A string is stored with its zero byte: "abc" needs 4 bytes.
    auto pokeString = [&](double id, const char* text) { return Call("Poke", {id, 0, text, QZ_VT_STRING}); };
    EXPECT_EQ(pokeString(1, "abc"), 0);
    EXPECT_EQ(Hex(Bytes(1, 4)), "61626300");
    Alloc(2, 3);
    // Three bytes hold the text but not its zero byte, so the whole poke is refused.
    EXPECT_EQ(pokeString(2, "abc"), ERR_MEMRANGE);

    // Peek of text with length 0 stops at the first byte that is not text, or the block's end.
    ASSERT_EQ(Poke(1, 0, 0x61620100, QZ_VT_INTEGER), 0);
    auto peekText = [&](double id) { return CallString("Peek", {id, 0, QZ_VT_STRING}); };
    EXPECT_EQ(peekText(1), "ab");
    ASSERT_EQ(Poke(1, 0, 0x41420a43, QZ_VT_INTEGER), 0);
    // A newline counts as text, and with no zero byte in this integer the read runs to the 4-byte
    // end of the block.
    EXPECT_EQ(peekText(1), "AB\nC");
    // A given length reads exactly that many bytes from the offset.
    EXPECT_EQ(CallString("Peek", {1, 1, QZ_VT_STRING, 2}), "B\n");
}

TEST_F(MemblockTest, FillAndCopy) {
    Alloc(1, 8);
    Alloc(2, 8);
    auto fill = [&](double value, double count, double offset, double type) {
        return Call("FillMem", {1, value, count, offset, type});
    };
    // 0x1AB filled as bytes keeps its low byte; 3 bytes from offset 1 leave bytes 0 and 4 to 7 at
    // zero.
    EXPECT_EQ(fill(0x1AB, 3, 1, QZ_VT_BYTE), 0);
    EXPECT_EQ(Hex(Bytes(1, 8)), "00ababab00000000");
    // count is in bytes and must be a multiple of the item width, and the offset must be aligned
    // to it: 3 bytes of shorts, offset 1 for shorts and offset 2 for integers are all refused,
    // while 8 bytes of integers at offset 0 pass.
    EXPECT_EQ(fill(65, 3, 0, QZ_VT_SHORT), ERR_WRONGUSAGE);
    EXPECT_EQ(fill(65, 2, 1, QZ_VT_SHORT), ERR_WRONGUSAGE);
    EXPECT_EQ(fill(65, 4, 2, QZ_VT_INTEGER), ERR_WRONGUSAGE);
    EXPECT_EQ(fill(65, 12, 0, QZ_VT_BYTE), ERR_MEMRANGE);
    EXPECT_EQ(fill(65, 0, 100, QZ_VT_BYTE), 0);  // nothing to do
    EXPECT_EQ(fill(0x01020304, 8, 0, QZ_VT_INTEGER), 0);
    // Flag 1 reads the second integer back, so FillMem stored each integer least significant byte
    // first; the copy below depends on those bytes.
    EXPECT_EQ(CallNumber("Peek", {1, 4, QZ_VT_INTEGER, 1}), 0x01020304);

    auto copy = [&](double from, double to, double count, double fromOffset, double toOffset) {
        return Call("CopyMem", {from, to, count, fromOffset, toOffset});
    };
    // A block cannot be copied onto itself.
    EXPECT_EQ(copy(1, 1, 4, 0, 0), ERR_WRONGUSAGE);
    // 4 bytes at target offset 6 run past the 8-byte block 2.
    EXPECT_EQ(copy(1, 2, 4, 0, 6), ERR_MEMRANGE);
    EXPECT_EQ(copy(1, 2, 4, -1, 0), ERR_MEMRANGE);
    // Bytes 1 to 3 of block 1, the upper three bytes of the first integer, land at offsets 5 to 7
    // of block 2.
    EXPECT_EQ(copy(1, 2, 3, 1, 5), 0);
    EXPECT_EQ(Hex(Bytes(2, 8)), "0000000000030201");
    // Block 3 was never allocated.
    EXPECT_EQ(copy(1, 3, 1, 0, 0), ERR_FINDMEMBLK);
}

TEST_F(MemblockTest, DumpMemLayout) {
    Alloc(1, 20);
    const unsigned char bytes[20] = {'Q', 'u', 'a', 'r',  'n',  'e',  'l',  'i',  'x', ' ',
                                     '%', 's', '!', 0x00, 0x7f, 0xe9, 0x01, 0xff, 'z', '\n'};
    void* p = nullptr;
    {
        int top = VmGetTop(L);
        ASSERT_EQ(Call("GetMemPointer", {1}), 0);
        p = VmToUserdata(L, -1);
        VmSetTop(L, top);
    }
    // The pointer from GetMemPointer is written directly, bypassing Poke.
    memcpy(p, bytes, sizeof bytes);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Call("DumpMem", {1}), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // A line is the offset in 8 hex digits, 16 hex bytes and then the text. Here 00, 7f, 01 and
    // the newline show as '.', bytes e9 and ff are printed raw, %s appears unchanged, and the
    // short last line is padded so its text column lines up.
    EXPECT_EQ(out,
              "00000000: 51 75 61 72 6e 65 6c 69 78 20 25 73 21 00 7f e9 Quarnelix %s!..\xe9\n"
              "00000010: 01 ff 7a 0a                                     .\xffz.\n");

    testing::internal::CaptureStdout();
    // Two bytes from offset 17; the line header shows that offset in hex, 00000011.
    ASSERT_EQ(Call("DumpMem", {1, 2, 17}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "00000011: ff 7a                                           \xffz\n");
    // 17 + 4 = 21 bytes passes the 20-byte block; a negative count is a usage error instead.
    EXPECT_EQ(Call("DumpMem", {1, 4, 17}), ERR_MEMRANGE);
    EXPECT_EQ(Call("DumpMem", {1, 4, -1}), ERR_WRONGUSAGE);
}

TEST_F(MemblockTest, MemToTableAndBack) {
    Alloc(1, 6);
    // Little-endian host order, as python3 struct '<' packs it.
    std::string want = libtest::Python("import struct\nprint(struct.pack('<3h', 1, -2, 300).hex())\n");
    PushNumbers({1, -2, 300});
    ASSERT_EQ(Call("TableToMem", {V(1), 1, QZ_VT_SHORT}), 0);
    // python's print adds the newline.
    EXPECT_EQ(Hex(Bytes(1, 6)) + "\n", want);
    // Clearing the stack lets Items(1) find the next result table at index 1.
    VmSetTop(L, 0);

    ASSERT_EQ(Call("MemToTable", {1, QZ_VT_SHORT}), 0);
    // Items are unsigned by default, so -2 reads back as 65534.
    EXPECT_EQ(Items(1), (std::vector<std::string>{"1", "65534", "300"}));
    VmSetTop(L, 0);
    ASSERT_EQ(Call("MemToTable",
                   {1, QZ_VT_SHORT, Arg::Table({{"signed", 1}, {"endianswitch", 1}, {"offset", 2}, {"items", 2}})}),
              0);
    EXPECT_EQ(Items(1), (std::vector<std::string>{"-257", "11265"}));  // fe ff, 2c 01 reversed
    VmSetTop(L, 0);
    // 6 bytes hold one whole integer; the 2 bytes left over are dropped.
    ASSERT_EQ(Call("MemToTable", {1, QZ_VT_INTEGER}), 0);
    EXPECT_EQ(Items(1).size(), 1u);
    VmSetTop(L, 0);
    // As a signed byte, byte 3, the high byte of -2's short, reads as -1.
    ASSERT_EQ(Call("MemToTable", {1, QZ_VT_BYTE, Arg::Table({{"signed", 1}})}), 0);
    EXPECT_EQ(Items(1)[3], "-1");
    VmSetTop(L, 0);
    // Doubles are refused; 4 shorts need 8 bytes of the 6; a negative item count is a usage error.
    EXPECT_EQ(Call("MemToTable", {1, QZ_VT_DOUBLE}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("MemToTable", {1, QZ_VT_SHORT, Arg::Table({{"items", 4}})}), ERR_MEMRANGE);
    EXPECT_EQ(Call("MemToTable", {1, QZ_VT_SHORT, Arg::Table({{"items", -1}})}), ERR_WRONGUSAGE);
    VmSetTop(L, 0);

    // A table longer than the block: the elements that fit stay written.
    PushNumbers({0x11, 0x22, 0x33, 0x44});
    // With endianswitch each short is stored most significant byte first; the fourth does not fit,
    // and the error comes after the first three were written.
    EXPECT_EQ(Call("TableToMem", {V(1), 1, QZ_VT_SHORT, Arg::Table({{"endianswitch", 1}})}), ERR_MEMRANGE);
    EXPECT_EQ(Hex(Bytes(1, 6)), "001100220033");
}

TEST_F(MemblockTest, BlocksAndIdentifiers) {
    // With nil as the id, the block's handle is returned as light userdata at stack index 1 and is
    // then used in place of a number.
    ASSERT_EQ(Call("AllocMem", {Nil{}, 16}), 0);
    ASSERT_EQ(VmType(L, 1), VM_TLIGHTUSERDATA);
    EXPECT_EQ(CallNumber("Peek", {V(1), 12}), 0);
    ASSERT_EQ(Call("FreeMem", {V(1)}), 0);
    // Freeing the same handle twice gives ERR_FINDARRAY, while an unknown number gives
    // ERR_FINDMEMBLK.
    EXPECT_EQ(Call("FreeMem", {V(1)}), ERR_FINDARRAY);
    VmSetTop(L, 0);
    EXPECT_EQ(Call("FreeMem", {5}), ERR_FINDMEMBLK);
    // Sizes of zero, below zero or too large all fail with ERR_MEM.
    EXPECT_EQ(Call("AllocMem", {1, 0}), ERR_MEM);
    EXPECT_EQ(Call("AllocMem", {1, -5}), ERR_MEM);
    EXPECT_EQ(Call("AllocMem", {1, 1e300}), ERR_MEM);

    // A number in use is replaced by the new block.
    Alloc(3, 2);
    Alloc(3, 8);
    // Offset 4 with an integer fits only the new 8-byte block, so block 3 was replaced rather than
    // kept at 2 bytes.
    EXPECT_EQ(Poke(3, 4, 7, QZ_VT_INTEGER), 0);
    VmSetTop(L, 0);
    ASSERT_EQ(Call("GetObjects", {QZ_TYPE_MEMORY}), 0);
    EXPECT_EQ(Items(1), std::vector<std::string>{"3"});
    // The count in the second result is 1: the replaced block no longer counts.
    EXPECT_EQ(RenderValue(L, 2), "1");
    VmSetTop(L, 0);

    // Foreign memory of unknown size is not bounds-checked; a pointer argument is required.
    static unsigned char foreign[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(Call("AllocMemFromPointer", {4, Arg::Pointer(foreign), 0}), 0);
    // With no type given, Peek reads an integer, most significant byte first.
    EXPECT_EQ(CallNumber("Peek", {4, 4}), 0x05060708);
    // A plain number is not accepted where a pointer is needed.
    EXPECT_EQ(Call("AllocMemFromPointer", {5, 1, 0}), ERR_UDEXPECTED);
    EXPECT_EQ(Call("DumpMem", {4}), ERR_WRONGUSAGE);
    // Offset 8 equals the size of block 3.
    EXPECT_EQ(Call("GetMemPointer", {3, 8}), ERR_WRONGUSAGE);
    // Freeing a foreign block leaves its memory alone.
    ASSERT_EQ(Call("FreeMem", {4}), 0);
    // The array is static, so it is still alive here, and its last byte is unchanged.
    EXPECT_EQ(foreign[7], 8);
}

}  // namespace

#include "libs/dos/dos.h"

namespace memblock_test {

namespace {

// ReadMem and WriteMem through handles of the dos library.
class MemblockFileTest : public MemblockTest {
protected:
    // The dos library is opened on top of the base fixture so that OpenFile and CloseFile exist;
    // TearDown releases it before the base fixture is torn down.
    void SetUp() override {
        MemblockTest::SetUp();
        ASSERT_EQ(OpenLibrary(L, &qzDosLibrary), 0);
    }
    void TearDown() override {
        FreeDosLibrary(L);
        MemblockTest::TearDown();
    }
    int Open(double id, const std::string& path, double mode) { return Call("OpenFile", {id, path.c_str(), mode}); }
    // Arguments in order: file id, block id, byte count and offset in the block.
    int Transfer(const char* command, double file, double block, double count, double offset) {
        return Call(command, {file, block, count, offset});
    }
};

TEST_F(MemblockFileTest, ReadAndWriteFiles) {
    libtest::TempDir dir;
    libtest::WriteFile(dir.File("in.bin"), std::string("\x01\x02\x03\x04\x05\x06", 6));
    Alloc(1, 8);
    ASSERT_EQ(Open(1, dir.File("in.bin"), QZ_MODE_READ), 0);
    // 4 file bytes go to block offsets 2 to 5.
    EXPECT_EQ(Transfer("ReadMem", 1, 1, 4, 2), 0);
    EXPECT_EQ(Hex(Bytes(1, 8)), "0000010203040000");
    // Offset 6 plus 4 passes the 8-byte block, and a negative offset is a usage error.
    EXPECT_EQ(Transfer("ReadMem", 1, 1, 4, 6), ERR_MEMRANGE);
    EXPECT_EQ(Transfer("ReadMem", 1, 1, 4, -1), ERR_WRONGUSAGE);
    EXPECT_EQ(Transfer("ReadMem", 1, 1, 0, -1), 0);        // nothing to do
    EXPECT_EQ(Transfer("ReadMem", 1, 1, 4, 0), ERR_READ);  // only 2 bytes left
    // A file opened for reading refuses writes, and file 2 is not open yet.
    EXPECT_EQ(Transfer("WriteMem", 1, 1, 4, 0), ERR_READONLY);
    EXPECT_EQ(Transfer("ReadMem", 2, 1, 4, 0), ERR_FINDFILE);

    ASSERT_EQ(Open(2, dir.File("out.bin"), QZ_MODE_WRITE), 0);
    EXPECT_EQ(Transfer("ReadMem", 2, 1, 1, 0), ERR_WRITEONLY);
    // 5 bytes from offset 1 of the block, which after the short read starts with the file's last
    // two bytes.
    EXPECT_EQ(Transfer("WriteMem", 2, 1, 5, 1), 0);
    // The file is closed before its contents are read back.
    ASSERT_EQ(Call("CloseFile", {2}), 0);
    // The short read above left the two bytes it got at the block start.
    EXPECT_EQ(Hex(libtest::ReadFile(dir.File("out.bin"))), "0601020304");
}

}  // namespace

}  // namespace memblock_test
