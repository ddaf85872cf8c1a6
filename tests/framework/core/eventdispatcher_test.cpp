/*
 * Checks the event dispatcher by posting small callbacks that append to a list or bump a counter,
 * polling by hand, and comparing what ran and in which order. The fixture refreshes the cached
 * clock and starts a dispatcher with two inboxes; program time then stands still until a test
 * advances it, so the test decides which timers are due. Plain events, timers and deferred events
 * share one poll, with the deferred ones expected at its end. The later tests cover shutdown,
 * posting before init, the global main dispatcher and the size of the worker pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/stdext/thread.h"

namespace {

// Callbacks append to ran through a pointer to the fixture. The list is destroyed before the
// dispatcher, which is harmless because TearDown has shut the dispatcher down by then and no
// callback is left to touch it.
class EventDispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Deadlines and advance both count from the cached clock. With a stale value, the first
        // advance would jump over the whole time since the last update and make later timers due
        // too early.
        g_clock.update();
        dispatcher.init(2);
    }
    void TearDown() override
    {
        // The shutdown tests have already done this in their bodies, so it is not repeated for
        // them.
        if (!dispatcher.isDisabled()) dispatcher.shutdown();
    }

    // Moves program time on by at least `ms` and refreshes the cached clock.
    static void advance(int ms)
    {
        // The target is measured from the cached value, the same base the deadlines use. The loop
        // has to watch the live time, because the cached clock stands still until the update after
        // it.
        const int64_t target = g_clock.millis() + ms;
        while (stdext::millis() < target) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_clock.update();
    }

    EventDispatcher dispatcher;
    std::vector<std::string> ran;
};

TEST_F(EventDispatcherTest, EventsRunInPostingOrderAndTheirOwnPostsWaitForTheNextPoll)
{
    // The name is captured by value and points to a literal, so it is still valid when poll runs
    // the callback after the loop has ended.
    for (const char* name : {"a", "b", "c"})
        dispatcher.addEvent([this, name] {
            ran.emplace_back(name);
            if (std::string(name) == "b") dispatcher.addEvent([this] { ran.emplace_back("posted by b"); });
        });
    EXPECT_TRUE(ran.empty()) << "posting must not run anything";

    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));

    // The event that b posted during the first poll runs now. The list grows from three entries to
    // four, which also shows that a, b and c did not run again.
    dispatcher.poll();
    EXPECT_EQ(ran.back(), "posted by b");
    EXPECT_EQ(ran.size(), 4u);
}

TEST_F(EventDispatcherTest, EventRunsOnceAndReportsItsState)
{
    int runs = 0;
    const EventPtr event = dispatcher.addEventEx("Named", [&runs] { ++runs; });
    EXPECT_EQ(event->getName(), "Named");
    EXPECT_FALSE(event->isExecuted());
    dispatcher.poll();
    EXPECT_TRUE(event->isExecuted());
    EXPECT_FALSE(event->hasCallback()) << "the callback is released once it has run";
    // Calling execute by hand finds no callback any more, so the count has to stay at 1.
    event->execute();
    EXPECT_EQ(runs, 1);
}

TEST_F(EventDispatcherTest, PostsFromManyThreadsKeepEachThreadsOrder)
{
    constexpr int Threads = 5; // more than the two inboxes, so some share one
    constexpr int PerThread = 2000;
    // Callbacks run on the polling thread, not on the posters, so the inner vectors need no lock.
    // The outer vector gets its full size up front and never moves its elements.
    std::vector<std::vector<int>> seen(Threads);
    std::atomic<bool> posting{true};

    // The poller runs while the posters post, as the logic thread does.
    std::thread poller([&] {
        while (posting) dispatcher.poll();
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) dispatcher.addEvent([&seen, t, i] { seen[t].push_back(i); });
        });
    // The order of these steps matters. The posters finish first, then the flag lets the poller
    // leave, and only after its join may this thread poll, so two threads never poll at once. The
    // last poll picks up events that arrived after the poller's final round.
    for (auto& poster : posters) poster.join();
    posting = false;
    poller.join();
    dispatcher.poll();

    for (int t = 0; t < Threads; ++t) {
        // The loop below indexes up to PerThread - 1, so a lost event has to end the test here.
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(PerThread)) << "thread " << t;
        for (int i = 0; i < PerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t << " ran out of order";
    }
}

TEST_F(EventDispatcherTest, ScheduledEventsRunByDeadlineWithTiesInMergeOrder)
{
    // Posted under one cached clock value: equal delays mean equal deadlines.
    dispatcher.scheduleEventEx(
        "late", [this] { ran.emplace_back("late"); }, 20);
    dispatcher.scheduleEventEx(
        "tie1", [this] { ran.emplace_back("tie1"); }, 10);
    dispatcher.scheduleEventEx(
        "tie2", [this] { ran.emplace_back("tie2"); }, 10);
    // The third tie comes from another thread and is joined at once, so it is surely posted after
    // the first two and must still run behind them.
    std::thread([this] { dispatcher.scheduleEvent([this] { ran.emplace_back("tie3"); }, 10); }).join();
    dispatcher.scheduleEvent([this] { ran.emplace_back("now"); }, 0);

    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"now"})) << "without the clock moving only delay 0 is due";

    // If the events were posted at time t, the ties are due at t + 10 and late at t + 20. At t +
    // 25 one poll has to run all four, sorted by deadline although late was posted first.
    advance(25);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "tie1", "tie2", "tie3", "late"}));
}

TEST_F(EventDispatcherTest, DeadlinesBeyondThirtyTwoBitsKeepTheirOrder)
{
    // A 32-bit key wraps past 2^31 ms; these deadlines straddle that point.
    auto far = std::make_shared<ScheduledEvent>(nullptr, std::numeric_limits<int32_t>::max(), 1);
    // The deadline is the cached time plus 2147483647. In 32 bits a clock value of 5 would already
    // turn the sum into -2147483644, so the comparison is made in 64 bits.
    EXPECT_GT(far->ticks(), int64_t{std::numeric_limits<int32_t>::max()} - 1);
    EXPECT_GT(far->remainingTicks(), 0);

    // A wrapped deadline would be negative, hence long past, and far would run in this poll
    // together with soon.
    dispatcher.scheduleEvent([this] { ran.emplace_back("far"); }, std::numeric_limits<int32_t>::max());
    dispatcher.scheduleEvent([this] { ran.emplace_back("soon"); }, 0);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"soon"}));
}

TEST_F(EventDispatcherTest, ScheduleWithDelayZeroDuringPollRunsAtTheFollowingPoll)
{
    // The timer is created while a poll is under way. It waits for the next one even with delay 0,
    // so a callback that keeps rescheduling itself cannot hold a single poll forever.
    dispatcher.addEvent([this] { dispatcher.scheduleEvent([this] { ran.emplace_back("scheduled"); }, 0); });
    dispatcher.poll();
    EXPECT_TRUE(ran.empty());
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"scheduled"}));
}

TEST_F(EventDispatcherTest, CycleEventCountsFromItsPreviousDeadlineUntilCanceled)
{
    int runs = 0;
    const ScheduledEventPtr cycle = dispatcher.cycleEvent([&runs] { ++runs; }, 10);
    const int64_t first = cycle->ticks();
    // A limit of 0 means the event repeats without end, so it takes the cancel below to stop it.
    EXPECT_EQ(cycle->maxCycles(), 0);
    EXPECT_EQ(cycle->delay(), 10);

    advance(35);
    // Late by several cycles: one run per poll, each deadline one delay after
    // the previous one, until the deadline passes the clock again.
    for (int i = 0; i < 100 && cycle->remainingTicks() <= 0; ++i) dispatcher.poll();
    // Posted at time t, the cycle falls due at t + 10, t + 20 and t + 30 before the clock reaches
    // t + 35, which gives three runs and leaves t + 40 as the next deadline. A sleep that
    // overshoots can only add runs.
    EXPECT_GE(runs, 3);
    EXPECT_EQ(cycle->cyclesExecuted(), runs);
    EXPECT_EQ(cycle->ticks(), first + int64_t{10} * runs);
    EXPECT_GT(cycle->remainingTicks(), 0);

    cycle->cancel();
    EXPECT_TRUE(cycle->isCanceled());
    EXPECT_FALSE(cycle->nextCycle());
    // 15 ms is longer than the 10 ms delay, so the deadline of the canceled event has surely
    // passed and the poll comes across it.
    advance(15);
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(cycle->cyclesExecuted(), runs + 1) << "the canceled event is walked once more, doing nothing";
}

TEST_F(EventDispatcherTest, CycleEventMayCancelItselfWhileRunning)
{
    // The callback reaches its own event through a reference to this variable, which is filled
    // before the first poll and outlives the last.
    ScheduledEventPtr cycle;
    std::string captured = "kept alive by the callback";
    cycle = dispatcher.cycleEvent(
        [&cycle, captured] {
            // The counter still shows the runs completed before this one: 0 during the first run,
            // 1 during the second. The cancel therefore happens in the second run, and the final
            // count is 2.
            if (cycle->cyclesExecuted() == 1) cycle->cancel();
            // Canceling releases the event's callback, which is the very closure running here. Its
            // captured string has to survive until the closure returns.
            EXPECT_EQ(captured, "kept alive by the callback");
        },
        0);
    for (int i = 0; i < 4; ++i) dispatcher.poll();
    EXPECT_TRUE(cycle->isCanceled());
    EXPECT_EQ(cycle->cyclesExecuted(), 2);
    EXPECT_FALSE(cycle->hasCallback());
}

TEST_F(EventDispatcherTest, ScheduledEventWithOneCycleRunsOnce)
{
    int runs = 0;
    const ScheduledEventPtr event = dispatcher.scheduleEvent([&runs] { ++runs; }, 0);
    // The first poll runs the event; the other two show that it is not queued again after its one
    // cycle.
    for (int i = 0; i < 3; ++i) dispatcher.poll();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(event->isExecuted());
    EXPECT_FALSE(event->nextCycle());
}

TEST_F(EventDispatcherTest, CanceledEventsNeverRun)
{
    bool plainRan = false;
    bool scheduledRan = false;
    const EventPtr plain = dispatcher.addEvent([&] { plainRan = true; });
    const ScheduledEventPtr scheduled = dispatcher.scheduleEvent([&] { scheduledRan = true; }, 0);
    // The cancel comes after posting, so the dispatcher still holds both events and poll has to
    // pass over them.
    plain->cancel();
    scheduled->cancel();
    dispatcher.poll();
    EXPECT_FALSE(plainRan);
    EXPECT_FALSE(scheduledRan);
    EXPECT_TRUE(plain->isCanceled());
    EXPECT_FALSE(plain->isExecuted());
}

// The one deferred before the poll runs first, then the one added by the plain event. The one
// added while deferred events are already running comes last, yet still within the same poll.
TEST_F(EventDispatcherTest, DeferredEventsRunAtTheEndOfTheSamePoll)
{
    dispatcher.deferEvent([this] {
        ran.emplace_back("deferred");
        dispatcher.deferEvent([this] { ran.emplace_back("deferred by deferred"); });
    });
    dispatcher.addEvent([this] {
        ran.emplace_back("event");
        dispatcher.deferEvent([this] { ran.emplace_back("deferred by event"); });
    });
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"event", "deferred", "deferred by event", "deferred by deferred"}));
}

TEST_F(EventDispatcherTest, ThrowingCallbackIsLoggedAndThePollGoesOn)
{
    dispatcher.addEventEx("Faulty", [] { throw std::runtime_error("boom"); });
    dispatcher.addEvent([this] { ran.emplace_back("after"); });
    // An int is not a std::exception, so a handler for that type would miss it. The logged message
    // has no reason to quote and says so.
    dispatcher.scheduleEventEx(
        "FaultyTimer", [] { throw 42; }, 0);
    dispatcher.deferEvent([this] { ran.emplace_back("deferred"); });

    ASSERT_NO_THROW(dispatcher.poll());
    EXPECT_EQ(ran, (std::vector<std::string>{"after", "deferred"}));

    std::vector<std::string> errors;
    // The logger is global and may hold errors from other tests, so the checks look at the last
    // two entries and not at the total.
    for (const LogMessage& entry : g_logger.history())
        if (entry.level == Fw::LogError) errors.push_back(entry.message);
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[errors.size() - 2], "Event 'Faulty' failed: boom");
    EXPECT_EQ(errors.back(), "Event 'FaultyTimer' failed with an unknown exception");
}

TEST_F(EventDispatcherTest, ShutdownDrainsPlainEventsAndDropsTheRest)
{
    int chained = 0;
    bool scheduledRan = false;
    bool deferredRan = false;
    // The function captures itself by reference and must therefore outlive the drain. It posts
    // itself again while chained is 1 or 2 and stops at 3; since nothing polls, all three runs
    // happen inside shutdown.
    std::function<void()> chain = [&] {
        if (++chained < 3) dispatcher.addEvent(chain);
    };
    dispatcher.addEvent(chain);
    // With delay 0 this timer is already due, so the shutdown alone keeps it from running.
    const ScheduledEventPtr dropped = dispatcher.scheduleEvent([&] { scheduledRan = true; }, 0);
    dispatcher.deferEvent([&] { deferredRan = true; });

    dispatcher.shutdown();
    EXPECT_EQ(chained, 3) << "events posted by draining events run too";
    EXPECT_FALSE(scheduledRan);
    EXPECT_FALSE(deferredRan);
    EXPECT_FALSE(dropped->isCanceled()) << "a dropped event is neither run nor canceled";
    EXPECT_FALSE(dropped->isExecuted());
    EXPECT_FALSE(dropped->hasCallback());
    EXPECT_TRUE(dispatcher.isDisabled());

    bool lateRan = false;
    // A post after shutdown still returns an event object that the caller can use without a null
    // check, but it carries no callback and reaches neither final state.
    const EventPtr late = dispatcher.addEvent([&] { lateRan = true; });
    const ScheduledEventPtr lateTimer = dispatcher.scheduleEvent([&] { lateRan = true; }, 0);
    dispatcher.deferEvent([&] { lateRan = true; });
    std::thread([&] { dispatcher.addEvent([&] { lateRan = true; }); }).join();
    dispatcher.poll();
    EXPECT_FALSE(lateRan);
    EXPECT_FALSE(late->isExecuted());
    EXPECT_FALSE(late->isCanceled());
    EXPECT_FALSE(late->hasCallback());
    EXPECT_FALSE(lateTimer->hasCallback());
}

TEST_F(EventDispatcherTest, ShutdownReleasesWhatTheDroppedEventsCaptured)
{
    // Objects that keep their own pending event: the event's callback holds the object.
    struct Owner
    {
        ScheduledEventPtr pending;
    };
    std::vector<std::weak_ptr<Owner>> watched;
    const auto keepPending = [&](bool merged) {
        auto owner = std::make_shared<Owner>();
        // This closes a ring: the owner holds the event and the event's callback holds the owner.
        // Reference counts alone would never free either, and the callback that would break the
        // ring is 1000 ms away, so the shutdown has to drop the callback itself.
        owner->pending = dispatcher.scheduleEvent([owner] { owner->pending = nullptr; }, 1000);
        // A weak pointer lets the test see the owner's end without keeping it alive.
        watched.push_back(owner);
        if (merged) dispatcher.poll();
    };
    keepPending(true);  // in the ordered set
    keepPending(false); // still in the poster's inbox
    // The owner is still alive here, which proves that the ring holds and that the shutdown is
    // what frees it.
    EXPECT_FALSE(watched[0].expired());

    dispatcher.shutdown();
    for (std::size_t i = 0; i < watched.size(); ++i) EXPECT_TRUE(watched[i].expired()) << i;
}

TEST_F(EventDispatcherTest, ACallbackWhoseCaptureCancelsTheEventAgainIsReleasedOnce)
{
    struct Owner
    {
        // Runs in the middle of the outer cancel, while the callback that owned this object is
        // being destroyed. The nested cancel must find the callback already detached and not
        // release it a second time.
        ~Owner()
        {
            if (pending) pending->cancel();
        }
        ScheduledEventPtr pending;
    };
    std::weak_ptr<Owner> watched;
    ScheduledEventPtr event;
    {
        auto owner = std::make_shared<Owner>();
        event = owner->pending = dispatcher.scheduleEvent([owner] {}, 1000);
        watched = owner;
    }
    // The callback holds the last handle of the owner, whose destructor cancels the event.
    event->cancel();
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(event->hasCallback());
}

TEST_F(EventDispatcherTest, PostsRacingWithShutdownAreDrainedOrRefused)
{
    // Bounded posters: the drain runs as long as plain events keep coming.
    constexpr int PerThread = 20000;
    // Hides the fixture's list of the same name; in this test it is a counter.
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < PerThread; ++i) {
                dispatcher.addEvent([&ran] { ++ran; });
                dispatcher.scheduleEvent([&ran] { ++ran; }, 0);
                dispatcher.deferEvent([&ran] { ++ran; });
            }
        });
    while (ran.load() == 0) dispatcher.poll();
    // At least one event has run by now, so the posters are at work. With 3 x 20000 rounds to get
    // through, their posts are likely to overlap with the shutdown.
    dispatcher.shutdown();
    // How many events the drain catches varies from run to run, so the test compares the count
    // with itself: it may not grow while the posters finish or in a further poll.
    const int ranAtShutdown = ran.load();
    for (auto& poster : posters) poster.join();
    dispatcher.poll();
    EXPECT_EQ(ran.load(), ranAtShutdown) << "nothing runs once shutdown has returned";
}

TEST_F(EventDispatcherTest, PostBeforeInitIsRefusedInsteadOfCrashing)
{
    EventDispatcher uninitialised;
    bool ran = false;
    // The caller gets an event without a callback, the same answer as after shutdown.
    const EventPtr event = uninitialised.addEvent([&] { ran = true; });
    uninitialised.deferEvent([&] { ran = true; });
    uninitialised.scheduleEvent([&] { ran = true; }, 0);
    uninitialised.poll();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(event->hasCallback());
}

TEST(MainDispatcherTest, PostOnTheMainThreadRunsAtOnceElsewhereAtTheNextPoll)
{
    // Running at once depends on which thread posts, so the test means nothing unless it runs on
    // the main thread.
    ASSERT_EQ(stdext::getThreadId(), g_mainThreadId);
    g_mainDispatcher.init(2);

    bool ranAtOnce = false;
    // The callback has already run inside the call, so the returned event is a mere placeholder:
    // it has no state set and bears the default name, not the given one.
    const EventPtr immediate = g_mainDispatcher.addEventEx("Ignored", [&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);
    EXPECT_FALSE(immediate->isExecuted());
    EXPECT_FALSE(immediate->isCanceled());
    EXPECT_EQ(immediate->getName(), "Event");

    bool ranFromWorker = false;
    std::thread([&] { g_mainDispatcher.addEvent([&] { ranFromWorker = true; }); }).join();
    EXPECT_FALSE(ranFromWorker);
    g_mainDispatcher.poll();
    EXPECT_TRUE(ranFromWorker);
}

TEST(WorkerPoolSizeTest, IsOneLessThanTheHardwareThreadsBetweenTwoAndTwelve)
{
    // One thread is left out and the rest is held between 2 and 12: 1 thread gives 0, raised to 2;
    // 4 give 3; 14 give 13, cut to 12.
    const struct
    {
        unsigned hardwareThreads;
        std::size_t workers;
    } cases[] = {{1, 2}, {2, 2}, {3, 2}, {4, 3}, {8, 7}, {13, 12}, {14, 12}, {32, 12}};
    for (const auto& [hardwareThreads, workers] : cases)
        EXPECT_EQ(EventDispatcher::workerPoolSizeFor(hardwareThreads), workers) << hardwareThreads << " threads";
}

TEST(WorkerPoolSizeTest, FollowsThisMachinesProcessors)
{
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure, which would make the expected size below meaningless.
    ASSERT_GT(processors, 0);
    const std::size_t size = EventDispatcher::workerPoolSize();
    EXPECT_EQ(size, static_cast<std::size_t>(std::clamp(processors - 1, 2L, 12L))) << processors << " processors";
    EventDispatcher dispatcher;
    dispatcher.init();
    // init without an argument has to arrive at the same number as workerPoolSize.
    EXPECT_EQ(dispatcher.threadTaskCount(), size);
}

} // namespace
