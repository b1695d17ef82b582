/*
 * Tests the Lua-style pattern matcher: PatternFind finds one match from a start offset,
 * PatternFindNext walks all matches, PatternValue reads captures and PatternReplace rewrites
 * matches with a template or a callback. Short and Replace flatten each result into one string,
 * with "-1" for no match and "E" plus a code for an error, so each case is a string comparison.
 * The cases cover classes, balances, frontiers and back references, start offsets, malformed
 * patterns, and the nesting bound. They also cover abort on a quit request and iteration. Last,
 * the results are checked against python3's re on patterns translated into its syntax.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "libs/oracle.h"
#include "libs/string/pattern.h"
#include "support/quit_request.h"

namespace pattern_test {

using namespace libtest;

namespace {

// An error result as the helpers below show it.
std::string E(int code) { return std::string("E").append(std::to_string(code)); }

// The result values of the first match at or after init, joined by "|", positions as "#n";
// "-1" for no match, "E<code>" for an error.
std::string Short(std::string_view s, std::string_view p, int64_t init = 0) {
    // m is filled only on PATTERN_FOUND; the values are read from it and from s afterwards.
    qzPatternMatch m;
    int rc = PatternFind(s, p, init, true, &m);
    if (rc == PATTERN_NOMATCH) return "-1";
    if (rc != PATTERN_FOUND) return E(rc);
    std::string out;
    // The count is the number of captures, or one for the whole match when there are none, as
    // "%b()" giving "(quick)" shows.
    for (int i = 0; i < PatternValueCount(m); i++) {
        qzPatternValue v;
        if (int e = PatternValue(m, s, i, &v)) return E(e);
        if (i) out += "|";
        // Positions are 1-based places of the next byte: in "abc", "()b()" gives #2 before the b
        // and #3 after it.
        out += v.isPosition ? "#" + std::to_string(v.position) : std::string(v.text);
    }
    return out;
}

std::string Replace(std::string_view s, std::string_view p, std::string_view r, int64_t max = -1) {
    std::string out;
    int64_t n = 0;
    // The default cap of size + 1 allows every possible match, empty ones included: "" in "abc"
    // matches 4 times.
    int rc = PatternReplace(s, p, r, nullptr, nullptr, max < 0 ? (int64_t)s.size() + 1 : max, &out, &n);
    if (rc) return E(rc);
    return out + "/" + std::to_string(n);
}

}  // namespace

TEST(Pattern, HandCases) {
    struct Case {
        const char* s;
        const char* p;
        std::string want;
    } cases[] = {
        {"key=val", "(%w+)=(%w+)", "key|val"},
        {"abc", "()b()", "#2|#3"},
        {"THE (quick) fox", "%b()", "(quick)"},
        {"f(a(b)c)d)", "%b()", "(a(b)c)"},
        {"f(a(b", "%b()", "-1"},
        {"aaa", "a-$", "aaa"},
        {"aaa", "^a-", ""},
        {"xaaa", "^a", "-1"},
        {"THE (quick) fox", "%f[%a]%a+", "THE"},
        {"THE (quick) fox", "%f[%l]%a+", "quick"},
        {"hello world", "%f[%a]%a+$", "world"},
        {"the end", "%f[%z]", ""},
        {"abcabc", "(abc)%1", "abc"},
        {"xyxyz", "(x)(y)%1%2z", "x|y"},
        {"aa", "()a%1", "-1"},  // a position capture has no text to repeat
        {"a]b", "[]]", "]"},
        {"a-b", "[a%-]+", "a-"},
        {"^a", "%^a", "^a"},
        {"caf\xe9 ok", "%a+", "caf\xe9"},  // Latin-1 letters
        {"\xc9T\xe9", "%u+", "T"},         // case classes are ASCII only
        {"\xc9T\xe9\xdf"
         "a",
         "%l+", "a"},
        {"\xe9\xc9", "%U%L", "\xe9\xc9"},
        {"\x80\x7f\xa0", "%c+", "\x7f"},  // ... as are control characters,
        {"\xa0\xbf!", "%p", "!"},         // punctuation
        {"\xa0\x85\v", "%s", "\v"},       // and white space
        {"x\xe9y", "%W", "-1"},
        {"x\xd7y", "%A", "\xd7"},  // the multiplication sign is no letter
        {"1 + 2", "%p", "+"},
        {"ab12", "[^%a]+", "12"},
        {"color colour", "colou?r", "color"},
        {"<<a>>", "<(.-)>", "<a"},
        {"", "", ""},
        {"", "a*", ""},
        {"abc", "$", ""},
        {"ab$", "b$c", "-1"},
        {"ab$c", "b$c", "b$c"},
    };
    // The case's subject and pattern are streamed so a failing row can be found.
    for (const Case& c : cases) EXPECT_EQ(Short(c.s, c.p), c.want) << c.s << " ~ " << c.p;
    // The view keeps the NUL byte, and %z matches it.
    EXPECT_EQ(Short(std::string_view("a\0b", 3), "%z"), std::string("\0", 1));
    EXPECT_EQ(Short(std::string_view("a\0b", 3), "a%zb"), std::string("a\0b", 3));
}

TEST(Pattern, DirectPositionsAndStart) {
    qzPatternMatch m;
    // m.start is 0-based and m.end is one past the match: "o w" in "hello world" starts at 4, and
    // its last byte, the w, sits at 6.
    ASSERT_EQ(PatternFind("hello world", "o w", 0, true, &m), PATTERN_FOUND);
    EXPECT_EQ(m.start, 4u);
    EXPECT_EQ(m.end - 1, 6u);
    EXPECT_EQ(Short("hello", "l", 4), "-1");
    // A start equal to the length is allowed and yields an empty match; 6 on "hello", or a
    // negative start, is rejected.
    EXPECT_EQ(Short("hello", "", 5), "");
    EXPECT_EQ(Short("hello", "o", 4), "o");
    EXPECT_EQ(Short("hello", "^l", 2), "l");  // the anchor holds at the start position
    EXPECT_EQ(Short("hello", "l", 6), E(ERR_WRONGUSAGE));
    EXPECT_EQ(Short("hello", "l", -1), E(ERR_WRONGUSAGE));
}

TEST(Pattern, Errors) {
    struct Case {
        const char* s;
        std::string p;
        int code;
    } cases[] = {
        {"x", "[a", ERR_MALFORMPAT2},
        {"x", "[%", ERR_MALFORMPAT2},
        {"x", "[]", ERR_MALFORMPAT2},
        {"x", "a%", ERR_MALFORMPAT1},
        {"a", "a%", ERR_MALFORMPAT1},
        {"x", "%b(", ERR_UNBALANCEDPAT},
        {"x", "%fa", ERR_MISSINGOPBRACK},
        {"x", "%f", ERR_MISSINGOPBRACK},
        {"x", "x)", ERR_INVPATCAP},
        {"x", "%1", ERR_INVCAPIDX},
        {"x", "(x%1)", ERR_INVCAPIDX},  // still open
        {"x", "(x", ERR_UNFINISHEDCAPTURE},
        {"x", std::string(33, '(') + "x" + std::string(33, ')'), ERR_TOOMANYCAPTURES},
    };
    // Each malformed pattern must fail at once, before any match is tried.
    for (const Case& c : cases) EXPECT_EQ(Short(c.s, c.p), E(c.code)) << c.p;
    // 32 captures are fine.
    std::string deep = std::string(32, '(') + "x" + std::string(32, ')');
    qzPatternMatch m;
    // Exactly 32 nested captures fit, and m.level counts them; 33 gives ERR_TOOMANYCAPTURES.
    ASSERT_EQ(PatternFind("x", deep, 0, true, &m), PATTERN_FOUND);
    EXPECT_EQ(m.level, 32);
}

TEST(Pattern, DeepPatternsFailInsteadOfOverflowing) {
    // Each optional item nests one level of the matcher.
    std::string subject(100000, 'a');
    std::string pattern;
    for (int i = 0; i < 50000; i++) pattern += "a?";
    qzPatternMatch m;
    // 50000 "a?" items, or 5000 lazy "a-" items, must return ERR_STACK rather than overflow the
    // native stack.
    EXPECT_EQ(PatternFind(subject, pattern, 0, true, &m), ERR_STACK);
    std::string lazy;
    for (int i = 0; i < 5000; i++) lazy += "a-";
    EXPECT_EQ(PatternFind(subject, lazy + "b", 0, true, &m), ERR_STACK);
    // Long runs of plain items and long subjects do not nest.
    std::string plain(50000, 'a');
    // 50000 plain items followed by "a*$" run to the end of the 100000-byte subject without
    // deepening the matcher.
    EXPECT_EQ(PatternFind(subject, plain + "a*$", 0, true, &m), PATTERN_FOUND);
    EXPECT_EQ(m.end, subject.size());
    EXPECT_EQ(PatternFind(subject, "a-$", 0, true, &m), PATTERN_FOUND);
    // Patterns within the bound still work.
    std::string fine;
    for (int i = 0; i < 150; i++) fine += "a?";
    // 150 optional items each take one "a", then "b?" matches empty, so the match ends at 150.
    EXPECT_EQ(PatternFind(subject, fine + "b?", 0, true, &m), PATTERN_FOUND);
    EXPECT_EQ(m.end, 150u);
}

// A search that backtracks for hours gives up once the player is asked to quit while it runs, in
// each of the three ways of searching.
TEST(Pattern, LongSearchEndsWhenThePlayerQuits) {
    const std::string subject(3000, 'a');
    // On 3000 bytes with no "b", three greedy stars backtrack through roughly cubic many splits,
    // far longer than the 10 second limit below.
    const std::string pattern = "a*a*a*b";
    qzPatternMatch m;
    size_t next = 0;
    // PatternReplace reports only a string here, so the third search maps the abort tag back to
    // its code.
    const std::function<int()> searches[] = {
        [&] { return PatternFind(subject, pattern, 0, true, &m); },
        [&] { return PatternFindNext(subject, pattern, &next, &m); },
        [&] { return Replace(subject, pattern, "x") == E(ERR_USERABORT) ? ERR_USERABORT : 0; },
    };
    for (const auto& search : searches) {
        const auto started = std::chrono::steady_clock::now();
        // The quit request is armed per search, 200 ms after it starts, and each search must
        // return ERR_USERABORT well within 10 seconds.
        qztest::QuitLater quit(std::chrono::milliseconds(200));
        EXPECT_EQ(search(), ERR_USERABORT);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
}

TEST(Pattern, Iterator) {
    // Collects value 0 of each match in brackets, then appends the error tag when the walk ends on
    // anything but PATTERN_NOMATCH.
    auto all = [](std::string_view s, std::string_view p) {
        std::string out;
        size_t next = 0;
        qzPatternMatch m;
        int rc;
        while ((rc = PatternFindNext(s, p, &next, &m)) == PATTERN_FOUND) {
            qzPatternValue v;
            EXPECT_EQ(PatternValue(m, s, 0, &v), 0);
            out += '[';
            if (v.isPosition)
                out.append("#").append(std::to_string(v.position));
            else
                out += v.text;
            out += ']';
        }
        if (rc != PATTERN_NOMATCH) out += E(rc);
        return out;
    };
    EXPECT_EQ(all("one two  three", "%a+"), "[one][two][three]");
    // An empty pattern matches before each byte and once at the end: four times in "abc".
    EXPECT_EQ(all("abc", ""), "[][][][]");
    EXPECT_EQ(all("ab", "()"), "[#1][#2][#3]");
    // Iteration takes "^" as a plain byte, so both carets match.
    EXPECT_EQ(all("a^b^", "^"), "[^][^]");  // no anchor in iterations
    // Only the first capture is shown, so each key/value match prints its key.
    EXPECT_EQ(all("k1=v1, k2=v2", "(%w+)=(%w+)"), "[k1][k2]");
    EXPECT_EQ(all("x", "[x"), E(ERR_MALFORMPAT2));
}

TEST(Pattern, Replace) {
    EXPECT_EQ(Replace("hello world", "o", "0"), "hell0 w0rld/2");
    EXPECT_EQ(Replace("hello world", "o", "0", 1), "hell0 world/1");
    EXPECT_EQ(Replace("hello world", "o", "0", 0), "hello world/0");
    EXPECT_EQ(Replace("abc", "", "-"), "-a-b-c-/4");
    // "%0" is refused in templates, as is a capture index beyond those present; with no captures,
    // "%1" stands for the whole match.
    EXPECT_EQ(Replace("abc", "%w", "%0"), E(ERR_INVCAPIDX));
    EXPECT_EQ(Replace("abc", "%w", "%2"), E(ERR_INVCAPIDX));
    EXPECT_EQ(Replace("abc", "%w", "<%1>"), "<a><b><c>/3");  // no captures: the whole match
    EXPECT_EQ(Replace("hello world", "(%w+) (%w+)", "%2 %1"), "world hello/1");
    // A position capture inserts its number: the b at 0-based index 1 gives position 3 after it.
    EXPECT_EQ(Replace("abc", "b()", "%1"), "a3c/1");
    // "%%" writes one percent, "%1" writes the match, and the final lone "%" is copied as it
    // stands.
    EXPECT_EQ(Replace("50", "%d+", "%%%1%"), "%50%/1");
    EXPECT_EQ(Replace("aaa", "^a", "b"), "baa/1");
    EXPECT_EQ(Replace("xaa", "^a", "b"), "xaa/0");
    EXPECT_EQ(Replace("x", "[", "b"), E(ERR_MALFORMPAT2));
    // A callback replaces or removes matches.
    auto upper = [](void*, const qzPatternMatch& m, std::string_view s, std::string* out) -> int {
        std::string w(s.substr(m.start, m.end - m.start));
        if (w == "drop") return 0;
        for (char& c : w) c = (char)std::toupper((unsigned char)c);
        out->append(w);
        return 0;
    };
    std::string out;
    int64_t n = 0;
    ASSERT_EQ(PatternReplace("keep drop keep", "%a+", "", upper, nullptr, 100, &out, &n), 0);
    EXPECT_EQ(out, "KEEP  KEEP");
    EXPECT_EQ(n, 3);
    auto failing = [](void*, const qzPatternMatch&, std::string_view, std::string*) -> int { return ERR_WRONGUSAGE; };
    // A nonzero code from the callback ends the replacement and is returned.
    EXPECT_EQ(PatternReplace("abc", "b", "", failing, nullptr, 100, &out, &n), ERR_WRONGUSAGE);
}

// Translated patterns checked against python3's re on ASCII subjects.
TEST(Pattern, AgreesWithPythonRe) {
    // Every pattern uses only features that the python translator below handles.
    const std::vector<std::string> patterns = {
        "%a+",
        "%d+",
        "%l+%u",
        "%s*%w+",
        "[%d%.]+",
        "[^%s]+",
        "a.-b",
        "a.*b",
        "a%w?c",
        "%x+",
        "(%a+)%s*=%s*(%d+)",
        "^%s*(%w+)",
        "(%d+)$",
        "[a-c]+[^a-c]",
        "(a*(b+))c?",
        "%p+",
        "%S+%s",
        "[%]%-]",
        "x-y",
        "(h)(.)(l+)",
        "%A+",
        "%D%d",
        "[_%a][_%w]*",
        "(%d%d?)/(%d%d?)",
        "o.-o",
    };
    std::vector<std::string> subjects = {
        "",
        "hello world",
        "a = 42, bb= 7",
        "  lead trailing  ",
        "3.14159 and 2.71",
        "aXbYc aab abc",
        "ab-]cd",
        "xxyyx-y",
        "12/07/2026 3/4",
        "__init__ var_1 9bad",
        "ooo oo o",
        "!?.,;",
        "0xFFee deadBEEF",
        "helllo hlo",
    };
    for (int i = 0; i < 20; i++) {
        std::string r = RandomBytes(30, (uint32_t)i + 1);
        // Each random byte is taken modulo 16 into a 16-character alphabet with no newline, so
        // each subject stays on one line of the file.
        for (char& c : r) c = " ab09xyz.-=_]AB\t"[(unsigned char)c % 16];
        subjects.push_back(r);
    }
    TempDir dir;
    std::string pfile, sfile;
    // Patterns and subjects go through files, one per line; python splits on newlines and drops
    // the empty piece after the last one.
    for (const std::string& p : patterns) pfile += p + "\n";
    for (const std::string& s : subjects) sfile += s + "\n";
    WriteFile(dir.File("p"), pfile);
    WriteFile(dir.File("s"), sfile);
    // tr maps each % class to an ASCII set, a trailing "$" to \Z and "-" after an item to a lazy
    // "*?". It copies [...] sets with their ranges and turns a leading "^" into match rather than
    // search. Each result line holds the start, the end and every value as lowercase hex ending in
    // ".".
    const char* program = R"PY(
import re, sys
cls = {'a': 'A-Za-z', 'd': '0-9', 'l': 'a-z', 'u': 'A-Z', 's': ' \t\n\r\f\v', 'w': 'A-Za-z0-9',
       'x': '0-9A-Fa-f', 'p': re.escape('!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~')}
def one(c):
    if c.lower() in cls:
        body = cls[c.lower()]
        return ('[^' if c.isupper() else '[') + body + ']'
    return re.escape(c)
def tr(p):
    out = []; i = 0; anchored = p.startswith('^')
    if anchored: i = 1
    while i < len(p):
        c = p[i]
        if c == '%':
            out.append(one(p[i+1])); i += 2
        elif c == '[':
            j = i + 1; body = ''
            if p[j] == '^': body += '^'; j += 1
            first = True
            while first or p[j] != ']':
                first = False
                if p[j] == '%':
                    k = p[j+1]
                    body += (cls[k] if k in cls else re.escape(k)); j += 2
                elif j + 2 < len(p) and p[j+1] == '-' and p[j+2] != ']':
                    body += re.escape(p[j]) + '-' + re.escape(p[j+2]); j += 3
                else:
                    body += re.escape(p[j]); j += 1
            out.append('[' + body + ']'); i = j + 1
        elif c == '$' and i == len(p) - 1:
            out.append(r'\Z'); i += 1
        elif c in '()':
            out.append(c); i += 1
        elif c == '.':
            out.append('.'); i += 1
        elif c in '*+?':
            out.append(c); i += 1
        elif c == '-' and out and i > 0:
            out.append('*?'); i += 1
        else:
            out.append(re.escape(c)); i += 1
    return re.compile(''.join(out), re.S), anchored
pats = open(sys.argv[1]).read().split('\n')[:-1]
subs = open(sys.argv[2]).read().split('\n')[:-1]
for p in pats:
    rx, anchored = tr(p)
    for s in subs:
        m = rx.match(s) if anchored else rx.search(s)
        if not m:
            print('-1'); continue
        vals = list(m.groups()) if m.groups() else [m.group(0)]
        print(' '.join([str(m.start()), str(m.end())] + [v.encode().hex() + '.' for v in vals]))
)PY";
    // Python prints one line per pattern and subject, in the same nested order as the loops below.
    std::istringstream expected(Python(program, dir.File("p") + " " + dir.File("s")));
    int compared = 0;
    for (const std::string& p : patterns) {
        for (const std::string& s : subjects) {
            std::string line;
            ASSERT_TRUE(std::getline(expected, line)) << "python output ended early";
            std::string got;
            qzPatternMatch m;
            int rc = PatternFind(s, p, 0, true, &m);
            // Only a match or no match is accepted here; any error code fails the test for that
            // pattern.
            ASSERT_TRUE(rc == PATTERN_FOUND || rc == PATTERN_NOMATCH) << p;
            if (rc == PATTERN_NOMATCH) {
                got = "-1";
            } else {
                // m.start and m.end are 0-based and end-exclusive, the same as python's start()
                // and end().
                got = std::to_string(m.start) + " " + std::to_string(m.end);
                for (int i = 0; i < PatternValueCount(m); i++) {
                    qzPatternValue v;
                    ASSERT_EQ(PatternValue(m, s, i, &v), 0);
                    // Lowercase hex matches python's hex(), and the trailing "." keeps an empty
                    // value visible.
                    std::string hex;
                    for (unsigned char c : v.text) {
                        static const char* d = "0123456789abcdef";
                        hex += d[c >> 4];
                        hex += d[c & 15];
                    }
                    got += " " + hex + ".";
                }
            }
            EXPECT_EQ(got, line) << "pattern " << p << " subject '" << s << "'";
            compared++;
        }
    }
    // Every pair must be compared once: 25 patterns times the subjects.
    EXPECT_EQ(compared, (int)(patterns.size() * subjects.size()));
}

}  // namespace pattern_test
