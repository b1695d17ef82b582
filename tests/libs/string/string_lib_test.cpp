// The string library through the VM: substrings, searching, case tables, splitting, number text,
// conversions, Eval variables and digests; python3 as the oracle where one exists.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/error_codes.h"
#include "libs/math/math_lib.h"
#include "libs/oracle.h"
#include "libs/string/string_lib.h"
#include "runtime/error_messages.h"
#include "runtime/object_registry.h"
#include "support/commands.h"
#include "vm/vm_aux.h"

namespace string_lib_test {

using qztest::Arg;
using qztest::Nil;

namespace {

// Drives the string library commands through a Commands harness with both the string and math
// libraries registered, and compares each call's rendered result with an expected text. Most tests
// are tables of Row values fed to RunRows, which runs one command per row and prints that row's
// arguments when it fails. Errors render as ERR followed by the code: E builds that text, and
// wrong holds it for the usage error. Where an independent answer exists, it comes from python3
// scripts or from a plain search over random subjects. The remaining tests work on the VM stack
// directly to inspect tables, light user data and metamethods.
std::string E(int code) { return "ERR " + std::to_string(code); }

// One call: the global command name, its arguments in order, and the exact text the harness
// returns. That text is a quoted string, a number, several results joined by a comma and a space,
// or an error.
struct Row {
    const char* command;
    std::vector<Arg> args;
    std::string expected;
};

// The arguments are described only to build the failure message; the call itself gets the Arg list
// unchanged.
void RunRows(qztest::Commands& vm, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        std::string args;
        for (const Arg& a : r.args) args += a.Describe() + " ";
        EXPECT_EQ(vm.Run(r.command, r.args), r.expected) << r.command << " " << args;
    }
}

// The shared expected text for calls the library refuses as wrong usage, such as negative counts
// or out-of-range positions.
const std::string wrong = E(ERR_WRONGUSAGE);

// Positions are counted from 0, so midstr abcdef,1,3 takes bytes 1 to 3 and gives bcd. Counts that
// run past the end are clipped. Negative counts give an empty result for leftstr and rightstr, but
// are wrong usage for the un commands, for midstr's start and for insertstr's position.
TEST(StringLib, Substrings) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    // A fourth insertstr argument of 1 overwrites as many bytes as the inserted text is long. XY
    // at 2 covers cd, giving abXYef. XYZ at 4 covers ef and runs past the end, giving abcdXYZ.
    RunRows(vm, {
                    {"addstr", {"ab", 12}, "\"ab12\""},
                    {"strlen", {std::string("a\0b", 3)}, "3"},
                    {"leftstr", {"abcdef", 2}, "\"ab\""},
                    {"leftstr", {"abcdef", 0}, "\"\""},
                    {"leftstr", {"abcdef", -3}, "\"\""},
                    {"leftstr", {"abc", 10}, "\"abc\""},
                    {"rightstr", {"abcdef", 2}, "\"ef\""},
                    {"rightstr", {"abc", 10}, "\"abc\""},
                    {"rightstr", {"abc", -1}, "\"\""},
                    {"midstr", {"abcdef", 1, 3}, "\"bcd\""},
                    {"midstr", {"abcdef", 4, 10}, "\"ef\""},
                    {"midstr", {"abcdef", 6, 1}, "\"\""},
                    {"midstr", {"abcdef", 100, 1}, "\"\""},
                    {"midstr", {"abcdef", 1, 0}, "\"\""},
                    {"midstr", {"abcdef", -1, 3}, wrong},  // never reads before the string
                    {"midstr", {"abcdef", -2147483647.0, 2147483647.0}, wrong},
                    {"unleftstr", {"abcdef", 2}, "\"abcd\""},
                    {"unleftstr", {"abcdef", 9}, "\"\""},
                    {"unleftstr", {"abcdef", -1}, wrong},
                    {"unrightstr", {"abcdef", 2}, "\"cdef\""},
                    {"unrightstr", {"abcdef", 6}, "\"\""},
                    {"unrightstr", {"abcdef", -1}, wrong},
                    {"unmidstr", {"abcdef", 1, 2}, "\"adef\""},
                    {"unmidstr", {"abcdef", 4, 100}, "\"abcd\""},
                    {"unmidstr", {"abcdef", 1, 0}, "\"abcdef\""},
                    {"unmidstr", {"abcdef", 6, 2}, "\"abcdef\""},  // nothing lies past the end
                    {"unmidstr", {"abcdef", 1000, 5}, "\"abcdef\""},
                    {"unmidstr", {"abcdef", -1, 2}, wrong},
                    {"unmidstr", {"abcdef", 1, -2}, wrong},
                    {"insertstr", {"abcdef", "XY", 2}, "\"abXYcdef\""},
                    {"insertstr", {"abcdef", "XY", 2, 1}, "\"abXYef\""},
                    {"insertstr", {"abcdef", "XYZ", 4, 1}, "\"abcdXYZ\""},
                    {"insertstr", {"abcdef", "XY", 4, 1}, "\"abcdXY\""},
                    {"insertstr", {"abc", "XY", 99}, "\"abcXY\""},
                    {"insertstr", {"", "XY", 3}, "\"XY\""},
                    {"insertstr", {"abc", "", 1}, "\"abc\""},
                    {"insertstr", {"abc", "XY", -1}, wrong},
                    {"repeatstr", {"ab", 3}, "\"ababab\""},
                    {"repeatstr", {"ab", 0}, "\"\""},
                    {"repeatstr", {"ab", -1}, wrong},
                    {"repeatstr", {"", 2147483647.0}, "\"\""},        // answered at once
                    {"repeatstr", {"abcd", 2000000000}, E(ERR_MEM)},  // refused before allocating
                    {"leftstr", {"abc"}, E(ERR_MISSINGPARAMTR)},
                    {"leftstr", {"abc", 1, 2}, E(ERR_TOOMANYARGS)},
                    {"leftstr", {Nil{}, 1}, E(ERR_STREXPECTED)},
                    {"leftstr", {"abc", "x"}, E(ERR_NUMEXPECTED)},
                });
}

