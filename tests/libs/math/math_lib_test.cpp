// The math library through the VM: edge cases, errors, and python3 as the oracle for the
// floating-point functions, the bit operations and the 48-bit random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "base/error_codes.h"
#include "libs/math/math_lib.h"
#include "libs/oracle.h"
#include "libs/string/string_lib.h"
#include "support/commands.h"
#include "vm/vm_aux.h"

namespace math_lib_test {

using qztest::Nil;

namespace {

// Builds the text the runner gives back for a failing command, "ERR " plus the numeric code, so
// that error rows can be listed beside ordinary result strings.
const std::string E(int code) { return "ERR " + std::to_string(code); }

TEST(MathLib, EdgeCases) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    // Most error rows expect one of these two codes; the rarer codes are built inline with E.
    const std::string wrong = E(ERR_WRONGUSAGE), zero = E(ERR_ZERODIVISION);
    // One call per row: each double becomes one VM argument, and expected is the exact text of the
    // results, with several results joined by ", " as the frexp row shows.
    struct Row {
        const char* command;
        std::vector<double> args;
        std::string expected;
    } rows[] = {
        {"wrap", {370, 0, 360}, "10"},
        {"wrap", {-10, 0, 360}, "350"},
        {"wrap", {360, 0, 360}, "0"},
        {"wrap", {1000, 0, 360}, "640"},  // more than one range outside stays outside
        {"limit", {5, 10, 20}, "10"},
        {"limit", {25, 10, 20}, "20"},
        {"limit", {15, 10, 20}, "15"},
        {"shl", {1, 31}, "2147483648"},
        {"shl", {1, 32}, "0"},
        {"shl", {1, 63}, "0"},
        {"shl", {1, 65}, "2"},  // count modulo 64
        {"shl", {1, -1}, "0"},
        {"shr", {-8, 1}, "2147483644"},
        {"shr", {4294967295.0, 32}, "0"},
        {"sar", {-8, 1}, "-4"},
        {"sar", {-8, 40}, "-1"},  // 32..63 act as 31
        {"sar", {8, 40}, "0"},
        {"sar", {4294967288.0, 1}, "-4"},  // the 32-bit pattern of -8
        {"ror", {1, 1, 7}, "128"},
        {"rol", {128, 1, 7}, "1"},
        {"ror", {1, 1}, "2147483648"},
        {"rol", {2147483648.0, 1, 1}, "1"},
        {"rol", {0x12345678, 36}, "591751041"},  // 32-bit counts are taken modulo 32: 0x23456781
        {"rol", {0x1234, 4, 6}, "9025"},         // 0x2341
        {"ror", {0x81, 9, 7}, "0"},              // beyond an 8-bit width only the plain shift is left
        {"rol", {0xFF, 8, 7}, "255"},
        {"rol", {1, 1, 5}, wrong},
        {"ror", {1, 1, 2}, wrong},
        {"cast", {255, 1, 7}, "-1"},
        {"cast", {255, 0, 7}, "255"},
        {"cast", {65535, 1, 6}, "-1"},
        {"cast", {0x17F, 1, 7}, "127"},
        {"cast", {4294967295.0, 1, 1}, "-1"},
        {"cast", {-1, 0, 1}, "4294967295"},
        {"cast", {1, 0, 3}, wrong},
        {"endianswap", {0x1234, 16}, "13330"},
        {"endianswap", {0x12345678, 32}, "2018915346"},
        {"endianswap", {1, 8}, wrong},
        {"bittest", {5, 2}, "1"},
        {"bittest", {5, 1}, "0"},
        {"bitset", {0, 31}, "2147483648"},
        {"bitset", {0, 32}, wrong},
        {"bitclear", {4294967295.0, 0}, "4294967294"},
        {"bitclear", {1, -1}, wrong},
        {"bitxor", {-1, 0xFF}, "4294967040"},
        {"bitcomplement", {0}, "4294967295"},
        {"round", {2.5}, "2"},
        {"round", {3.5}, "4"},
        {"round", {-2.5}, "-2"},
        {"round", {1e12}, "2147483647"},
        {"int", {-2.7}, "-2"},
        {"int", {NAN}, "-2147483648"},
        {"int", {-1e20}, "-2147483648"},
        {"frac", {-2.75}, "-0.75"},
        {"sgn", {-3}, "-1"},
        {"sgn", {0}, "0"},
        {"sgn", {0.1}, "1"},
        {"rt", {27, 3}, "3"},
        {"rt", {4, 0}, zero},
        {"rt", {4, -2}, wrong},
        {"mod", {7, 0}, zero},
        {"mod", {-7, 3}, "-1"},
        {"div", {1, 0}, zero},
        {"div", {7, 2}, "3.5"},
        {"min", {3, 1, 2}, "1"},
        {"max", {3, 1, 7, 2}, "7"},
        {"max", {NAN, 5}, "nan"},  // a NaN keeps its place as the earlier value
        {"max", {5, NAN}, "5"},
        {"min", {1}, E(ERR_MISSINGPARAMTR)},
        {"frexp", {8}, "0.5, 4"},
        {"ldexp", {0.5, 4}, "8"},
        {"log", {8, 2}, "3"},
        {"ld", {1024}, "10"},
        {"deg", {M_PI}, "180"},
        {"rad", {180}, "3.1415926535898"},
        {"add", {2, 3}, "5"},
        {"sub", {2, 3}, "-1"},
        {"mul", {2, 3}, "6"},
        {"rnd", {-1}, wrong},
        {"rnd", {0}, "0"},
        {"sqrt", {-1}, "-nan"},
        {"ln", {0}, "-inf"},
        {"abs", {1, 2}, E(ERR_TOOMANYARGS)},
    };
    for (const Row& r : rows) {
        // Each double converts to a qztest::Arg one by one; string and nil arguments are checked
        // after the loop.
        std::vector<qztest::Arg> args(r.args.begin(), r.args.end());
        std::string got = vm.Run(r.command, args);
        std::string expected = r.expected;
        // The sign glibc prints for a NaN is not what matters here.
        if (expected == "-nan" && got == "nan") got = "-nan";
        // The command name in the failure message identifies the row, since several rows share a
        // command.
        EXPECT_EQ(got, expected) << r.command;
    }
    EXPECT_EQ(vm.Run("abs", {"12"}), "12");  // convertible strings are numbers
    // A string that does not convert, and nil, are both rejected with ERR_NUMEXPECTED rather than
    // read as some number.
    EXPECT_EQ(vm.Run("abs", {"x"}), E(ERR_NUMEXPECTED));
    EXPECT_EQ(vm.Run("abs", {Nil{}}), E(ERR_NUMEXPECTED));
    // rndf takes no arguments, so a single argument is already too many.
    EXPECT_EQ(vm.Run("rndf", {1}), E(ERR_TOOMANYARGS));
}

TEST(MathLib, PiConstant) {
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    const char* text = nullptr;
    double value = 0;
    // pi is found by name among the VM constants; the return value 1 says it exists.
    ASSERT_EQ(VmFindConstant(vm.state(), "pi", &text, &value), 1);
    // A numeric constant has no text, so text stays null and only value is filled.
    EXPECT_EQ(text, nullptr);
    // Exact comparison: the constant must be the same double as this literal, not merely close to
    // it.
    EXPECT_EQ(value, 3.141592653589793);
}

// Calls a command with number arguments and returns its first result as a double.
double CallNumber(qztest::Commands& vm, const char* command, std::initializer_list<double> args) {
    // The initializer list is copied into Arg values because CallNum takes a vector.
    return vm.CallNum(command, std::vector<qztest::Arg>(args.begin(), args.end()));
}

bool SameNumber(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Exact equality comes first so that equal infinities pass, since inf - inf is NaN and would
    // fail the relative test.
    if (a == b) return true;
    return std::fabs(a - b) <= 4e-16 * std::max(std::fabs(a), std::fabs(b));
}

TEST(MathLib, FloatingFunctionsMatchPython) {
    // Each printed line is name, x, y and result, with "-" as y for one-argument functions; safe
    // turns domain errors into nan and overflow into inf, so exp of 1e10 prints inf. ln gets only
    // positive inputs because for 0 python raises and safe would print nan, while the library
    // gives -inf as EdgeCases checks.
    const char* program = R"(
import math
xs = [0.0, 0.5, -0.5, 1.0, 2.0, -3.25, 10.0, 1e-8, 123.456, 1e10]
def safe(f, *a):
    try:
        return repr(float(f(*a)))
    except (ValueError, ZeroDivisionError):
        return 'nan'
    except OverflowError:
        return 'inf'
one = [('abs', abs), ('sin', math.sin), ('cos', math.cos), ('tan', math.tan), ('asin', math.asin),
       ('acos', math.acos), ('atan', math.atan), ('ceil', math.ceil), ('floor', math.floor),
       ('sqrt', math.sqrt), ('exp', math.exp), ('deg', lambda x: x / 0.017453292519943295),
       ('rad', lambda x: x * 0.017453292519943295)]
for name, f in one:
    for x in xs:
        print(name, repr(x), '-', safe(f, x))
for x in [0.5, 1.0, 2.0, 10.0, 123.456, 1e10]:
    print('ln', repr(x), '-', safe(math.log, x))
two = [('atan2', math.atan2), ('pow', math.pow), ('hypot', math.hypot), ('mod', math.fmod)]
for name, f in two:
    for x in [0.5, -3.25, 10.0, 123.456]:
        for y in [0.5, 2.0, -3.0, 7.25]:
            print(name, repr(x), repr(y), safe(f, x, y))
)";
    // Empty output fails at once rather than letting the loop check nothing.
    std::string out = libtest::Python(program);
    ASSERT_FALSE(out.empty());
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    std::istringstream lines(out);
    std::string name, xs, ys, want;
    int checked = 0;
    // strtod also parses the "inf" and "nan" that repr prints.
    while (lines >> name >> xs >> ys >> want) {
        double x = std::strtod(xs.c_str(), nullptr);
        double expected = std::strtod(want.c_str(), nullptr);
        double got = ys == "-" ? CallNumber(vm, name.c_str(), {x})
                               : CallNumber(vm, name.c_str(), {x, std::strtod(ys.c_str(), nullptr)});
        EXPECT_TRUE(SameNumber(got, expected))
            << name << "(" << xs << ", " << ys << ") = " << got << ", python " << want;
        checked++;
    }
    // The program prints 13 × 10 + 6 + 4 × 4 × 4 = 200 lines, so this bound catches a truncated
    // run.
    EXPECT_GT(checked, 180);
}

