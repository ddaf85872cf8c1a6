#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <lua.hpp>

#include "framework/core/event.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/scheduledevent.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luaexception.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"

namespace {

// Holds a Lua function in the registry for as long as the event keeps its
// callback: the usual idiom passes an anonymous function that nothing else
// references, and a weak hold would let the collector take it before it runs.
// The registry key is this object's address, so an event that outlives its
// Lua state never frees or calls a slot of the state created after it.
class StrongFunction
{
public:
    // Takes the function on top of the stack.
    StrongFunction()
    {
        lua_pushlightuserdata(g_lua.L, this);
        lua_insert(g_lua.L, -2);
        lua_rawset(g_lua.L, LUA_REGISTRYINDEX);
    }
    ~StrongFunction()
    {
        if (!g_lua.L) return;
        lua_pushlightuserdata(g_lua.L, this);
        lua_pushnil(g_lua.L);
        lua_rawset(g_lua.L, LUA_REGISTRYINDEX);
    }
    StrongFunction(const StrongFunction&) = delete;
    StrongFunction& operator=(const StrongFunction&) = delete;

    void call() const
    {
        if (!g_lua.L) return;
        lua_pushlightuserdata(g_lua.L, const_cast<StrongFunction*>(this));
        lua_rawget(g_lua.L, LUA_REGISTRYINDEX);
        if (!g_lua.isFunction()) {
            g_lua.pop();
            return;
        }
        try {
            g_lua.pop(g_lua.safeCall(0, -1));
        } catch (const LuaException& e) {
            luaengine::logCallbackFailure(e);
        }
    }
};

// The stack holds exactly the declared arguments: extra ones dropped, missing ones nil.
void keepArguments(LuaInterface* lua, int count)
{
    while (lua->getTop() < count) lua->pushNil();
    if (lua->getTop() > count) lua->pop(lua->getTop() - count);
}

EventCallback strongCallback(LuaInterface* lua, int index)
{
    // The ordinary function cast refuses what is neither a function nor nil,
    // with the same error as every other callback argument.
    if (!lua->castValue<std::function<void()>>(index)) return {};
    lua->pushValue(index);
    auto function = std::make_shared<StrongFunction>();
    return [function] { function->call(); };
}

template <typename Post> LuaCppFunction postFunction(bool named, bool delayed, Post post)
{
    return [=](LuaInterface* lua) -> int {
        const int callbackIndex = named ? 2 : 1;
        keepArguments(lua, callbackIndex + (delayed ? 1 : 0));
        std::string name;
        if (named) name = lua->castValue<std::string>(1);
        EventCallback callback = strongCallback(lua, callbackIndex);
        const int32_t delay = delayed ? lua->castValue<int32_t>(callbackIndex + 1) : 0;
        lua->clearStack();
        return post(lua, name, std::move(callback), delay);
    };
}

template <typename T> int pushResult(LuaInterface* lua, const std::shared_ptr<T>& event)
{
    lua->pushObject(event);
    return 1;
}

// Scripts see the deadlines as 32-bit integers.
luabinder::object_member<ScheduledEvent, int32_t> tickMember(int64_t (ScheduledEvent::*member)() const)
{
    return {[member](ScheduledEvent& event) { return static_cast<int32_t>((event.*member)()); }};
}

} // namespace

namespace luafunctions {

void registerDispatcher()
{
    static constexpr auto t = "g_dispatcher";
    g_lua.registerSingletonClass(t);
    const auto bind = [](std::string_view name, const LuaCppFunction& function) {
        g_lua.getGlobal(t);
        g_lua.pushCppFunction(function);
        g_lua.setField(-2, name);
        g_lua.pop();
    };
    bind("addEvent", postFunction(false, false, [](LuaInterface* lua, const std::string&, EventCallback c, int32_t) {
             return pushResult(lua, g_dispatcher.addEvent(std::move(c)));
         }));
    bind("addEventEx", postFunction(true, false, [](LuaInterface* lua, const std::string& n, EventCallback c, int32_t) {
             return pushResult(lua, g_dispatcher.addEventEx(n, std::move(c)));
         }));
    bind("scheduleEvent",
         postFunction(false, true, [](LuaInterface* lua, const std::string&, EventCallback c, int32_t d) {
             return pushResult(lua, g_dispatcher.scheduleEvent(std::move(c), d));
         }));
    bind("scheduleEventEx",
         postFunction(true, true, [](LuaInterface* lua, const std::string& n, EventCallback c, int32_t d) {
             return pushResult(lua, g_dispatcher.scheduleEventEx(n, std::move(c), d));
         }));
    bind("cycleEvent", postFunction(false, true, [](LuaInterface* lua, const std::string&, EventCallback c, int32_t d) {
             return pushResult(lua, g_dispatcher.cycleEvent(std::move(c), d));
         }));
    bind("cycleEventEx",
         postFunction(true, true, [](LuaInterface* lua, const std::string& n, EventCallback c, int32_t d) {
             return pushResult(lua, g_dispatcher.cycleEventEx(n, std::move(c), d));
         }));
    bind("deferEvent", postFunction(false, false, [](LuaInterface*, const std::string&, EventCallback c, int32_t) {
             g_dispatcher.deferEvent(std::move(c));
             return 0;
         }));
    bind("deferEventEx", postFunction(true, false, [](LuaInterface*, const std::string& n, EventCallback c, int32_t) {
             g_dispatcher.deferEventEx(n, std::move(c));
             return 0;
         }));
}

void registerEvent()
{
    g_lua.registerClass<Event>();
    g_lua.bindClassMemberFunction<Event>("cancel", &Event::cancel);
    g_lua.bindClassMemberFunction<Event>("execute", &Event::execute);
    g_lua.bindClassMemberFunction<Event>("isCanceled", &Event::isCanceled);
    g_lua.bindClassMemberFunction<Event>("isExecuted", &Event::isExecuted);
}

void registerScheduledEvent()
{
    g_lua.registerClass<ScheduledEvent, Event>();
    g_lua.bindClassMemberFunction<ScheduledEvent>("nextCycle", &ScheduledEvent::nextCycle);
    g_lua.bindClassMemberFunction<ScheduledEvent>("ticks", tickMember(&ScheduledEvent::ticks));
    g_lua.bindClassMemberFunction<ScheduledEvent>("remainingTicks", tickMember(&ScheduledEvent::remainingTicks));
    g_lua.bindClassMemberFunction<ScheduledEvent>("delay", &ScheduledEvent::delay);
    g_lua.bindClassMemberFunction<ScheduledEvent>("cyclesExecuted", &ScheduledEvent::cyclesExecuted);
    g_lua.bindClassMemberFunction<ScheduledEvent>("maxCycles", &ScheduledEvent::maxCycles);
}

} // namespace luafunctions