TEST(StringLib, SearchAndReplace) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    // The third argument 0 folds case and 1 matches case exactly: Hello,L,0 finds 2 while
    // Hello,L,1 finds nothing. The fourth argument is the start, yet the position returned still
    // counts from the string's beginning, so Hello,l,1,3 gives 3. An empty needle finds, counts
    // and replaces nothing. Counting does not overlap, so aaaa holds aa twice.
    RunRows(vm, {
                    {"findstr", {"Hello", "L", 0}, "2"},
                    {"findstr", {"Hello", "L", 1}, "-1"},
                    {"findstr", {"Hello", "l"}, "2"},
                    {"findstr", {"Hello", "l", 1, 3}, "3"},
                    {"findstr", {"Hello", "l", 1, 5}, "-1"},
                    {"findstr", {"Hello", "", 1}, "-1"},
                    {"findstr", {"", "a"}, "-1"},
                    {"findstr", {"Hello", "l", 1, -1}, wrong},
                    {"findstr", {"caf\xC9 caf\xE9", "\xE9", 0}, "3"},  // Latin-1 letters fold too
                    {"findstr", {std::string("a\0b\0c", 5), std::string("\0c", 2)}, "3"},
                    {"countstr", {"aaaa", "aa"}, "2"},
                    {"countstr", {"abcABCabc", "abc", 0}, "3"},
                    {"countstr", {"abcABCabc", "abc", 1, 1}, "1"},
                    {"countstr", {"abc", ""}, "0"},
                    {"countstr", {"abc", "a", 1, -1}, wrong},
                    {"replacestr", {"hello world", "o", "0"}, "\"hell0 w0rld\""},
                    {"replacestr", {"aaaa", "aa", "b"}, "\"bb\""},
                    {"replacestr", {"aaa", "a", "aa"}, "\"aaaaaa\""},  // searching goes on after each replacement
                    {"replacestr", {"Hello HELLO", "hello", "x", 0}, "\"x x\""},
                    {"replacestr", {"abcabc", "abc", "-", 1, 1}, "\"abc-\""},  // bytes before start are kept
                    {"replacestr", {"abc", "b", "-", 1, 99}, "\"abc\""},
                    {"replacestr", {"abc", "", "-"}, "\"abc\""},
                    {"replacestr", {"abc", "b", "-", 1, -1}, wrong},
                });
}

