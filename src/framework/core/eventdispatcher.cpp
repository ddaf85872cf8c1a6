#include "eventdispatcher.h"

#include <algorithm>
#include <exception>
#include <thread>

#include <absl/container/btree_set.h>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/stdext/thread.h"

namespace {

constexpr std::size_t InboxReserve = 2000;
constexpr std::size_t CacheLine = 64;

} // namespace

// One poster's inbox. The lock has a cache line of its own, so a thread spinning
// on one task's lock does not slow down the holder's writes to the lists.
struct alignas(CacheLine) EventDispatcher::ThreadTask
{
    ThreadTask()
    {
        events.reserve(InboxReserve);
        scheduledEvents.reserve(InboxReserve);
    }

    void lock()
    {
        while (locked.exchange(true, std::memory_order_acquire)) {
            while (locked.load(std::memory_order_relaxed)) stdext::cpuRelax();
        }
    }
    void unlock() { locked.store(false, std::memory_order_release); }

    alignas(CacheLine) std::atomic<bool> locked{false};
    alignas(CacheLine) std::vector<EventPtr> events;
    std::vector<Event> deferEvents;
    std::vector<ScheduledEventPtr> scheduledEvents;
};

namespace {

template <typename Task> class TaskLock
{
public:
    explicit TaskLock(Task& task) : m_task(task) { m_task.lock(); }
    ~TaskLock() { m_task.unlock(); }
    TaskLock(const TaskLock&) = delete;
    TaskLock& operator=(const TaskLock&) = delete;

private:
    Task& m_task;
};

} // namespace

// Deadline order, ties in insertion order (a multiset inserts after its equal
// keys). The deadline is copied into the entry when it is inserted: a cycle
// event moves its own deadline on while it still sits in the set.
struct EventDispatcher::ScheduledEventList
{
    struct Entry
    {
        int64_t deadline;
        ScheduledEventPtr event;
    };
    struct ByDeadline
    {
        bool operator()(const Entry& a, const Entry& b) const { return a.deadline < b.deadline; }
    };

    void insert(ScheduledEventPtr&& event)
    {
        const int64_t deadline = event->ticks();
        set.insert(Entry{deadline, std::move(event)});
    }

    absl::btree_multiset<Entry, ByDeadline> set;
};

namespace {

// Moves a task's list into the merged one. Trading whole vectors beats copying
// when the task holds more; either way the task's own order is kept.
template <typename T> void mergeInto(std::vector<T>& merged, std::vector<T>& task)
{
    if (task.size() > merged.size()) merged.swap(task);
    merged.insert(merged.end(), std::make_move_iterator(task.begin()), std::make_move_iterator(task.end()));
    task.clear();
}

// A callback that throws must not leave the poll loop: it becomes one log line.
template <typename Run> void runTimed(Event& event, Run&& run)
{
    AutoStat stat(Stats::Events, event.getName());
    try {
        run();
    } catch (const std::exception& e) {
        g_logger.error("Event '{}' failed: {}", event.getName(), e.what());
    } catch (...) {
        g_logger.error("Event '{}' failed with an unknown exception", event.getName());
    }
}

} // namespace

EventDispatcher::EventDispatcher() : m_scheduledEventList(std::make_unique<ScheduledEventList>()) {}

// Globals built later may still log from their destructors at exit; a
// destroyed dispatcher refuses their posts instead of touching freed inboxes.
EventDispatcher::~EventDispatcher()
{
    m_disabled.store(true, std::memory_order_release);
}

std::size_t EventDispatcher::workerPoolSize()
{
#ifdef LUMORA_FIXED_WORKER_POOL
    return LUMORA_FIXED_WORKER_POOL;
#endif
    return workerPoolSizeFor(std::thread::hardware_concurrency());
}

std::size_t EventDispatcher::workerPoolSizeFor(unsigned hardwareThreads)
{
    const auto others = static_cast<int64_t>(hardwareThreads) - 1;
    return static_cast<std::size_t>(std::clamp<int64_t>(others, 2, 12));
}

void EventDispatcher::init(std::size_t threadTasks)
{
    if (threadTasks == 0) threadTasks = workerPoolSize();
    m_threadTasks.clear();
    m_threadTasks.reserve(threadTasks);
    for (std::size_t i = 0; i < threadTasks; ++i) m_threadTasks.push_back(std::make_unique<ThreadTask>());
    m_disabled.store(false, std::memory_order_release);
}

EventDispatcher::ThreadTask* EventDispatcher::callerTask()
{
    // Before init there is no inbox to choose: the post is refused like one
    // made after shutdown.
    if (m_threadTasks.empty()) return nullptr;
    const auto id = static_cast<std::size_t>(stdext::getThreadId());
    return m_threadTasks[id % m_threadTasks.size()].get();
}

EventPtr EventDispatcher::addEvent(EventCallback callback)
{
    return addEventEx("Event", std::move(callback));
}

EventPtr EventDispatcher::addEventEx(const std::string_view name, EventCallback callback)
{
    if (isDisabled()) return std::make_shared<Event>(nullptr);

    if (this == &g_mainDispatcher && stdext::getThreadId() == g_mainThreadId.load(std::memory_order_relaxed)) {
        if (callback) callback();
        return std::make_shared<Event>(nullptr);
    }

    ThreadTask* task = callerTask();
    if (!task) return std::make_shared<Event>(nullptr);

    auto event = std::make_shared<Event>(std::move(callback), name);
    TaskLock lock(*task);
    // Checked again under the lock: shutdown empties each inbox under its lock
    // after disabling, so nothing can slip in behind it.
    if (isDisabled()) return std::make_shared<Event>(nullptr);
    task->events.push_back(event);
    return event;
}

