/*
 * Tests the event queue through its C interface, with two hooks installed before each test: one
 * that refuses size events for one display and one that counts each release of event data. Each
 * test posts events, then reads the queue back by peeking at successive indices under the queue
 * mutex and drops, expires or detaches events. A manual clock drives the expiry test, the
 * allocation-fail hook drives the out-of-memory test, and four threads post at once in the last
 * test while the main thread drains the queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/os_alloc.h"
#include "runtime/event_queue.h"
#include "support/manual_clock.h"
#include "support/wait_until.h"

namespace event_queue_test {

namespace {

// Number of times the queue released an event's data through CountingFree; SetUp resets it, so
// each test starts from zero.
std::atomic<int> gFreedData{0};

// Release hook for event data: counts the call, then frees the block with OsFree, since every
// block these tests attach comes from OsAlloc.
void CountingFree(VmState*, int, void* userdata) {
    gFreedData.fetch_add(1);
    OsFree(userdata);
}

// Display handles used only as identities in this test; BlocksSize tells them apart by comparing
// pointers.
qzDisplay* const kScaledDisplay = reinterpret_cast<qzDisplay*>(0x5CA1ED);
qzDisplay* const kPlainDisplay = reinterpret_cast<qzDisplay*>(0x1000);

// Hook the queue asks about a display; answering 1 for kScaledDisplay makes the queue refuse size
// events (type 5) for it, and its push returns 0.
int BlocksSize(qzDisplay* display) { return display == kScaledDisplay ? 1 : 0; }

class EventQueueTest : public ::testing::Test {
protected:
    // The hooks are set before InitEventQueue, and the lifetime of 60000 matches the expiry test,
    // where the events are 61 s, 59 s and 58.5 s old.
    void SetUp() override {
        gFreedData.store(0);
        qzEventQueueHooks hooks = {BlocksSize, CountingFree};
        SetEventQueueHooks(&hooks);
        ASSERT_EQ(InitEventQueue(), 0);
        SetEventLifetime(60000);
    }
    // Frees whatever a test left queued while the counting hook is still installed, then removes
    // the hooks for the next test.
    void TearDown() override {
        FreeEventQueue(nullptr);
        SetEventQueueHooks(nullptr);
    }

    // PeekQueuedEvent returns index + 1 while an event is at that index and 0 past the end, so the
    // loop stops at the first miss; the last argument 0 leaves each event's data in the queue.
    static std::vector<int32_t> Types() {
        std::vector<int32_t> types;
        qzMutexLock lock(GetEventQueueMutex());
        qzPeekedEvent ev;
        for (int i = 0; PeekQueuedEvent(nullptr, i, &ev, 0) == i + 1; i++) types.push_back(ev.type);
        return types;
    }
};

// A second size event from the same display supersedes the first: the older one keeps its slot but
// peeks as type 0, so the pushes 5, 7, 5 read back as 0, 7, 5.
TEST_F(EventQueueTest, NewestSizeEventSupersedesAndScaledDisplaysRefuseThem) {
    EXPECT_EQ(PushEventToQueue(kPlainDisplay, 5, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(PushEventToQueue(kPlainDisplay, 7, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(PushEventToQueue(kPlainDisplay, 5, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(Types(), (std::vector<int32_t>{0, 7, 5}));

    // A refused size event leaves the queued one in force.
    EXPECT_EQ(PushEventToQueue(kScaledDisplay, 5, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Types(), (std::vector<int32_t>{0, 7, 5}));
}

// Installed as the allocation-fail hook; returning 1 makes every OsAlloc fail while it is set.
int FailAll(size_t) { return 1; }

// A post that runs out of memory loses only itself: the queued size event stays in force.
TEST_F(EventQueueTest, OutOfMemoryPostLeavesTheQueueUnchanged) {
    ASSERT_EQ(PushEventToQueue(kPlainDisplay, 5, 1, 2, 3, nullptr), 1);
    OsSetAllocFailHook(FailAll);
    // The hook is removed right after this push, so Types and the later push allocate normally;
    // the push itself returns -1, and the first size event still reads as type 5, not 0.
    int result = PushEventToQueue(kPlainDisplay, 5, 4, 5, 6, nullptr);
    OsSetAllocFailHook(nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Types(), (std::vector<int32_t>{5}));
    EXPECT_EQ(PushEventToQueue(kPlainDisplay, 7, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(Types(), (std::vector<int32_t>{5, 7}));
}

TEST_F(EventQueueTest, PeekDeliversTheParametersOfEachType) {
    struct Case {
        int32_t type;
        int32_t params[3];
        int32_t extra1, extra2;
    };
    const Case cases[] = {
        {1, {11, 12, 13}, 0, 0}, {2, {11, 12, 13}, 0, 0}, {16, {11, 12, 13}, 0, 0},
        {3, {11, 0, 0}, 12, 13}, {14, {11, 12, 0}, 0, 0}, {22, {11, 12, 0}, 0, 0},
        {26, {0, 0, 13}, 0, 0},  {7, {0, 0, 0}, 0, 0},    {40, {0, 0, 0}, 0, 0},
    };
    // Every type is posted with the same three parameters 11, 12, 13, so each row shows which of
    // them its type keeps: type 3 moves the second and third into extra1 and extra2, type 26 keeps
    // only the third, types 7 and 40 keep none.
    for (const Case& c : cases) ASSERT_EQ(PushEventToQueue(kPlainDisplay, c.type, 11, 12, 13, nullptr), 1);

    qzMutexLock lock(GetEventQueueMutex());
    int index = 0;
    for (const Case& c : cases) {
        qzPeekedEvent ev;
        ASSERT_EQ(PeekQueuedEvent(nullptr, index, &ev, 0), index + 1);
        EXPECT_EQ(ev.type, c.type);
        EXPECT_EQ(ev.display, kPlainDisplay);
        for (int i = 0; i < 3; i++) EXPECT_EQ(ev.params[i], c.params[i]) << "type " << c.type << " param " << i;
        EXPECT_EQ(ev.extra1, c.extra1) << c.type;
        EXPECT_EQ(ev.extra2, c.extra2) << c.type;
        index++;
    }
    qzPeekedEvent ev;
    // Past the last event and at a negative index, a peek finds nothing.
    EXPECT_EQ(PeekQueuedEvent(nullptr, index, &ev, 0), 0);
    EXPECT_EQ(PeekQueuedEvent(nullptr, -1, &ev, 0), 0);
}

TEST_F(EventQueueTest, DropCountsAndDataOwnership) {
    // Four events, each with an 8-byte block, so gFreedData can count how many blocks a drop
    // releases.
    for (int i = 0; i < 4; i++) ASSERT_EQ(PushEventToQueue(nullptr, 1, i, 0, 0, OsAlloc(8, 1)), 1);

    // Taking the first event's data hands it to the caller: dropping must not release it.
    void* taken;
    {
        qzMutexLock lock(GetEventQueueMutex());
        qzPeekedEvent ev;
        ASSERT_EQ(PeekQueuedEvent(nullptr, 0, &ev, 1), 1);
        taken = ev.userdata;
        ASSERT_NE(taken, nullptr);
        DropQueuedEvents(nullptr, 0, 0);  // count 0 drops exactly one
    }
    EXPECT_EQ(gFreedData.load(), 0);
    OsFree(taken);
    EXPECT_EQ(Types().size(), 3u);

    // Count 1 removes two events here, one more than the count, as count 0 removed one; with 1 as
    // the last argument both blocks go through CountingFree.
    DropQueuedEvents(nullptr, 1, 1);  // two more, data released
    EXPECT_EQ(gFreedData.load(), 2);
    EXPECT_EQ(Types().size(), 1u);

    // Only one event is left, so this drops it and releases its block: the counter goes from 2 to
    // 3.
    DropQueuedEvents(nullptr, 10, 1);  // more than there are
    EXPECT_EQ(gFreedData.load(), 3);
    EXPECT_TRUE(Types().empty());

    for (int i = 0; i < 3; i++) ASSERT_EQ(PushEventToQueue(nullptr, 2, i, 0, 0, nullptr), 1);
    // A negative count empties all three events here.
    DropQueuedEvents(nullptr, -2, 1);
    EXPECT_TRUE(Types().empty());
    // The queue works again after being emptied (the tail was reset).
    ASSERT_EQ(PushEventToQueue(nullptr, 14, 0, 0, 0, nullptr), 1);
    ASSERT_EQ(PushEventToQueue(nullptr, 22, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(Types(), (std::vector<int32_t>{14, 22}));
}

// Trace: events at 0 ms, 2000 ms and 2500 ms, clock at 61000 ms, so their ages are 61000, 59000
// and 58500 against a lifetime of 60000. Only the first is older, so it goes and its block is
// released.
TEST_F(EventQueueTest, ExpiryDropsOnlyTheLeadingRunOfOldEvents) {
    ManualClock clock;
    ASSERT_EQ(PushEventToQueue(nullptr, 1, 0, 0, 0, OsAlloc(4, 0)), 1);  // will be 61 s old
    clock.AdvanceMs(2000);
    ASSERT_EQ(PushEventToQueue(nullptr, 2, 0, 0, 0, nullptr), 1);  // 59 s old
    clock.AdvanceMs(500);
    ASSERT_EQ(PushEventToQueue(nullptr, 3, 0, 0, 0, nullptr), 1);  // 58.5 s old
    clock.AdvanceMs(58500);

    ExpireQueuedEvents(nullptr);
    EXPECT_EQ(Types(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(gFreedData.load(), 1);

    // Exactly the lifetime is not yet too old.
    clock.AdvanceMs(1000);
    ExpireQueuedEvents(nullptr);
    EXPECT_EQ(Types(), (std::vector<int32_t>{2, 3}));

    // With a lifetime of 100 ms both remaining events, now 60000 and 59500 ms old, are too old.
    SetEventLifetime(100);
    ExpireQueuedEvents(nullptr);
    EXPECT_TRUE(Types().empty());
}

TEST_F(EventQueueTest, ForgetDisplayDetachesOnlyThatDisplay) {
    qzDisplay* other = reinterpret_cast<qzDisplay*>(0x2000);
    PushEventToQueue(kPlainDisplay, 1, 0, 0, 0, nullptr);
    PushEventToQueue(other, 1, 0, 0, 0, nullptr);
    PushEventToQueue(kPlainDisplay, 1, 0, 0, 0, nullptr);
    // Events of the forgotten display stay queued with a null display; the other display's event
    // is left as it is.
    ForgetDisplayEvents(kPlainDisplay);

    qzMutexLock lock(GetEventQueueMutex());
    qzPeekedEvent ev;
    qzDisplay* expected[] = {nullptr, other, nullptr};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(PeekQueuedEvent(nullptr, i, &ev, 0), i + 1);
        EXPECT_EQ(ev.display, expected[i]) << i;
    }
}

// Draining releases both blocks through the hook, and a post after shutdown is refused with 0,
// unlike the -1 of a failed allocation.
TEST_F(EventQueueTest, ShutdownDrainsReleasesDataAndRefusesLaterPosts) {
    PushEventToQueue(nullptr, 1, 0, 0, 0, OsAlloc(16, 0));
    PushEventToQueue(nullptr, 2, 0, 0, 0, OsAlloc(16, 0));
    FreeEventQueue(nullptr);
    EXPECT_EQ(gFreedData.load(), 2);
    EXPECT_EQ(PushEventToQueue(nullptr, 1, 0, 0, 0, nullptr), 0);
    EXPECT_TRUE(Types().empty());
}

// Several threads post while the main thread takes events one by one: every event arrives
// exactly once and each producer's events keep their order.
TEST_F(EventQueueTest, ConcurrentPostersLoseAndDuplicateNothing) {
    // Each producer posts type 1 with params (producer, sequence, 0); every third event, i
    // divisible by 3, carries a block.
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 5000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; p++) {
        producers.emplace_back([p] {
            for (int i = 0; i < kPerProducer; i++) {
                void* data = (i % 3 == 0) ? OsAlloc(8, 1) : nullptr;
                ASSERT_EQ(PushEventToQueue(nullptr, 1, p, i, 0, data), 1);
            }
        });
    }

    int next[kProducers] = {};
    int received = 0;
    int takenData = 0;
    bool wrong = false;
    // Takes the next event, if one waits; true once all came or one is wrong.
    auto takeOne = [&] {
        qzMutexLock lock(GetEventQueueMutex());
        qzPeekedEvent ev;
        // On odd counts the peek takes the event's data, so both paths are exercised: data the
        // consumer frees itself and data the queue releases when it drops the event.
        if (PeekQueuedEvent(nullptr, 0, &ev, received % 2) == 0) return false;
        const int producer = ev.params[0];
        // Each producer's sequence numbers must arrive as 0, 1, 2, ...; next holds the one
        // expected from each producer.
        wrong = producer < 0 || producer >= kProducers || ev.params[1] != next[producer];
        if (wrong) {
            ADD_FAILURE() << "event " << ev.params[1] << " of producer " << producer;
            return true;
        }
        next[producer]++;
        if (received % 2 && ev.userdata) {
            OsFree(ev.userdata);
            takenData++;
        }
        // Removes the head event just peeked; the mutex is still held, so no producer's post can
        // come between the peek and the drop.
        DropQueuedEvents(nullptr, 0, 0);
        return ++received == kProducers * kPerProducer;
    };
    // takeOne returns false while the queue is empty, so the producers can keep posting until all
    // 20000 events have been taken.
    qztest::WaitUntil(takeOne, std::chrono::seconds(60), std::chrono::milliseconds(0));
    for (auto& t : producers) t.join();
    ASSERT_FALSE(wrong);
    EXPECT_EQ(received, kProducers * kPerProducer);
    for (int p = 0; p < kProducers; p++) EXPECT_EQ(next[p], kPerProducer);
    EXPECT_TRUE(Types().empty());
    // Trace: per producer, the sequence numbers 0 to 4999 that divide by 3 number (5000 + 2) / 3 =
    // 1667, so 6668 blocks, each released exactly once either by the consumer or through
    // CountingFree.
    int withData = kProducers * ((kPerProducer + 2) / 3);
    EXPECT_EQ(takenData + gFreedData.load(), withData);
}

}  // namespace

}  // namespace event_queue_test