// The searches on subjects longer than the blocks they are scanned in, against a plain
// position-by-position search: small alphabets with both cases of Latin-1 letters (and bytes that
// have no other case), needles that cross block edges, starts anywhere, and long runs of one
// byte where almost every position is a candidate.
TEST(StringLib, SearchesMatchAPlainSearch) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    // Folds through the library's own lower-case table, so the reference agrees with the command
    // on which bytes pair up; only the search logic is under test.
    auto fold = [](std::string s) {
        for (char& c : s) c = static_cast<char>(qzLowerCaseTable[static_cast<unsigned char>(c)]);
        return s;
    };
    // Positions of the occurrences at or after from, not overlapping.
    auto occurrences = [&](const std::string& s, const std::string& find, bool caseSensitive, size_t from) {
        std::string a = caseSensitive ? s : fold(s), b = caseSensitive ? find : fold(find);
        std::vector<size_t> at;
        // The needle is at least one byte long in this test, so p + b.size() always moves forward.
        // Each new search starts after the previous match, which keeps the matches from
        // overlapping.
        for (size_t p = a.find(b, from); from <= a.size() && p != std::string::npos; p = a.find(b, p + b.size()))
            at.push_back(p);
        return at;
    };
    // Alphabets of two to six bytes make random needles occur often in subjects under 200 bytes.
    const std::vector<std::string> alphabets = {"ab", "aA", "a\xC0\xE0\xD7\xF7", "xyXY\xDF\xFF", "abc"};
    // The fixed seed means every run draws the same 4000 cases, so a failing round number can be
    // replayed.
    std::mt19937 rng(5);
    for (int round = 0; round < 4000; round++) {
        const std::string& alphabet = alphabets[rng() % alphabets.size()];
        auto text = [&](size_t n) {
            std::string t;
            for (size_t i = 0; i < n; i++) t += alphabet[rng() % alphabet.size()];
            return t;
        };
        // Subjects are 0 to 199 bytes long. Four rounds in five use needles of 1 to 5 bytes, and
        // every fifth round allows up to 40 bytes so needles cross block edges.
        std::string s = text(rng() % 200), find = text(1 + rng() % (round % 5 ? 5 : 40));
        // Eight rounds (0, 500, up to 3500) instead use 70000 bytes of a and A with a b every 650
        // bytes. The needle is 601 bytes: 300 a's, a b, then 300 a's. Between two b's lie 649
        // other bytes, so the needle can fit around a b when case is folded, while exact-case
        // searches fail deep inside almost every candidate.
        if (round % 500 == 0) {
            // Nearly every position is a candidate that fails in the middle.
            s.clear();
            for (int i = 0; i < 70000; i++) s += i % 650 == 0 ? 'b' : "aA"[rng() % 2];
            find = std::string(300, 'a') + "b" + std::string(300, 'a');
        }
        bool caseSensitive = rng() % 2;
        // The start ranges from 0 to s.size()+1, so starts at the end and one past it are both
        // covered.
        size_t from = rng() % (s.size() + 2);
        std::vector<size_t> at = occurrences(s, find, caseSensitive, from);
        std::string replaced = s;
        // Replacing from the last match backwards keeps the earlier positions valid while the
        // string's length changes.
        for (size_t i = at.size(); i-- > 0;) replaced.replace(at[i], find.size(), "<>");
        std::vector<Arg> args = {s, find, caseSensitive ? 1 : 0, static_cast<double>(from)};
        EXPECT_EQ(vm.Run("findstr", args), at.empty() || find.empty() ? "-1" : std::to_string(at[0])) << round;
        // A start at or past the end counts nothing.
        EXPECT_EQ(vm.Run("countstr", args), std::to_string(from < s.size() ? at.size() : 0)) << round;
        // replacestr takes the replacement as its third argument, which moves case and start to
        // the fourth and fifth.
        EXPECT_EQ(vm.Run("replacestr", {s, find, "<>", caseSensitive ? 1 : 0, static_cast<double>(from)}),
                  "\"" + replaced + "\"")
            << round;
    }
}