ScheduledEventPtr EventDispatcher::addScheduledEvent(const std::string_view name, EventCallback&& callback,
                                                     const int32_t delay, const int32_t maxCycles)
{
    ThreadTask* task = isDisabled() ? nullptr : callerTask();
    if (!task) return std::make_shared<ScheduledEvent>(nullptr, delay, maxCycles, name);

    auto event = std::make_shared<ScheduledEvent>(std::move(callback), delay, maxCycles, name);
    TaskLock lock(*task);
    if (isDisabled()) return std::make_shared<ScheduledEvent>(nullptr, delay, maxCycles, name);
    task->scheduledEvents.push_back(event);
    return event;
}

ScheduledEventPtr EventDispatcher::scheduleEvent(EventCallback callback, const int32_t delay)
{
    return scheduleEventEx("ScheduledEvent", std::move(callback), delay);
}

ScheduledEventPtr EventDispatcher::scheduleEventEx(const std::string_view name, EventCallback callback,
                                                   const int32_t delay)
{
    return addScheduledEvent(name, std::move(callback), delay, 1);
}

ScheduledEventPtr EventDispatcher::cycleEvent(EventCallback callback, const int32_t delay)
{
    return cycleEventEx("CycleEvent", std::move(callback), delay);
}

ScheduledEventPtr EventDispatcher::cycleEventEx(const std::string_view name, EventCallback callback,
                                                const int32_t delay)
{
    return addScheduledEvent(name, std::move(callback), delay, 0);
}

void EventDispatcher::deferEvent(EventCallback callback)
{
    deferEventEx("DeferEvent", std::move(callback));
}

void EventDispatcher::deferEventEx(const std::string_view name, EventCallback callback)
{
    ThreadTask* task = isDisabled() ? nullptr : callerTask();
    if (!task) return;
    Event event(std::move(callback), name);
    TaskLock lock(*task);
    if (!isDisabled()) task->deferEvents.push_back(std::move(event));
}

void EventDispatcher::poll()
{
    if (isDisabled()) return;

    AutoStat stat(this == &g_dispatcher ? Stats::MainLoop : Stats::Render, "PollDispatcher");
    mergeEvents();
    executeEvents();
    executeScheduledEvents();
    executeDeferEvents();
}

void EventDispatcher::mergeEvents()
{
    for (const auto& task : m_threadTasks) {
        TaskLock lock(*task);
        mergeInto(m_eventList, task->events);
        for (auto& event : task->scheduledEvents) m_scheduledEventList->insert(std::move(event));
        task->scheduledEvents.clear();
    }
}

void EventDispatcher::executeEvents()
{
    if (m_eventList.empty()) return;
    // Posts made while these run land in the inboxes, never in this list.
    for (const auto& event : m_eventList) runTimed(*event, [&event] { event->execute(); });
    m_eventList.clear();
}

void EventDispatcher::executeScheduledEvents()
{
    ThreadTask* ownTask = callerTask();
    auto& set = m_scheduledEventList->set;
    auto it = set.begin();
    for (; it != set.end(); ++it) {
        const ScheduledEventPtr& event = it->event;
        if (event->ticks() - g_clock.millis() > 0) break;
        runTimed(*event, [&event] { event->execute(); });
        if (event->nextCycle() && ownTask) {
            // Re-enters the ordered set at the next merge.
            TaskLock lock(*ownTask);
            ownTask->scheduledEvents.push_back(event);
        }
    }
    set.erase(set.begin(), it);
}

bool EventDispatcher::collectDeferEvents()
{
    for (const auto& task : m_threadTasks) {
        TaskLock lock(*task);
        mergeInto(m_deferEventList, task->deferEvents);
    }
    return !m_deferEventList.empty();
}

void EventDispatcher::executeDeferEvents()
{
    // Events deferred while deferred events run are collected and run in this
    // same poll.
    do {
        for (auto& event : m_deferEventList) runTimed(event, [&event] { event.execute(); });
        m_deferEventList.clear();
    } while (collectDeferEvents());
}

void EventDispatcher::shutdown()
{
    // Every pending plain event runs, with whatever those events post.
    do {
        executeEvents();
        mergeEvents();
    } while (!m_eventList.empty());

    // Dropped events let go of what they captured: an object that keeps its own pending
    // event in a member would otherwise keep itself alive through the event's callback.
    for (const auto& entry : m_scheduledEventList->set) entry.event->releaseCallback();
    m_scheduledEventList->set.clear();
    for (auto& event : m_deferEventList) event.releaseCallback();
    m_deferEventList.clear();

    // Disabled before the inboxes are emptied, so a post racing with shutdown
    // either lands before the emptying or sees the flag under the task lock.
    // The inboxes themselves stay: a late poster must still find one to lock.
    m_disabled.store(true, std::memory_order_release);
    for (const auto& task : m_threadTasks) {
        std::vector<EventPtr> events;
        std::vector<Event> deferEvents;
        std::vector<ScheduledEventPtr> scheduledEvents;
        {
            TaskLock lock(*task);
            events.swap(task->events);
            deferEvents.swap(task->deferEvents);
            scheduledEvents.swap(task->scheduledEvents);
        }
        // Released outside the lock: a destructor may post again.
        for (const auto& event : events) event->releaseCallback();
        for (auto& event : deferEvents) event.releaseCallback();
        for (const auto& event : scheduledEvents) event->releaseCallback();
    }
}
