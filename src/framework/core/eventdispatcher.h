#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/core/scheduledevent.h"

// A queue of callbacks that one thread runs when it polls. Any thread may post:
// each post goes to the poster's own inbox (a ThreadTask chosen by thread id),
// so posters never contend on one global lock.
class EventDispatcher
{
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // One inbox per worker-pool thread; 0 takes the pool's default size.
    void init(std::size_t threadTasks = 0);
    void shutdown();
    void poll();

    EventPtr addEvent(EventCallback callback);
    EventPtr addEventEx(std::string_view name, EventCallback callback);
    ScheduledEventPtr scheduleEvent(EventCallback callback, int32_t delay);
    ScheduledEventPtr scheduleEventEx(std::string_view name, EventCallback callback, int32_t delay);
    ScheduledEventPtr cycleEvent(EventCallback callback, int32_t delay);
    ScheduledEventPtr cycleEventEx(std::string_view name, EventCallback callback, int32_t delay);
    void deferEvent(EventCallback callback);
    void deferEventEx(std::string_view name, EventCallback callback);

    bool isDisabled() const { return m_disabled.load(std::memory_order_acquire); }
    std::size_t threadTaskCount() const { return m_threadTasks.size(); }

    // The worker pool's size for this machine's hardware threads.
    static std::size_t workerPoolSize();
    // max(2, min(12, hardwareThreads - 1)).
    static std::size_t workerPoolSizeFor(unsigned hardwareThreads);

private:
    struct ThreadTask;
    struct ScheduledEventList;

    ThreadTask* callerTask();
    ScheduledEventPtr addScheduledEvent(std::string_view name, EventCallback&& callback, int32_t delay,
                                        int32_t maxCycles);

    void mergeEvents();
    void executeEvents();
    void executeScheduledEvents();
    void executeDeferEvents();
    bool collectDeferEvents();

    std::vector<std::unique_ptr<ThreadTask>> m_threadTasks;
    std::vector<EventPtr> m_eventList;
    std::vector<Event> m_deferEventList;
    std::unique_ptr<ScheduledEventList> m_scheduledEventList;
    std::atomic<bool> m_disabled{false};
};

extern EventDispatcher g_dispatcher;
extern EventDispatcher g_textDispatcher;
extern EventDispatcher g_mainDispatcher;