TEST(StringLib, CaseFoldingMatchesLatin1) {
    // python3's Unicode case mapping, kept only where it stays a single Latin-1 character, is the
    // independent oracle for both tables.
    const char* program = R"(
import sys
def fold(f):
    out = []
    for b in range(256):
        c = f(chr(b))
        out.append(ord(c) if len(c) == 1 and ord(c) < 256 else b)
    return out
print(' '.join(map(str, fold(str.upper))))
print(' '.join(map(str, fold(str.lower))))
)";
    // The first 256 numbers are the upper-case mapping and the next 256 the lower-case one, the
    // same order in which the loop below calls upperstr and lowerstr.
    std::istringstream lines(libtest::Python(program));
    std::string all;
    // The subject holds every byte value once, so byte b of the result is the mapping of b.
    for (int b = 0; b < 256; b++) all.push_back(static_cast<char>(b));
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    for (const char* command : {"upperstr", "lowerstr"}) {
        // CallFresh returns 0 on success and leaves the result at stack index 1. The length is
        // read separately because the subject contains a NUL byte.
        ASSERT_EQ(vm.CallFresh(command, {all}), 0);
        std::string got(VmToString(vm.state(), 1), VmStrLen(vm.state(), 1));
        ASSERT_EQ(got.size(), 256u);
        for (int b = 0; b < 256; b++) {
            int want = -1;
            ASSERT_TRUE(lines >> want);
            EXPECT_EQ(static_cast<unsigned char>(got[static_cast<size_t>(b)]), want) << command << " of " << b;
        }
    }
    // A direct spot check on three bytes; the last two come back unchanged.
    EXPECT_EQ(vm.Run("upperstr", {"\xE9\xFF\xDF"}), "\"\xC9\xFF\xDF\"");
}

TEST(StringLib, TrimSplitAndByteArrays) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    // trimstr's third argument picks the end: 0 trims the front and 1 the back. The set to trim,
    // like splitstr's separator, must be exactly one byte. chr of 0 gives an empty string, and asc
    // of an empty string gives 0.
    RunRows(vm, {
                    {"trimstr", {"xxabcxx", "x", 0}, "\"abcxx\""},
                    {"trimstr", {"xxabcxx", "x", 1}, "\"xxabc\""},
                    {"trimstr", {"xxx", "x", 0}, "\"\""},
                    {"trimstr", {"abc", "xy", 0}, wrong},
                    {"trimstr", {"abc", "", 0}, wrong},
                    {"splitstr", {"a,b", ",,"}, wrong},
                    {"chr", {65}, "\"A\""},
                    {"chr", {0}, "\"\""},
                    {"chr", {256}, wrong},
                    {"chr", {-1}, wrong},
                    {"asc", {"\xFF"}, "255"},
                    {"asc", {""}, "0"},
                });
    // SplitStr: pieces from index 0, empty pieces kept.
    struct {
        std::string text;
        std::vector<std::string> pieces;
    } splits[] = {
        {"a,,b,", {"a", "", "b", ""}},
        {"", {""}},
        {",", {"", ""}},
        {"abc", {"abc"}},
    };
    for (const auto& s : splits) {
        // splitstr returns the table first and the piece count second.
        ASSERT_EQ(vm.CallFresh("splitstr", {s.text, ","}), 0);
        ASSERT_EQ(VmType(vm.state(), 1), VM_TTABLE);
        EXPECT_EQ(VmToNumber(vm.state(), 2), static_cast<double>(s.pieces.size())) << s.text;
        // The loop runs one index past the last piece to check that the table ends there with nil.
        for (size_t i = 0; i <= s.pieces.size(); i++) {
            VmRawGetI(vm.state(), 1, static_cast<int>(i));
            if (i == s.pieces.size())
                EXPECT_EQ(VmType(vm.state(), -1), VM_TNIL);
            else
                EXPECT_EQ(std::string(VmToString(vm.state(), -1)), s.pieces[i]) << s.text << " piece " << i;
            // Each raw get pushes one value; popping it keeps index -1 pointing at the next value
            // read.
            VmPop(vm.state(), 1);
        }
    }
    // StrToArray ends with a 0 at index length; ArrayToStr stops at it and at non-numbers.
    std::string bytes("\x01\x80\xFFz", 4);
    ASSERT_EQ(vm.CallFresh("strtoarray", {bytes}), 0);
    VmRawGetI(vm.state(), 1, 1);
    // Elements start at index 0, so index 1 holds the second byte, and index 4, the length, holds
    // the closing 0.
    EXPECT_EQ(VmToNumber(vm.state(), -1), 128);
    VmRawGetI(vm.state(), 1, 4);
    EXPECT_EQ(VmType(vm.state(), -1), VM_TNUMBER);
    EXPECT_EQ(VmToNumber(vm.state(), -1), 0);
    // Everything above the array is dropped so the call is built at known slots: the function at 2
    // and the copy of the array at 3, with one argument and one result.
    VmSetTop(vm.state(), 1);
    VmPushString(vm.state(), "arraytostr");
    VmGetTable(vm.state(), VM_GLOBALSINDEX);
    VmPushValue(vm.state(), 1);
    ASSERT_EQ(VmProtectedCall(vm.state(), 1, 1, 0), 0);
    // Round trip: arraytostr reads up to the closing 0 and gives back the original four bytes.
    EXPECT_EQ(std::string(VmToString(vm.state(), -1), VmStrLen(vm.state(), -1)), bytes);
    VmSetTop(vm.state(), 1);
    VmPushString(vm.state(), "x");
    // Index 2 held the third byte. A string there ends the text after the first two bytes.
    VmRawSetI(vm.state(), 1, 2);  // a string element ends the text
    VmPushString(vm.state(), "arraytostr");
    VmGetTable(vm.state(), VM_GLOBALSINDEX);
    VmPushValue(vm.state(), 1);
    ASSERT_EQ(VmProtectedCall(vm.state(), 1, 1, 0), 0);
    EXPECT_EQ(std::string(VmToString(vm.state(), -1)), "\x01\x80");
    EXPECT_EQ(vm.Run("arraytostr", {"abc"}), E(ERR_TABEXPECTED));
}

