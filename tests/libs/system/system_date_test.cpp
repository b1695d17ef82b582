// Dates against python3 datetime in a fixed time zone, CompareDates against python3's ordering of
// the same dates, and the locale texts leaving the numeric locale alone.
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "base/error_codes.h"
#include "libs/oracle.h"
#include "libs/system/system_test_util.h"

namespace system_date_test {

using namespace systest;

namespace {

// Whether text has the shape: 'd' a digit, 'A' an upper-case and 'a' a lower-case letter, any
// other character itself.
bool HasShape(const std::string& text, const std::string& shape) {
    // A length mismatch fails at once; the shape "dd-Aaa-20dd dd:dd:dd" only accepts 20
    // characters.
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        bool ok = shape[i] == 'd'   ? (c >= '0' && c <= '9')
                  : shape[i] == 'A' ? (c >= 'A' && c <= 'Z')
                  : shape[i] == 'a' ? (c >= 'a' && c <= 'z')
                                    : c == shape[i];
        if (!ok) return false;
    }
    return true;
}

// The fixture sets TZ for each test and puts back the earlier value, or its absence, afterwards.
class SystemDateTest : public LibFixture {
protected:
    std::string savedTz;
    bool hadTz = false;
    void SetUp() override {
        LibFixture::SetUp();
        // getenv's pointer can be invalidated by the setenv below, so the value is copied into
        // savedTz.
        if (const char* tz = getenv("TZ")) {
            hadTz = true;
            savedTz = tz;
        }
        // A zone with daylight saving time; python3 inherits it.
        setenv("TZ", "Europe/Berlin", 1);
        // tzset makes the C library reread TZ; localtime conversions ignore a changed variable
        // until it is called.
        tzset();
    }
    void TearDown() override {
        // TZ is unset when it was absent before, rather than being set to an empty value.
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        LibFixture::TearDown();
    }
};

// For each moment, the long date, the clock time and the numeric fields must equal python's
// conversion of the same timestamp in the same zone.
TEST_F(SystemDateTest, LongDateAndFieldsMatchPython) {
    const long long moments[] = {0,          951782400,  951868799,  1711846799, 1711846800, 1729990800,
                                 1735689599, 2147483647, 4102444799, 1418601600, 1234567890};
    // The trailing comma the loop leaves in the list literal is valid Python.
    std::string program = "import datetime\nfor t in [";
    for (long long m : moments) program += std::to_string(m) + ",";
    program += R"(]:
    d = datetime.datetime.fromtimestamp(t)
    print("%02d-%s-20%02d %02d:%02d:%02d|%02d:%02d|%d|%d|%d|%d" % (d.day, d.strftime("%b"), d.year % 100,
          d.hour, d.minute, d.second, d.hour, d.minute, 2000 + d.year % 100, d.month, d.day,
          d.hour * 10000 + d.minute * 100 + d.second))
)";
    // Python prints one line per moment in list order, so the lines are read back in that order.
    std::istringstream expected(libtest::Python(program));
    for (long long m : moments) {
        std::string want;
        std::getline(expected, want);
        qzDateFields f = GetLocalDateFields((time_t)m);
        std::string got = FormatLongDate(f) + "|" + FormatClockTime(f, false) + "|" +
                          std::to_string(2000 + f.year % 100) + "|" + std::to_string(f.month) + "|" +
                          std::to_string(f.day) + "|" + std::to_string(f.hour * 10000 + f.minute * 100 + f.second);
        EXPECT_EQ(got, want) << m;
        // The first 12 characters "dd-Mon-20yy " are skipped, so the 8 that follow are "hh:mm:ss",
        // what FormatClockTime gives with seconds.
        EXPECT_EQ(FormatClockTime(f, true), want.substr(12, 8)) << m;
    }
}

TEST_F(SystemDateTest, CommandsGiveTodaysDate) {
    std::string today = libtest::Python(
        "import datetime\nd = datetime.datetime.now()\nprint('%d %d %d' % (2000 + d.year % 100, d.month, d.day))\n");
    // Arguments 0, 1 and 2 select year, month and day.
    double year = CallNumber("GetDateNum", {0});
    double month = CallNumber("GetDateNum", {1});
    double day = CallNumber("GetDateNum", {2});
    char mine[64];
    // The trailing newline matches the one python's print adds.
    snprintf(mine, sizeof mine, "%.0f %.0f %.0f\n", year, month, day);
    EXPECT_EQ(mine, today);  // (fails only when the day changes between the two reads)
    std::string date = CallString("GetDate", {1});
    EXPECT_TRUE(HasShape(date, "dd-Aaa-20dd dd:dd:dd")) << date;
    EXPECT_TRUE(HasShape(CallString("GetTime"), "dd:dd"));
    // Only selectors up to 2 are checked as valid here; 4 is refused.
    EXPECT_EQ(Call("GetDateNum", {4}), ERR_WRONGUSAGE);
}

