/*
 * Checks the timer layer, where timers live as a linked list of records keyed by kind and
 * qzObjectId. OsTimerOp creates, deletes and re-periods them. OsTimerLoopRunDue, or the timer
 * thread, fires the due ones and calls the wakeMainThread hook. The dispatcher then collects
 * firings by walking the list with OsNextFiredTimer's cursor. ManualClock supplies time to the
 * loop and the thread, and the alloc-fail hook makes chosen allocations fail. The fixture must
 * call OsInitTimerLock and install hooks before any operation; TearDown stops the thread, frees
 * every timer and clears the hooks and keep-awake word, so no state leaks between tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/error_codes.h"
#include "platform/os_alloc.h"
#include "platform/os_time.h"
#include "platform/os_timer.h"
#include "support/manual_clock.h"
#include "support/wait_until.h"

namespace os_timer_test {

namespace {

using namespace std::chrono_literals;

// Counters for the two hooks the fixture installs; SetUp resets them to zero before each test.
std::atomic<int> gWakes{0};
std::atomic<int> gActivity{0};

void CountWake() { gWakes.fetch_add(1); }

void CountActivity() { gActivity.fetch_add(1); }

// Fails the n-th allocation from now on (1 = the next one).
std::atomic<int> gAllocCountdown{0};
// fetch_sub returns the value before the decrement, so a countdown of 1 fails the next allocation,
// and a countdown of 2 lets one through and fails the second. After that the counter is negative
// and nothing fails again.
int FailCountdown(size_t) { return gAllocCountdown.fetch_sub(1) == 1 ? 1 : 0; }

// Test ids carry a null pointer part; the shared tick later uses number 0 with pointer 1, so it
// cannot clash with these.
qzObjectId Id(int32_t n) { return qzObjectId{n, nullptr}; }

struct Fired {
    int kind;
    int32_t number;
    bool operator==(const Fired& o) const { return kind == o.kind && number == o.number; }
};

class OsTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gWakes.store(0);
        gActivity.store(0);
        ASSERT_EQ(OsInitTimerLock(), 0);
        qzTimerHooks hooks = {};
        hooks.wakeMainThread = CountWake;
        hooks.reportUserActivity = CountActivity;
        OsSetTimerHooks(&hooks);
    }
    void TearDown() override {
        OsStopTimerThread();
        OsFreeAllTimers();
        OsSetAllocFailHook(nullptr);
        OsSetTimerHooks(nullptr);
        OsSetTimerKeepAwake(0);
    }

    // One full dispatcher round over the list, the way the event dispatcher walks it.
    std::vector<Fired> CollectRound() {
        std::vector<Fired> fired;
        qzOsTimer* cursor = nullptr;
        do {
            int kind;
            qzObjectId id{};
            cursor = OsNextFiredTimer(cursor, &kind, &id);
            if (kind != QZ_TIMER_NONE_FIRED) fired.push_back({kind, id.number});
        } while (cursor);
        return fired;
    }
};

// A timeout of 0 ms is already due at the first run without advancing the clock, and only it wakes
// the main thread. Collecting a timeout removes its record, which OsFindTimer confirms.
TEST_F(OsTimerTest, TimeoutFiresOnceAndIsGoneAfterCollection) {
    ManualClock clock;
    qzObjectId a = Id(1), b = Id(2);
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_CREATE_TIMEOUT, &a, 0), 0);
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_CREATE_TIMEOUT, &b, 500), 0);

    OsTimerLoopRunDue();
    EXPECT_EQ(gWakes.load(), 1);
    EXPECT_EQ(CollectRound(), (std::vector<Fired>{{QZ_TIMER_TIMEOUT, 1}}));
    EXPECT_EQ(OsFindTimer(QZ_TIMER_TIMEOUT, &a, nullptr), nullptr);

    // Timeout b at 500 ms: at 499 nothing is due, at 500 it fires, and 5000 ms more do not fire it
    // again.
    clock.AdvanceMs(499);
    OsTimerLoopRunDue();
    EXPECT_TRUE(CollectRound().empty());
    clock.AdvanceMs(1);
    OsTimerLoopRunDue();
    clock.AdvanceMs(5000);
    OsTimerLoopRunDue();  // a one-shot timer never fires twice
    EXPECT_EQ(CollectRound(), (std::vector<Fired>{{QZ_TIMER_TIMEOUT, 2}}));
    EXPECT_TRUE(CollectRound().empty());
    int kind;
    qzObjectId id;
    EXPECT_EQ(OsNextFiredTimer(nullptr, &kind, &id), nullptr);  // empty list
    EXPECT_EQ(kind, QZ_TIMER_NONE_FIRED);
}

// Every firing calls the wake hook, so gWakes counts 2, but one collection serves both uncollected
// firings of the same record.
TEST_F(OsTimerTest, IntervalRepeatsMergesUncollectedFiringsAndSkipsMissedRepeats) {
    ManualClock clock;
    qzObjectId a = Id(7);
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_CREATE_INTERVAL, &a, 100), 0);

    clock.AdvanceMs(100);
    OsTimerLoopRunDue();
    clock.AdvanceMs(100);
    OsTimerLoopRunDue();
    EXPECT_EQ(gWakes.load(), 2);
    // Two firings before collection are served by one.
    EXPECT_EQ(CollectRound(), (std::vector<Fired>{{QZ_TIMER_INTERVAL, 7}}));
    EXPECT_TRUE(CollectRound().empty());
    EXPECT_NE(OsFindTimer(QZ_TIMER_INTERVAL, &a, nullptr), nullptr);

    // Late by 8.5 periods: one firing, and the schedule stays on its grid (next at +100 ms).
    clock.AdvanceMs(950);
    OsTimerLoopRunDue();
    EXPECT_EQ(gWakes.load(), 3);
    clock.AdvanceMs(49);
    OsTimerLoopRunDue();
    EXPECT_EQ(gWakes.load(), 3);
    clock.AdvanceMs(1);
    OsTimerLoopRunDue();
    EXPECT_EQ(gWakes.load(), 4);

    // Deleting needs the matching kind; an operation code the layer does not know (99) also
    // returns 0 and changes nothing.
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_DELETE_TIMEOUT, &a, 0), 0);  // wrong kind: stays
    EXPECT_NE(OsFindTimer(QZ_TIMER_INTERVAL, &a, nullptr), nullptr);
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_DELETE_INTERVAL, &a, 0), 0);
    EXPECT_EQ(OsFindTimer(QZ_TIMER_INTERVAL, &a, nullptr), nullptr);
    clock.AdvanceMs(1000);
    OsTimerLoopRunDue();
    EXPECT_EQ(gWakes.load(), 4);
    EXPECT_EQ(OsTimerOp(99, &a, 10), 0);
}

// Three 10 ms intervals all fire at t = 10; the cursor is returned as the examined record's next
// pointer, here record 2.
TEST_F(OsTimerTest, EachCallExaminesOneRecordAndTheCursorSurvivesDeletion) {
    ManualClock clock;
    qzObjectId ids[3] = {Id(1), Id(2), Id(3)};
    for (auto& id : ids) ASSERT_EQ(OsTimerOp(QZ_TIMEROP_CREATE_INTERVAL, &id, 10), 0);
    clock.AdvanceMs(10);
    OsTimerLoopRunDue();

    int kind;
    qzObjectId id{};
    qzOsTimer* first = OsFindTimer(QZ_TIMER_INTERVAL, &ids[0], nullptr);
    qzOsTimer* cursor = OsNextFiredTimer(nullptr, &kind, &id);
    EXPECT_EQ(kind, QZ_TIMER_INTERVAL);
    EXPECT_EQ(id.number, 1);
    EXPECT_EQ(cursor, first->next);

    // Deleting the record under the cursor moves the cursor to its successor first.
    qzOsTimer* successor = nullptr;
    // The third argument of OsFindTimer yields the found record's successor, so the caller moves
    // its cursor off record 2 before deleting it. Following a deleted record is not allowed.
    ASSERT_EQ(OsFindTimer(QZ_TIMER_INTERVAL, &ids[1], &successor), cursor);
    cursor = successor;
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_DELETE_INTERVAL, &ids[1], 0), 0);
    cursor = OsNextFiredTimer(cursor, &kind, &id);
    EXPECT_EQ(kind, QZ_TIMER_INTERVAL);
    EXPECT_EQ(id.number, 3);
    EXPECT_EQ(cursor, nullptr);

    // Nothing fired: kind 9, and the cursor still advances.
    cursor = OsNextFiredTimer(nullptr, &kind, &id);
    EXPECT_EQ(kind, QZ_TIMER_NONE_FIRED);
    // Record 1 was already collected, so it reports nothing; record 2 is gone, so its successor is
    // record 3.
    EXPECT_EQ(cursor, OsFindTimer(QZ_TIMER_INTERVAL, &ids[2], nullptr));

    // A cursor whose record is gone restarts at the head instead of being followed.
    qzOsTimer* stale = cursor;
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_DELETE_INTERVAL, &ids[2], 0), 0);
    clock.AdvanceMs(10);
    OsTimerLoopRunDue();
    // After record 3 is deleted, only record 1 remains and it fires again at t = 20; the stale
    // cursor makes the walk restart at the head and return record 1.
    cursor = OsNextFiredTimer(stale, &kind, &id);
    EXPECT_EQ(kind, QZ_TIMER_INTERVAL);
    EXPECT_EQ(id.number, 1);
    EXPECT_EQ(cursor, nullptr);
}

TEST_F(OsTimerTest, ChangingThePeriod) {
    ManualClock clock;
    qzObjectId a = Id(4), unknown = Id(5);
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_CREATE_INTERVAL, &a, 100), 0);

    // Changing the period of an id with no interval returns 0 and does not create one.
    EXPECT_EQ(OsTimerOp(QZ_TIMEROP_CHANGE_PERIOD, &unknown, 10), 0);
    EXPECT_EQ(OsFindTimer(QZ_TIMER_INTERVAL, &unknown, nullptr), nullptr);

    // A failed change keeps the old timer in force.
    gAllocCountdown.store(1);
    OsSetAllocFailHook(FailCountdown);
    // The first allocation of the change fails and the call returns ERR_TIMER; the 100 ms timer
    // still fires at t = 100.
    EXPECT_EQ(OsTimerOp(QZ_TIMEROP_CHANGE_PERIOD, &a, 1000), ERR_TIMER);
    OsSetAllocFailHook(nullptr);
    clock.AdvanceMs(100);
    OsTimerLoopRunDue();
    EXPECT_EQ(gWakes.load(), 1);

    // The new period counts from the change.
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_CHANGE_PERIOD, &a, 300), 0);
    clock.AdvanceMs(299);
    OsTimerLoopRunDue();
    EXPECT_EQ(gWakes.load(), 1);
    clock.AdvanceMs(1);
    OsTimerLoopRunDue();
    EXPECT_EQ(gWakes.load(), 2);
    clock.AdvanceMs(300);
    OsTimerLoopRunDue();
    EXPECT_EQ(gWakes.load(), 3);
}

// A countdown of 1 fails the first allocation (the record) with ERR_MEM. A countdown of 2 fails
// the second (the timer) with ERR_TIMER. In both cases the list stays empty.
TEST_F(OsTimerTest, CreationFailuresLeaveNothingBehind) {
    qzObjectId a = Id(1);
    OsSetAllocFailHook(FailCountdown);
    gAllocCountdown.store(1);  // the record
    EXPECT_EQ(OsTimerOp(QZ_TIMEROP_CREATE_INTERVAL, &a, 10), ERR_MEM);
    gAllocCountdown.store(2);  // the timer
    EXPECT_EQ(OsTimerOp(QZ_TIMEROP_CREATE_TIMEOUT, &a, 10), ERR_TIMER);
    OsSetAllocFailHook(nullptr);
    int kind;
    qzObjectId id;
    EXPECT_EQ(OsNextFiredTimer(nullptr, &kind, &id), nullptr);
    EXPECT_EQ(OsFindTimer(QZ_TIMER_TIMEOUT, &a, nullptr), nullptr);
}

// Clients 0 and 1 share one interval record under the tick id; the second start reuses it and adds
// no record.
TEST_F(OsTimerTest, SharedTickServesTwoClientsWithOneInterval) {
    const qzObjectId tick = {0, reinterpret_cast<void*>(1)};
    ASSERT_EQ(OsStartSharedTick(nullptr, 0), 0);
    qzOsTimer* record = OsFindTimer(QZ_TIMER_INTERVAL, &tick, nullptr);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(OsStartSharedTick(nullptr, 1), 0);
    EXPECT_EQ(OsFindTimer(QZ_TIMER_INTERVAL, &tick, nullptr), record);
    EXPECT_EQ(record->next, nullptr);  // still only one record

    // The record stays while any client still uses the tick and goes only when the last one stops.
    ASSERT_EQ(OsStopSharedTick(nullptr, 0), 0);
    EXPECT_EQ(OsFindTimer(QZ_TIMER_INTERVAL, &tick, nullptr), record);
    ASSERT_EQ(OsStopSharedTick(nullptr, 1), 0);
    EXPECT_EQ(OsFindTimer(QZ_TIMER_INTERVAL, &tick, nullptr), nullptr);
}

namespace {
std::atomic<int> gPumpCalls{0};
int gPumpResult = 0;
int gPumpError = 0;
int gWaitError = 0;

// The stubs check the flags OsWaitPumpingEvents passes (2 to the pump, 1 to the wait) and report
// the per-case results held in these globals. The 1 ms sleep keeps the wait loop from spinning.
int StubPump(VmState*, int flags, int* error) {
    EXPECT_EQ(flags, 2);
    gPumpCalls.fetch_add(1);
    *error = gPumpError;
    return gPumpResult;
}

int StubWait(VmState*, int flag) {
    EXPECT_EQ(flag, 1);
    std::this_thread::sleep_for(1ms);
    return gWaitError;
}
}  // namespace

TEST_F(OsTimerTest, WaitPumpingEventsResults) {
    qzTimerHooks hooks = {};
    hooks.pumpEvents = StubPump;
    hooks.waitForEvents = StubWait;
    OsSetTimerHooks(&hooks);

    struct Case {
        int32_t ms;
        int waitError, pumpResult, pumpError;
        int expected;
        bool pumped;
    };
    // A zero or negative wait returns 0 without pumping. A pump result of 1 with no error gives
    // ERR_USERABORT, and a pump error is returned as is. A wait error returns before any pump
    // call. The 2 s bound shows that each stop cuts the 10 s wait short.
    const Case cases[] = {
        {0, 0, 1, 0, 0, false},
        {-20, 0, 1, 0, 0, false},
        {10000, 0, 1, 0, ERR_USERABORT, true},  // the pump asks to stop without an error
        {10000, 0, 1, 1200, 1200, true},        // the pump's error
        {10000, 1500, 0, 0, 1500, false},       // the wait's error
    };
    for (const Case& c : cases) {
        gPumpCalls.store(0);
        gWaitError = c.waitError;
        gPumpResult = c.pumpResult;
        gPumpError = c.pumpError;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(OsWaitPumpingEvents(nullptr, c.ms), c.expected) << c.ms;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(gPumpCalls.load() > 0, c.pumped) << c.ms;
    }
}

// Real time: the thread fires timers and ends the wait; no timer thread still ends the wait.
TEST_F(OsTimerTest, ThreadFiresTimersInRealTime) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    // With the hooks from SetUp and no timer thread, the wait still lasts the full 30 ms and
    // returns 0.
    EXPECT_EQ(OsWaitPumpingEvents(nullptr, 30), 0);  // no thread yet
    EXPECT_GE(Clock::now() - start, 30ms);

    ASSERT_EQ(OsStartTimerThread(), 0);
    qzObjectId t = Id(1), i = Id(2);
    start = Clock::now();
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_CREATE_TIMEOUT, &t, 40), 0);
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_CREATE_INTERVAL, &i, 10), 0);
    int timeouts = 0, intervals = 0;
    // In real time the 40 ms timeout fires once, and the 10 ms interval has fired at least three
    // times by then; at least 30 ms pass before both hold.
    ASSERT_TRUE(qztest::WaitUntil([&] {
        for (const Fired& f : CollectRound()) (f.kind == QZ_TIMER_TIMEOUT ? timeouts : intervals)++;
        return timeouts == 1 && intervals >= 3;
    }));
    EXPECT_GE(Clock::now() - start, 30ms);

    start = Clock::now();
    EXPECT_EQ(OsWaitPumpingEvents(nullptr, 50), 0);
    auto took = Clock::now() - start;
    EXPECT_GE(took, 50ms);
    EXPECT_LT(took, 3s);

    OsStopTimerThread();
    // Stopping the thread frees the remaining timers, so the interval can no longer be found.
    EXPECT_EQ(OsFindTimer(QZ_TIMER_INTERVAL, &i, nullptr), nullptr);  // the thread freed them
}

// Timers created, re-periodded, deleted and collected on one thread while the timer thread fires
// them: no timer is used after it was released (the sanitizers watch this).
TEST_F(OsTimerTest, ChurnWhileTheThreadFires) {
    // For 300 ms, operations run on this thread while the timer thread fires timers. round % 2 is
    // passed as the operation code and round % 3 as the period, so periods of 0 also occur.
    ASSERT_EQ(OsStartTimerThread(), 0);
    auto end = std::chrono::steady_clock::now() + 300ms;
    qzOsTimer* cursor = nullptr;
    int collected = 0;
    for (int round = 0; std::chrono::steady_clock::now() < end; round++) {
        qzObjectId id = Id(round % 16);
        int kind = round % 2;
        OsTimerOp(kind, &id, round % 3);
        if (round % 5 == 0) OsTimerOp(QZ_TIMEROP_CHANGE_PERIOD, &id, 1);
        if (round % 7 == 0) {
            qzOsTimer* next = nullptr;
            qzObjectId gone = Id((round / 7) % 16);
            // The cursor rule from the deletion test applies: when the record about to be deleted
            // is under the cursor, the cursor first moves to its successor.
            if (OsFindTimer(QZ_TIMER_INTERVAL, &gone, &next) == cursor && cursor) cursor = next;
            OsTimerOp(QZ_TIMEROP_DELETE_INTERVAL, &gone, 0);
        }
        qzObjectId firedId;
        cursor = OsNextFiredTimer(cursor, &kind, &firedId);
        if (kind != QZ_TIMER_NONE_FIRED) collected++;
    }
    OsStopTimerThread();
    EXPECT_GT(collected, 0);
}

TEST_F(OsTimerTest, ThreadFollowsTheManualClock) {
    ManualClock clock;
    // With keep-awake set, the thread also runs the keep-alive timer that reports user activity.
    OsSetTimerKeepAwake(1);
    ASSERT_EQ(OsStartTimerThread(), 0);
    qzObjectId t = Id(9);
    ASSERT_EQ(OsTimerOp(QZ_TIMEROP_CREATE_TIMEOUT, &t, 1000), 0);
    // The thread waits on the manual clock: 20 ms of real time bring no wake until the clock is
    // advanced by the full 1000 ms.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(gWakes.load(), 0);
    clock.AdvanceMs(1000);
    ASSERT_TRUE(qztest::WaitUntil([] { return gWakes.load() == 1; }));
    EXPECT_EQ(CollectRound(), (std::vector<Fired>{{QZ_TIMER_TIMEOUT, 9}}));

    // The keep-alive timer reports activity every 30 s while the keep-awake word is set.
    EXPECT_EQ(gActivity.load(), 0);
    // The clock now stands at 1000 + 29000 = 30000 ms, the first 30 s mark, so exactly one
    // activity report arrives.
    clock.AdvanceMs(29000);
    ASSERT_TRUE(qztest::WaitUntil([] { return gActivity.load() == 1; }));
    OsSetTimerKeepAwake(0);
    // After keep-awake is cleared, another 30 s bring no further report.
    clock.AdvanceMs(30000);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(gActivity.load(), 1);
    OsStopTimerThread();
}

}  // namespace

}  // namespace os_timer_test