TEST(StringLib, NumberText) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    // hexstr prefixes $ and drops any fraction, so 171.9 gives AB. The binstr rows fix the width
    // chosen by the second argument: 7 gives 8 digits, 6 gives 16, 1 and no argument give 32, and
    // 3 gives none. padnum pads with zeros but never cuts a wider number. strstr cuts digits
    // instead of rounding (-2.999 gives -2.99) and drops trailing zeros. val also returns how many
    // characters it used: 12abc gives 12 and 2.
    RunRows(vm, {
                    {"hexstr", {255}, "\"$FF\""},
                    {"hexstr", {-1}, "\"$FFFFFFFF\""},
                    {"hexstr", {0}, "\"$0\""},
                    {"hexstr", {3000000000.0}, "\"$B2D05E00\""},
                    {"hexstr", {4294967295.0}, "\"$FFFFFFFF\""},
                    {"hexstr", {4294967296.0}, "\"$0\""},  // fmod(x, 4294967295) - 1
                    {"hexstr", {-2147483648.0}, "\"$80000000\""},
                    {"hexstr", {-1e12}, "\"$80000000\""},
                    {"hexstr", {171.9}, "\"$AB\""},
                    {"binstr", {5, 7}, "\"00000101\""},
                    {"binstr", {-1, 6}, "\"1111111111111111\""},
                    {"binstr", {2147483649.0, 1}, "\"10000000000000000000000000000001\""},
                    {"binstr", {-2}, "\"11111111111111111111111111111110\""},
                    {"binstr", {0x1FF, 7}, "\"11111111\""},
                    {"binstr", {5, 3}, "\"\""},
                    {"padnum", {42, 5}, "\"00042\""},
                    {"padnum", {12345, 3}, "\"12345\""},
                    {"padnum", {0, 1}, "\"0\""},
                    {"padnum", {-1, 3}, wrong},
                    {"padnum", {5, 0}, wrong},
                    {"strstr", {3.14159}, "\"3.14\""},
                    {"strstr", {2, 3}, "\"2\""},
                    {"strstr", {3.7, 0}, "\"3\""},
                    {"strstr", {3.75, -1}, "\"3.\""},
                    {"strstr", {0.5, 5}, "\"0.5\""},
                    {"strstr", {-2.999}, "\"-2.99\""},
                    // An exponent form keeps its exponent: only the digits after the point are cut.
                    {"strstr", {1.5e-7}, "\"1.5e-07\""},
                    {"strstr", {1.23456e20}, "\"1.23e+20\""},
                    {"strstr", {1.5e-7, 0}, "\"1e-07\""},
                    {"strstr", {-9.87654e-30, 1}, "\"-9.8e-30\""},
                    {"strstr", {1e300 * 1e300}, "\"inf\""},
                    {"val", {"$FF"}, "255, 3"},
                    {"val", {"12abc"}, "12, 2"},
                    {"val", {"-0x10"}, "-16, 5"},
                    {"val", {"%101"}, "5, 4"},
                    {"val", {"1e3"}, "1000, 3"},
                    {"val", {"abc"}, "0, 0"},
                    {"val", {"$"}, "0, 0"},
                    {"val", {""}, "0, 0"},
                });
}

