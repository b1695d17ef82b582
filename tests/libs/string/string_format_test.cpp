// FormatStr: python3's % formatting as the oracle for the directives both share, and the
// player's own rules (%q, NUL bytes, long strings, Nil, malformed conversions).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "libs/math/math_lib.h"
#include "libs/oracle.h"
#include "libs/string/string_lib.h"
#include "support/commands.h"

namespace string_format_test {

using qztest::Arg;
using qztest::Nil;

namespace {

// Checks the formatstr command in two ways. First, a python3 script holds a fixed list of formats
// and typed arguments and prints what python's % operator gives for each. Each printed line is
// split on the 0x1F separator and replayed through the VM command. Second, a table of rows pins
// down the player's own rules where python has no say. E builds the text the Commands harness
// returns for a failed call, and Split breaks one oracle line into its fields.
std::string E(int code) { return "ERR " + std::to_string(code); }

// Empty fields between two separators are kept. A separator at the very end gives no trailing
// empty field, because getline stops at the end of the stream. An empty line gives no fields at
// all.
std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

TEST(StringFormat, MatchesPythonPercentFormatting) {
    // Each line: format, typed arguments ("n:" number, "s:" string), python's result; fields are
    // separated by 0x1F. o/u/x/X take the 32-bit pattern of their value.
    const char* program = R"(
cases = [
    ('%d', [42]), ('%5d|', [-42]), ('%-5d|', [7]), ('%05d', [42]), ('%+d', [5]), ('% d', [5]),
    ('%i', [3.9]), ('%d', [-3.9]), ('%d', [2147483647]),
    ('%x', [255]), ('%X', [255]), ('%#x', [255]), ('%08X', [3000000000]), ('%o', [8]),
    ('%u', [4294967295]), ('%x', [-1]), ('%u', [-2]), ('%X', [4294967295]),
    ('%e', [12345.678]), ('%.3E', [0.000123]), ('%f', [3.14159]), ('%5.2f', [3.14159]),
    ('%-10.1f|', [2.25]), ('%g', [1e-05]), ('%G', [1e20]), ('%.10g', [1 / 3]), ('%+.2e', [-1.5]),
    ('%#.0f', [3.0]), ('%.0f', [2.5]), ('%10.4f|', [-0.00001]), ('%f', [1e300]), ('%.99f', [1.0]),
    ('%c', [65]), ('%s', ['abc']), ('%10s|', ['abc']), ('%-10s|', ['abc']), ('%.2s', ['abc']),
    ('%5.1s|', ['xyz']), ('%d%%', [50]), ('a%sb%dc', ['x', 5]), ('%s and %s', ['one', 'two']),
    ('%99d|', [1]), ('%s', [12.5]), ('%d', ['17']), ('no conversions', []),
]
for fmt, args in cases:
    conv = []
    pieces = [c for c in fmt.replace('%%', '').split('%')[1:]]
    py = []
    for a, piece in zip(args, pieces):
        letter = next(ch for ch in piece if ch.isalpha())
        if letter in 'ouxX':
            py.append(int(a) & 0xFFFFFFFF)
        elif letter in 'di':
            py.append(int(float(a)))
        elif letter == 's':
            py.append(a if isinstance(a, str) else ('%.14g' % a))
        else:
            py.append(a)
    typed = [('s:' + a) if isinstance(a, str) else ('n:' + repr(float(a))) for a in args]
    print('\x1f'.join([fmt] + typed + [fmt % tuple(py)]))
)";
    // The script's printed output is read back one line per case.
    std::istringstream lines(libtest::Python(program));
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> parts = Split(line, '\x1f');
        // A line with fewer than two fields means the oracle output was not in the expected shape,
        // so the test stops here instead of indexing past the end.
        ASSERT_GE(parts.size(), 2u) << line;
        // The format is always the first argument, and the fields between it and the last one are
        // the typed arguments. For example, a%sb%dc arrives as the fields a%sb%dc, s:x, n:5.0 and
        // axb5c. The loop then turns s:x and n:5.0 into the string x and the number 5.
        std::vector<Arg> args{parts[0]};
        for (size_t i = 1; i + 1 < parts.size(); i++) {
            const std::string& p = parts[i];
            // rfind at position 0 only tests whether the field starts with n:. Such fields carry
            // python's repr of a float and are read back with strtod. Anything else is an s:
            // string with its two-character tag stripped.
            if (p.rfind("n:", 0) == 0)
                args.emplace_back(std::strtod(p.c_str() + 2, nullptr));
            else
                args.emplace_back(p.substr(2));
        }
        // The harness renders a string result in double quotes, so the python text is wrapped the
        // same way before comparing.
        EXPECT_EQ(vm.Run("formatstr", args), "\"" + parts.back() + "\"") << parts[0];
        checked++;
    }
    // This equals the number of tuples in the cases list, so a script that stops early or prints
    // extra lines fails here.
    EXPECT_EQ(checked, 45);
}

TEST(StringFormat, PlayerRules) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    const std::string wrong = E(ERR_WRONGUSAGE);
    // The string is 150 bytes, more than any width a conversion accepts: 99 passes below and 123
    // is refused.
    std::string longText(150, 'x');
    // Each row holds the arguments of one call and the exact harness text it must produce: a
    // quoted result, or ERR followed by a code.
    struct {
        std::vector<Arg> args;
        std::string expected;
    } rows[] = {
        {{"%q", "say \"hi\"\\\n"}, "\"\"say \\\"hi\\\"\\\\\\\n\"\""},
        {{"%q", std::string("a\0b", 3)}, "\"\"a\\000b\"\""},
        {{"[%s]", std::string("a\0b", 3)}, "\"[" + std::string("a\0b", 3) + "]\""},
        {{"[%5s]", std::string("a\0b", 3)}, "\"[  " + std::string("a\0b", 3) + "]\""},
        {{"%c|", 0}, "\"" + std::string("\0|", 2) + "\""},
        {{"%d/%s/%f", Nil{}, Nil{}, Nil{}}, "\"0/0/0.000000\""},
        {{"%-99s", longText}, "\"" + longText + "\""},  // long strings go in whole
        {{"%.3s", longText}, "\"xxx\""},
        {{"100%%"}, "\"100%\""},
        {{"%d"}, E(ERR_NUMEXPECTED)},
        {{"%s"}, E(ERR_STREXPECTED)},
        {{"%d", "x"}, E(ERR_NUMEXPECTED)},
        {{"%123d", 1}, wrong},
        {{"%.123f", 1}, wrong},
        {{"%y", 1}, wrong},
        {{"%ld", 1}, wrong},
        {{std::string("%\0d", 3), 1}, wrong},  // a NUL byte is no flag
        {{std::string("a\0%d", 4), 7},
         "\"" +
             std::string("a\0"
                         "7",
                         3) +
             "\""},
        {{"%5", 1}, wrong},
        {{"abc%", 1}, wrong},
        {{"%-+ #0-+ #0-+ #0-+ #0-+ d", 1}, wrong},  // a conversion longer than 20 characters
        {{"%-+ #0-+ #0-+ d", 1}, "\"+1\""},
        {{}, E(ERR_MISSINGPARAMTR)},
    };
    // A failing row is reported only by its expected text, since the arguments are not printed.
    for (const auto& r : rows) EXPECT_EQ(vm.Run("formatstr", r.args), r.expected);
}

}  // namespace

}  // namespace string_format_test