// The locale texts come from the user's time locale; the process locale stays "C", so numbers
// keep their point.
TEST_F(SystemDateTest, LocaleTextsKeepNumericLocale) {
    // LC_ALL=C fixes the time locale, so the texts are known: English weekday and a mm/dd/yy date.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(FormatLocaleWeekday((time_t)1234567890), "Saturday");
    EXPECT_EQ(FormatLocaleDate((time_t)1234567890), "02/14/09");
    // Under the user's own locale the words are unknown, so only non-empty results are checked.
    unsetenv("LC_ALL");
    EXPECT_FALSE(CallString("GetWeekday").empty());
    EXPECT_FALSE(CallString("GetDate").empty());
    // The time texts must not have switched the process numeric locale.
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    char text[16];
    snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
}

TEST_F(SystemDateTest, CompareDatesMatchesPythonOrder) {
    // python3 makes random pairs (many equal in some fields) and compares them as datetimes.
    std::string out = libtest::Python(R"(
import datetime, random
random.seed(3)
months = ["Jan","Feb","Mar","Apr","May","Jun","Jul","Aug","Sep","Oct","Nov","Dec"]
def rnd():
    return datetime.datetime(random.choice([1999, 2014, 2015]), random.randint(1, 12), random.randint(1, 28),
                             random.choice([0, 10, 23]), random.choice([0, 59]), random.choice([0, 1, 59]))
def text(d):
    m = months[d.month - 1]
    m = random.choice([m, m.upper(), m.lower()])
    return "%02d-%s-%04d %02d:%02d:%02d" % (d.day, m, d.year, d.hour, d.minute, d.second)
for i in range(300):
    a = rnd()
    b = a if i % 5 == 0 else (a.replace(second=random.randint(0, 59)) if i % 3 == 0 else rnd())
    r = 0 if a == b else (1 if a > b else 2)
    rd = 0 if a.date() == b.date() else (1 if a.date() > b.date() else 2)
    print("%s|%s|%d|%d" % (text(a), text(b), r, rd))
)");
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // Each text is 20 characters wide with '|' at index 20. The two result digits sit at 42
        // and 44, with 0 for equal, 1 when the first is later and 2 when the second is later.
        std::string a = line.substr(0, 20), b = line.substr(21, 20);
        int want = line[42] - '0', wantDate = line[44] - '0';
        int result = -1;
        // Full texts are compared; python varies the case of month names, so any case must parse.
        ASSERT_EQ(CompareDateTexts(a.c_str(), a.size(), b.c_str(), b.size(), false, &result), 0) << line;
        EXPECT_EQ(result, want) << line;
        // The first 11 characters are "dd-Mon-yyyy", which the date-only flag accepts.
        ASSERT_EQ(CompareDateTexts(a.c_str(), 11, b.c_str(), 11, true, &result), 0) << line;
        EXPECT_EQ(result, wantDate) << line;
        count++;
    }
    EXPECT_EQ(count, 300);

    // The texts differ by one second, and "jan" in lower case is accepted.
    EXPECT_EQ(CallNumber("CompareDates", {"01-Jan-2014 10:00:00", "01-jan-2014 10:00:01"}), 2);
    struct Bad {
        const char* a;
        const char* b;
        double dateOnly;
    };
    const Bad bad[] = {
        {"01-Jan-2014 10:00:0", "01-Jan-2014 10:00:00", 0},  // 19 characters
        {"01-Jan-2014", "01-Jan-2014", 0},                   // short form needs the flag
        {"01-Foo-2014 10:00:00", "01-Jan-2014 10:00:00", 0},
        {"01-Jan-2014", "01-Jan-201", 1},
    };
    for (const Bad& c : bad) {
        EXPECT_EQ(Call("CompareDates", {c.a, c.b, c.dateOnly}), ERR_INVALIDDATE) << c.a;
    }
    // With the flag only the dates count: Feb 2 is later, whatever the time in the second text.
    EXPECT_EQ(CallNumber("CompareDates", {"02-Feb-2014", "01-Feb-2014 23:59:59", 1}), 1);
}

}  // namespace

}  // namespace system_date_test