TEST(StringLib, ToNumberBasesMatchPython) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    // With a base, surrounding spaces are allowed but any other stray character gives 0. The base
    // must lie in 2 to 36. In base 16 a leading minus wraps to 4294967295 while base 10 keeps -2.
    // Values past 32 bits stop at 4294967295.
    RunRows(vm, {
                    {"tonumber", {"ff", 16}, "255"},
                    {"tonumber", {"12z", 10}, "0"},
                    {"tonumber", {"12z"}, "0"},
                    {"tonumber", {"0x1F"}, "31"},
                    {"tonumber", {" 12 "}, "12"},
                    {"tonumber", {12.5}, "12.5"},
                    {"tonumber", {Nil{}}, "0"},
                    {"tonumber", {"1", 1}, wrong},
                    {"tonumber", {"1", 37}, wrong},
                    {"tonumber", {"0x1f", 16}, "31"},
                    {"tonumber", {"  -1", 16}, "4294967295"},
                    {"tonumber", {"-2", 10}, "-2"},
                    {"tonumber", {"100000000", 16}, "4294967295"},  // beyond 32 bits
                    {"tonumber", {"101 ", 2}, "5"},
                    {"tonumber", {"102", 2}, "0"},
                    {"tonumber", {"", 2}, "0"},
                    {"tonumber", {"zz", 36}, "1295"},
                    {"tonumber", {"0x", 16}, "0"},
                });
    // python3's int() agrees with the C conversion for plain digit strings in every base.
    const char* program = R"(
import random
random.seed(3)
digits = '0123456789abcdefghijklmnopqrstuvwxyz'
for base in range(2, 37):
    for _ in range(4):
        text = ''.join(random.choice(digits[:base]) for _ in range(random.randint(1, 7)))
        print(base, text, min(int(text, base), 4294967295))
)";
    std::istringstream lines(libtest::Python(program));
    int base;
    std::string text;
    double expected;
    int checked = 0;
    // Each line is a base, a digit text and the expected value. The texts are 1 to 7 digits, all
    // valid in that base.
    while (lines >> base >> text >> expected) {
        // The expected double goes through RenderNumber so that both sides of the comparison are
        // text.
        EXPECT_EQ(vm.Run("tonumber", {text, base}), qztest::RenderNumber(expected)) << text << " in " << base;
        checked++;
    }
    // 35 bases from 2 to 36, four texts each.
    EXPECT_EQ(checked, 35 * 4);
}