// Each line the program prints holds name, x, count, width code and expected value; the pairs (1,
// 32), (6, 16) and (7, 8) tie width codes to bit widths, and random.seed(7) fixes the 20 extra
// values so the expectations repeat.
TEST(MathLib, BitOperationsMatchPython) {
    // python3 models the 32-bit conversions: u32 keeps the pattern of 2^31..2^32-1, truncates
    // negatives and saturates beyond; int saturates; shift counts are taken modulo 64.
    const char* program = R"(
import random, math
random.seed(7)
def sat(x):
    if math.isnan(x): return -2**31
    t = int(x)
    return max(-2**31, min(2**31 - 1, t))
def u32(x):
    if x >= 4294967295: return 0xFFFFFFFF
    if x >= 2**31: return int(x)
    return sat(x) & 0xFFFFFFFF
def signed(v): return v - 2**32 if v & 0x80000000 else v
def shl(x, n):
    c = sat(n) & 63
    return 0 if c >= 32 else (u32(x) << c) & 0xFFFFFFFF
def shr(x, n):
    c = sat(n) & 63
    return 0 if c >= 32 else u32(x) >> c
def sar(x, n):
    c = min(sat(n) & 63, 31)
    return signed(u32(x)) >> c
def rot(x, n, w, right):
    m = (1 << w) - 1
    v = u32(x) & m
    c = sat(n) & 0xFFFFFFFF
    if w == 32: c &= 31
    def pl(v, k): return 0 if k >= 32 else (v << k) & 0xFFFFFFFF
    def pr(v, k): return 0 if k >= 32 else v >> k
    k = (w - c) & 0xFFFFFFFF
    r = (pr(v, c) | pl(v, k)) if right else (pl(v, c) | pr(v, k))
    return r & m
values = [0, 1, -1, 255, -8, 2**31, 2**31 - 1, 2**32 - 1, 2**32 + 5, -2**31 - 10, 0x12345678, 3.9, -3.9]
values += [random.uniform(-5e9, 5e9) for _ in range(20)]
counts = [0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, -1, 2.5]
for x in values:
    for n in counts:
        print('shl', repr(float(x)), repr(float(n)), 0, shl(x, n))
        print('shr', repr(float(x)), repr(float(n)), 0, shr(x, n))
        print('sar', repr(float(x)), repr(float(n)), 0, sar(x, n))
        for code, w in ((1, 32), (6, 16), (7, 8)):
            print('ror', repr(float(x)), repr(float(n)), code, rot(x, n, w, True))
            print('rol', repr(float(x)), repr(float(n)), code, rot(x, n, w, False))
    print('bitcomplement', repr(float(x)), 0, 0, ~u32(x) & 0xFFFFFFFF)
    print('bitxor', repr(float(x)), repr(float(0x0F0F0F0F)), 0, u32(x) ^ 0x0F0F0F0F)
)";
    std::string out = libtest::Python(program);
    ASSERT_FALSE(out.empty());
    qztest::Commands vm{&qzStringLibrary, &qzMathLibrary};
    std::istringstream lines(out);
    std::string name;
    // width holds the width code, 0 where unused; every field is read as a double, and integers up
    // to 2^32 - 1 parse exactly.
    double x, n, width, expected;
    int checked = 0;
    while (lines >> name >> x >> n >> width >> expected) {
        double got;
        // Rotations take three arguments and bitcomplement one; the rest take two, and for bitxor
        // the mask travels in the count column.
        if (name == "ror" || name == "rol")
            got = CallNumber(vm, name.c_str(), {x, n, width});
        else if (name == "bitcomplement")
            got = CallNumber(vm, name.c_str(), {x});
        else
            got = CallNumber(vm, name.c_str(), {x, n});
        // Exact equality holds because every expected result is an integer below 2^32 and is exact
        // in a double.
        EXPECT_EQ(got, expected) << name << "(" << x << ", " << n << ", " << width << ")";
        checked++;
    }
    // The program prints 33 values × (16 counts × 9 + 2) = 4818 lines.
    EXPECT_GT(checked, 3000);
}

