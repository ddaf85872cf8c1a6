#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/luaengine/luaobject.h"

using EventCallback = std::function<void()>;

class Event;
using EventPtr = std::shared_ptr<Event>;

// A queued callback that runs at most once. Scripts hold events to cancel them
// or read their state; the callback is released as soon as it has run or been
// canceled, so whatever it captured is freed early.
class Event : public LuaObject
{
public:
    explicit Event(EventCallback callback, std::string_view name = "Event");
    virtual ~Event() = default;

    // Deferred events are kept by value in the dispatcher's lists. The moves are
    // written out so that they never need to copy or move a script-object base.
    Event(Event&& other) noexcept;
    Event& operator=(Event&& other) noexcept;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    virtual void execute();
    void cancel();
    // Lets go of the callback without running or canceling the event: a dropped event
    // frees what it captured.
    void releaseCallback();

    bool isCanceled() const { return m_canceled; }
    bool isExecuted() const { return m_executed; }
    bool hasCallback() const { return static_cast<bool>(m_callback); }
    const std::string& getName() const { return m_name; }

protected:
    std::string m_name;
    EventCallback m_callback;
    bool m_canceled{false};
    bool m_executed{false};
};