TEST(StringLib, ToStringAndUserData) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    // Nil renders as the word Nil, and 1e15 already switches to exponent form.
    RunRows(vm, {
                    {"tostring", {Nil{}}, "\"Nil\""},
                    {"tostring", {12.5}, "\"12.5\""},
                    {"tostring", {1e15}, "\"1e+15\""},
                    {"tostring", {"abc"}, "\"abc\""},
                    {"tostring", {}, E(ERR_MISSINGPARAMTR)},
                    {"tonumber", {}, E(ERR_MISSINGPARAMTR)},
                });
    // Tables, functions and light user data print their kind and address.
    VmSetTop(vm.state(), 0);
    // This call is built by hand so the expected text can use the table's address. VmToPointer
    // reads it while the table is still on the stack, before the call consumes it.
    VmPushString(vm.state(), "tostring");
    VmGetTable(vm.state(), VM_GLOBALSINDEX);
    VmNewTable(vm.state());
    char want[64];
    snprintf(want, sizeof want, "Table: %p", VmToPointer(vm.state(), -1));
    ASSERT_EQ(VmProtectedCall(vm.state(), 1, 1, 0), 0);
    EXPECT_STREQ(VmToString(vm.state(), -1), want);
    VmSetTop(vm.state(), 0);
    VmPushString(vm.state(), "tostring");
    VmGetTable(vm.state(), VM_GLOBALSINDEX);
    VmPushBoolean(vm.state(), 1);
    ASSERT_EQ(VmProtectedCall(vm.state(), 1, 1, 0), 0);
    EXPECT_STREQ(VmToString(vm.state(), -1), "true");
    VmSetTop(vm.state(), 0);
    VmPushString(vm.state(), "tostring");
    VmGetTable(vm.state(), VM_GLOBALSINDEX);
    // After the reset and lookup, index 1 holds the tostring function itself, so this converts a C
    // function. Only the prefix is checked, because the address varies.
    VmPushValue(vm.state(), 1);
    ASSERT_EQ(VmProtectedCall(vm.state(), 1, 1, 0), 0);
    EXPECT_EQ(std::string(VmToString(vm.state(), -1)).rfind("Function: 0x", 0), 0u);

    // A "__tostring" metamethod converts the value.
    VmSetTop(vm.state(), 0);
    VmPushString(vm.state(), "tostring");
    VmGetTable(vm.state(), VM_GLOBALSINDEX);
    // The first new table is the value and the second is its metatable.
    VmNewTable(vm.state());
    VmNewTable(vm.state());
    VmPushString(vm.state(), "__tostring");
    VmPushCFunction(vm.state(), [](VmState* L) {
        VmPushString(L, "custom");
        return 1;
    });
    // This stores the function under __tostring in the metatable three slots down. SetMetatable
    // then attaches that metatable to the value beneath it, leaving the function and the value
    // ready for the call.
    VmSetTable(vm.state(), -3);
    VmSetMetatable(vm.state(), -2);
    ASSERT_EQ(VmProtectedCall(vm.state(), 1, 1, 0), 0);
    EXPECT_STREQ(VmToString(vm.state(), -1), "custom");

    // ToUserData makes a light user data whose address ToNumber and ToString give back.
    ASSERT_EQ(vm.CallFresh("touserdata", {3735928559.0}), 0);
    ASSERT_EQ(VmType(vm.state(), 1), VM_TLIGHTUSERDATA);
    VmPushString(vm.state(), "tonumber");
    VmGetTable(vm.state(), VM_GLOBALSINDEX);
    // The light user data stays at index 1 across both calls, because each call consumes only the
    // copies pushed above it.
    VmPushValue(vm.state(), 1);
    ASSERT_EQ(VmProtectedCall(vm.state(), 1, 1, 0), 0);
    // tonumber of the light user data gives back the same number that touserdata was given.
    EXPECT_EQ(VmToNumber(vm.state(), -1), 3735928559.0);
    VmPushString(vm.state(), "tostring");
    VmGetTable(vm.state(), VM_GLOBALSINDEX);
    VmPushValue(vm.state(), 1);
    ASSERT_EQ(VmProtectedCall(vm.state(), 1, 1, 0), 0);
    EXPECT_STREQ(VmToString(vm.state(), -1), "UserData: 0xdeadbeef");
}