TEST(MathLib, RandomNumbersFollowThe48BitGenerator) {
    qztest::Commands vm{&qzStringLibrary,
                        &qzMathLibrary};  // registration seeds; reseed to compare with a model of the generator
    // srand48 sets the 48-bit state to the seed shifted left 16 bits with 0x330E in the low bits,
    // the state the python model rebuilds, so the library's draws can be compared step for step.
    srand48(20140215);
    std::vector<double> got;
    // The first five draws go to rndf and the next five to rnd(1000), the same order in which the
    // model steps; it prints rnd's values as int(step() * 1000).
    for (int i = 0; i < 5; i++) got.push_back(CallNumber(vm, "rndf", {}));
    for (int i = 0; i < 5; i++) got.push_back(CallNumber(vm, "rnd", {1000}));
    const char* program = R"(
x = (20140215 << 16) | 0x330E
def step():
    global x
    x = (0x5DEECE66D * x + 0xB) % (1 << 48)
    return x / float(1 << 48)
for i in range(5): print(repr(step()))
for i in range(5): print(int(step() * 1000))
)";
    std::istringstream lines(libtest::Python(program));
    for (double g : got) {
        double want = 0;
        // Asserting here stops the test if python printed fewer than ten numbers.
        ASSERT_TRUE(lines >> want);
        // Exact equality: the model repeats the same 48-bit arithmetic.
        EXPECT_EQ(g, want);
    }
    // Beyond the model, rnd(7) must give whole numbers from 0 to 6, so 7 itself is never reached,
    // and rndf must stay in [0, 1).
    for (int i = 0; i < 200; i++) {
        double r = CallNumber(vm, "rnd", {7});
        EXPECT_TRUE(r >= 0 && r <= 6 && r == std::floor(r)) << r;
        double f = CallNumber(vm, "rndf", {});
        EXPECT_TRUE(f >= 0 && f < 1) << f;
    }
}

}  // namespace

}  // namespace math_lib_test
