/*
 * Tests the platform allocation and time helpers. OsAlloc and OsAllocLarge are checked for null on
 * size zero, zeroing when the clear flag is set, huge-page alignment of big blocks, and refusal
 * while a fail hook is installed. The time tests check qzTimeVal add, subtract and compare,
 * including carry and borrow between microseconds and seconds. They compare the wall clock with
 * std::chrono, check that a ManualClock replaces the monotonic clock only while it is in scope,
 * and check that OsDelay returns at once for non-positive counts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/os_alloc.h"
#include "platform/os_large_alloc.h"
#include "platform/os_time.h"
#include "support/manual_clock.h"

namespace os_alloc_time_test {

TEST(OsAlloc, SizeZeroGivesNullAndClearGivesZeroes) {
    // Size zero gives null with either clear flag; OsFree(nullptr) at the end is also exercised.
    EXPECT_EQ(OsAlloc(0, 0), nullptr);
    EXPECT_EQ(OsAlloc(0, 1), nullptr);

    // Dirty a block first so that a reused block would show stale bytes if not cleared.
    auto* dirty = static_cast<unsigned char*>(OsAlloc(4096, 0));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, 4096);
    OsFree(dirty);
    auto* clean = static_cast<unsigned char*>(OsAlloc(4096, 1));
    ASSERT_NE(clean, nullptr);
    for (int i = 0; i < 4096; i++) ASSERT_EQ(clean[i], 0) << "byte " << i;
    OsFree(clean);
    OsFree(nullptr);
}

// Blocks of 4 MB and more start on a huge page; every block is cleared when asked, to its last
// byte, and each is refused while allocations are made to fail.
TEST(OsAlloc, LargeBlocksAreAlignedClearedAndCanFail) {
    const struct {
        size_t size;
        bool aligned;
    } cases[] = {{1000, false}, {3 << 20, false}, {(4 << 20) + 3, true}, {1920 * 1080 * 4, true}};
    for (const auto& c : cases) {
        for (int clear : {0, 1}) {
            auto* block = static_cast<unsigned char*>(OsAllocLarge(c.size, clear));
            ASSERT_NE(block, nullptr) << c.size;
            if (c.aligned) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kOsHugePageBytes, 0u) << c.size;
            }
            if (clear) {
                // Only the first, middle and last byte are sampled, which keeps the multi-megabyte
                // cases fast.
                for (size_t at : {size_t{0}, c.size / 2, c.size - 1}) ASSERT_EQ(block[at], 0) << c.size << " " << at;
            }
            // Writing both ends requires the whole requested length to be writable, including the
            // odd tail of (4<<20)+3.
            block[0] = block[c.size - 1] = 0xAB;
            OsFree(block);
        }
        // A hook that returns 1 for every size makes every allocation fail; it is removed before
        // the check so later allocations are not refused.
        OsSetAllocFailHook([](size_t) { return 1; });
        void* refused = OsAllocLarge(c.size, 1);
        OsSetAllocFailHook(nullptr);
        EXPECT_EQ(refused, nullptr) << c.size;
    }
}

TEST(OsTime, ArithmeticAndComparison) {
    struct Case {
        qzTimeVal a, b;
        qzTimeVal sum, difference;
        int cmp;
    };
    // Rows are a, b, a+b, a-b and the sign of the comparison. For example {3,1}+{2,999999} gives
    // 1000000 microseconds, which carries into {6,0}. {7,5}-{7,6} borrows to 999999 microseconds,
    // and the seconds, 7-7-1, wrap to 0xFFFFFFFF.
    const Case cases[] = {
        {{5, 100}, {2, 200}, {7, 300}, {2, 999900}, 1},
        {{1, 600000}, {0, 500000}, {2, 100000}, {1, 100000}, 1},
        {{3, 1}, {2, 999999}, {6, 0}, {0, 2}, 1},
        {{4, 250}, {4, 250}, {8, 500}, {0, 0}, 0},
        {{2, 999999}, {3, 1}, {6, 0}, {0xFFFFFFFFu, 999998}, -1},
        {{7, 5}, {7, 6}, {14, 11}, {0xFFFFFFFFu, 999999}, -1},
    };
    for (const Case& c : cases) {
        qzTimeVal s = c.a;
        OsAddTime(&s, &c.b);
        EXPECT_EQ(s.seconds, c.sum.seconds);
        EXPECT_EQ(s.microseconds, c.sum.microseconds);
        qzTimeVal d = c.a;
        OsSubTime(&d, &c.b);
        EXPECT_EQ(d.seconds, c.difference.seconds);
        EXPECT_EQ(d.microseconds, c.difference.microseconds);
        EXPECT_EQ(OsCmpTime(&c.a, &c.b), c.cmp);
        // Swapping the arguments must flip the sign, so a single row checks both orders.
        EXPECT_EQ(OsCmpTime(&c.b, &c.a), -c.cmp);
    }
}

TEST(OsTime, WallClockIsNearTheSystemTime) {
    qzTimeVal tv;
    ASSERT_EQ(OsGetSysTime(&tv), 0);
    long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Two seconds of slack covers truncation to whole seconds and a second boundary falling
    // between the two reads.
    EXPECT_LE(std::llabs(static_cast<long long>(tv.seconds) - now), 2);
    EXPECT_LT(tv.microseconds, 1000000u);
}

TEST(OsTime, ManualClockReplacesTheMonotonicClock) {
    {
        // Starts at 5,250,000 microseconds; advancing 1800 ms gives 7,050,000, which is 7 s and
        // 50000 us, or 7.05 s.
        ManualClock clock(5 * 1000000ull + 250000);
        EXPECT_FALSE(OsClockIsSystem());
        EXPECT_EQ(OsMonotonicMicros(), 5250000u);
        clock.AdvanceMs(1800);
        qzTimeVal tv;
        OsGetMonotonicTime(&tv);
        EXPECT_EQ(tv.seconds, 7u);
        EXPECT_EQ(tv.microseconds, 50000u);
        EXPECT_DOUBLE_EQ(OsGetTimeSeconds(), 7.05);
    }
    // Once the ManualClock goes out of scope the system clock is back, and successive reads must
    // not go backwards.
    EXPECT_TRUE(OsClockIsSystem());
    uint64_t a = OsMonotonicMicros();
    uint64_t b = OsMonotonicMicros();
    EXPECT_LE(a, b);
}

// A negative delay once slept for ever (the count turned into a huge unsigned sleep).
TEST(OsTime, DelayReturnsAtOnceForZeroAndNegativeAndSleepsOtherwise) {
    using Clock = std::chrono::steady_clock;
    // INT32_MIN is included because its negation does not fit in int32_t.
    for (int32_t ms : {0, -1, -2500, INT32_MIN}) {
        auto start = Clock::now();
        OsDelay(ms);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200)) << ms;
    }
    auto start = Clock::now();
    OsDelay(30);
    auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(30));
    // The upper bound is loose so that a loaded machine does not fail the test.
    EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace os_alloc_time_test