TEST(StringLib, EvalWithVariables) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    // eval computes arithmetic text, and or yields its second operand after a 0. Each kind of
    // failure has its own error code, and a second argument must be a table.
    RunRows(vm, {
                    {"eval", {"2 + 3 * 4"}, "14"},
                    {"eval", {"0 or 5"}, "5"},
                    {"eval", {"1 / 0"}, E(ERR_ZERODIVISION)},
                    {"eval", {"(1 + 2"}, E(ERR_UNMPARENTHESES)},
                    {"eval", {"1 2"}, E(ERR_SYNTAXERROR)},
                    {"eval", {"1", "x"}, E(ERR_TABEXPECTED)},
                });
    // Builds {variables = {[0] = {name = .., value = ..}, ...}} and evaluates text with it.
    struct Var {
        Arg name;
        Arg value;
    };
    auto evalWith = [&](const char* text, const std::vector<Var>& vars) {
        std::vector<Arg> variables;
        for (const Var& v : vars) variables.push_back(Arg::Table({{"name", v.name}, {"value", v.value}}));
        return vm.Run("eval", {text, Arg::Table({{"variables", Arg::List(variables)}})});
    };
    // Variable names match regardless of case: X is defined and x is used.
    EXPECT_EQ(evalWith("x * 2", {{"X", 21}}), "42");
    EXPECT_EQ(evalWith("a + b_2 - a", {{"a", 1}, {"B_2", 5}}), "5");
    EXPECT_EQ(evalWith("1", {}), "1");
    // Names must look like identifiers: a leading digit, 65 characters or a nil name is wrong
    // usage.
    EXPECT_EQ(evalWith("1", {{"2x", 1}}), wrong);
    EXPECT_EQ(evalWith("1", {{std::string(65, 'a'), 1}}), wrong);
    EXPECT_EQ(evalWith("1", {{Nil{}, 1}}), wrong);
    // A value that is not a number is ERR_NUMTABLEARG, and GetErrorArgString names the field at
    // fault.
    EXPECT_EQ(evalWith("1", {{"a", "x"}}), E(ERR_NUMTABLEARG));
    EXPECT_STREQ(GetErrorArgString(), "value");
    EXPECT_EQ(evalWith("1", {{"a", Nil{}}}), E(ERR_NUMTABLEARG));
    // A name used in the text but never defined is ERR_VALUEEXPECTED, even when other variables
    // are given.
    EXPECT_EQ(evalWith("y", {{"x", 1}}), E(ERR_VALUEEXPECTED));
}

TEST(StringLib, Digests) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    // md5str returns lowercase hex and crc32str a number, and both refuse an empty string.
    // base64str's second argument picks the direction, 0 encoding and 1 decoding, and decoding
    // skips a newline.
    RunRows(vm, {
                    {"md5str", {"abc"}, "\"900150983cd24fb0d6963f7d28e17f72\""},
                    {"md5str", {""}, wrong},
                    {"crc32str", {"123456789"}, "3421780262"},
                    {"crc32str", {""}, wrong},
                    {"base64str", {"abc", 0}, "\"YWJj\""},
                    {"base64str", {"YWJj", 1}, "\"abc\""},
                    {"base64str", {"YQ==", 1}, "\"a\""},
                    {"base64str", {"YW\nJj", 1}, "\"abc\""},
                    {"base64str", {"YWJjZ", 1}, "\"abc\""},  // the bytes before the fault
                    {"base64str", {"abc"}, E(ERR_MISSINGPARAMTR)},
                });
}

TEST(StringLib, RegistersEveryCommand) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    const char* names[] = {"addstr",
                           "strlen",
                           "leftstr",
                           "rightstr",
                           "midstr",
                           "unleftstr",
                           "unrightstr",
                           "unmidstr",
                           "insertstr",
                           "repeatstr",
                           "findstr",
                           "countstr",
                           "replacestr",
                           "lowerstr",
                           "upperstr",
                           "trimstr",
                           "splitstr",
                           "strtoarray",
                           "arraytostr",
                           "chr",
                           "asc",
                           "hexstr",
                           "binstr",
                           "padnum",
                           "strstr",
                           "val",
                           "tonumber",
                           "tostring",
                           "touserdata",
                           "formatstr",
                           "eval",
                           "md5str",
                           "crc32str",
                           "base64str",
                           "patternfindstr",
                           "patternfindstrshort",
                           "patternfindstrdirect",
                           "patternreplacestr"};
    // A name added or removed without updating the count fails here.
    EXPECT_EQ(sizeof names / sizeof names[0], 38u);
    for (const char* name : names) {
        VmPushString(vm.state(), name);
        VmGetTable(vm.state(), VM_GLOBALSINDEX);
        // Every command must be registered as a global function.
        EXPECT_EQ(VmType(vm.state(), -1), VM_TFUNCTION) << name;
        VmPop(vm.state(), 1);
    }
    bool stringTable = false, mathTable = false;
    // The registered command tables form a linked list. Both string and math must appear, since
    // the harness was built with both libraries.
    for (const qzCommandTableNode* n = GetCommandTables(); n; n = n->next) {
        stringTable |= strcmp(n->libraryName, "string") == 0;
        mathTable |= strcmp(n->libraryName, "math") == 0;
    }
    EXPECT_TRUE(stringTable && mathTable);
}

}  // namespace

}  // namespace string_lib_test
