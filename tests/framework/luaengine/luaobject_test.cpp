#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "framework/core/event.h"
#include "framework/core/scheduledevent.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/stdext/thread.h"
#include "luatestfixture.h"

namespace testobjects {

class TestWidget : public LuaObject
{
public:
    std::string id{"widget"};
    bool callbackCached(const std::string& key) const { return m_callbackCache.find(key).value_or(false); }
};
class TestTextEdit : public TestWidget
{
};
class TestOrphan : public TestWidget
{
};

} // namespace testobjects

using testobjects::TestOrphan;
using testobjects::TestTextEdit;
using testobjects::TestWidget;

namespace {

class LuaObjectTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        // Registered before its base on purpose: it gets no inheritance.
        g_lua.registerClass<TestOrphan, TestWidget>();
        g_lua.registerClass<TestWidget>();
        g_lua.registerClass<TestTextEdit, TestWidget>();
        g_lua.registerClassMemberFunction<TestWidget>("getId", [](LuaInterface* lua) {
            while (lua->getTop() > 1) lua->pop();
            const auto widget = lua->popValue<std::shared_ptr<TestWidget>>();
            return push_luavalue(widget ? widget->id : std::string("nil"));
        });
    }

    template <typename T> std::shared_ptr<T> makeGlobal(const std::string& name)
    {
        auto object = std::make_shared<T>();
        object->id = name;
        push_luavalue(object);
        g_lua.setGlobal(name);
        return object;
    }
};

TEST_F(LuaObjectTest, ClassNamesAreThePlainNamesWithoutNamespaces)
{
    const auto edit = makeGlobal<TestTextEdit>("edit");
    EXPECT_EQ(edit->getClassName(), "TestTextEdit");
    EXPECT_EQ(demangle_class<TestTextEdit>(), "TestTextEdit");
    EXPECT_EQ(runString("return edit:getClassName()"), "TestTextEdit");
    EXPECT_EQ(runString("return TestTextEdit.__baseName .. ' ' .. TestTextEdit_mt.__name"), "TestWidget TestTextEdit");
    EXPECT_EQ(runString("return LuaObject.getClassName(nil)"), "");
    EXPECT_EQ(loggedCount("Lua warning: member function call skipped because the passed object is nil"), 1);
}

TEST_F(LuaObjectTest, MethodsAndFieldMethodsAreInheritedFromRegisteredBases)
{
    makeGlobal<TestTextEdit>("edit");
    makeGlobal<TestOrphan>("orphan");
    EXPECT_EQ(runString("return edit:getId()"), "edit");
    EXPECT_TRUE(runBool("return orphan.getId == nil"));

    run("function TestWidget_fieldmethods.get_size(self) return self:getId() .. ':size' end");
    EXPECT_EQ(runString("return edit.size"), "edit:size");
    EXPECT_TRUE(runBool("return rawget(TestTextEdit_fieldmethods, 'get_size') == nil"));

    run("function TestWidget_fieldmethods.set_size(self, v) last = self:getId() .. '=' .. v end");
    run("edit.size = 7");
    EXPECT_EQ(runString("return last"), "edit=7");
    EXPECT_TRUE(runBool("return edit:getFieldsTable() == nil"));
}

TEST_F(LuaObjectTest, FieldsBelongToOneObjectAndShadowMethods)
{
    const auto a = makeGlobal<TestWidget>("a");
    makeGlobal<TestWidget>("b");
    // Reads make no fields table: the registry slot freed before them is the next one taken.
    g_lua.pushBoolean(true);
    const int freedSlot = g_lua.ref();
    g_lua.unref(freedSlot);
    EXPECT_TRUE(runBool("return a.x == nil and a:getId() == 'a' and a:getFieldsTable() == nil"));
    g_lua.pushBoolean(true);
    const int nextSlot = g_lua.ref();
    g_lua.unref(nextSlot);
    EXPECT_EQ(nextSlot, freedSlot);
    EXPECT_FALSE(a->hasFieldsTable());

    run("a.x = 5; a.getId = function() return 'override' end; a[1] = 'one'");
    EXPECT_TRUE(runBool("return a.x == 5 and b.x == nil"));
    EXPECT_EQ(runString("return a:getId() .. ' ' .. b:getId()"), "override b");
    EXPECT_EQ(runString("return a['1']"), "one");
    EXPECT_TRUE(runBool("local t = a:getFieldsTable(); return t.x == 5 and t['1'] == 'one'"));
    EXPECT_TRUE(a->hasFieldsTable());

    a->setLuaField("fromNative", std::string("value"));
    EXPECT_EQ(runString("return a.fromNative"), "value");
    a->clearLuaField("fromNative");
    EXPECT_TRUE(runBool("return a.fromNative == nil"));
}

TEST_F(LuaObjectTest, ReadsThroughEveryUserdataFollowTheObjectsFieldsAsTheyChange)
{
    const auto a = makeGlobal<TestWidget>("a");
    push_luavalue(a);
    g_lua.setGlobal("a2");
    const auto b = makeGlobal<TestWidget>("b");
    // Fields on one object make the class read every object's fields first.
    run("b.x = 'of b'");
    EXPECT_EQ(runString("return a:getId() .. ' ' .. a2:getId()"), "a a");

    // A fields table made natively after a and a2 were read without one.
    a->setLuaField("x", std::string("native"));
    EXPECT_EQ(runString("return a.x .. ' ' .. a2.x"), "native native");
    run("a2.y = 'through a2'");
    EXPECT_EQ(runString("return a.y"), "through a2");

    // A copy assignment gives a the table of b.
    static_cast<LuaObject&>(*a) = static_cast<const LuaObject&>(*b);
    EXPECT_EQ(runString("return a.x .. ' ' .. tostring(a2.y)"), "of b nil");

    // Field methods added later reach the objects already read.
    run("function TestWidget_fieldmethods.get_z(self) return 'z of ' .. self:getId() end");
    EXPECT_EQ(runString("return a.z .. ', ' .. b.z"), "z of a, z of b");
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaObjectTest, AssigningAnOnKeyMarksTheCallbackCache)
{
    const auto w = makeGlobal<TestWidget>("w");
    run("w.onClick = nil; w.o = 1; w.on = 1");
    EXPECT_TRUE(w->callbackCached("onClick"));
    EXPECT_TRUE(w->callbackCached("on"));
    EXPECT_FALSE(w->callbackCached("o"));
}

TEST_F(LuaObjectTest, FieldMethodWithWrongResultCountLogsAndReadsNil)
{
    makeGlobal<TestWidget>("w");
    run("function TestWidget_fieldmethods.get_none(self) end");
    run("function TestWidget_fieldmethods.set_loud(self, v) return 1 end");
    EXPECT_TRUE(runBool("return w.none == nil"));
    EXPECT_EQ(
        loggedCount("Protected lua call failed: LUA ERROR: function call didn't return the expected number of results"),
        1);
    run("w.loud = 3");
    EXPECT_EQ(loggedCount("function call didn't return the expected number of results"), 2);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaObjectTest, TwoUserdataOfOneObjectAreEqualButDistinctKeys)
{
    const auto w = makeGlobal<TestWidget>("w");
    push_luavalue(w);
    g_lua.setGlobal("w2");
    makeGlobal<TestWidget>("other");
    EXPECT_TRUE(runBool("return w == w2"));
    EXPECT_FALSE(runBool("return rawequal(w, w2)"));
    EXPECT_FALSE(runBool("return w == other"));
    EXPECT_TRUE(
        runBool("local t = {[w] = 1, [w2] = 2}; local n = 0; for _ in pairs(t) do n = n + 1 end; return n == 2"));
    // The metamethod called by hand with foreign values must not read them as objects.
    EXPECT_FALSE(runBool("return getmetatable(w).__eq(io.stdout, io.stdout)"));
}

TEST_F(LuaObjectTest, ObjectsDieWithTheirLastOwner)
{
    std::weak_ptr<TestWidget> held;
    {
        auto w = makeGlobal<TestWidget>("w");
        held = w;
        EXPECT_EQ(w->getUseCount(), 2); // this handle and the userdata
    }
    g_lua.collectGarbage();
    EXPECT_FALSE(held.expired()) << "the global still references the userdata";

    run("w = nil");
    g_lua.collectGarbage();
    EXPECT_TRUE(held.expired());

    // Native ownership keeps an object alive past Lua's collection.
    auto native = makeGlobal<TestWidget>("n");
    run("n.field = {}; n = nil");
    g_lua.collectGarbage();
    EXPECT_EQ(native->getUseCount(), 1);
}

TEST_F(LuaObjectTest, ListsOfObjectsFromBoundFunctionsKeepTheirOrderAndTheirSource)
{
    const auto a = std::make_shared<TestWidget>();
    a->id = "a";
    const auto b = std::make_shared<TestTextEdit>();
    b->id = "b";
    static std::vector<std::shared_ptr<TestWidget>> store;
    store = {a, b};
    g_lua.bindGlobalFunction("freshList", [&] { return std::vector<std::shared_ptr<TestWidget>>{a, nullptr, b, a}; });
    // A list the function keeps and hands out by reference must not be emptied by the push.
    g_lua.bindGlobalFunction("storedList", []() -> std::vector<std::shared_ptr<TestWidget>>& { return store; });

    EXPECT_EQ(runString("local l = freshList() return table.concat({l[1]:getId(), tostring(l[2]), l[3]:getId(), "
                        "l[4]:getId(), tostring(getmetatable(l[3]) == TestTextEdit_mt), "
                        "tostring(getmetatable(l[4]) == TestWidget_mt)}, ' ')"),
              "a nil b a true true");
    EXPECT_EQ(runString("storedList() local l = storedList() return l[1]:getId() .. l[2]:getId()"), "ab");
    EXPECT_EQ(store, (std::vector<std::shared_ptr<TestWidget>>{a, b}));
    store.clear();
    g_lua.collectGarbage();
    EXPECT_EQ(a->getUseCount(), 1);
    EXPECT_EQ(b->getUseCount(), 1);
}

TEST_F(LuaObjectTest, ObjectsOfANewStateCarryThatStatesMetatables)
{
    push_luavalue(std::make_shared<TestTextEdit>());
    g_lua.pop();
    g_lua.terminate();
    g_lua.init();
    g_lua.registerClass<TestWidget>();
    g_lua.registerClass<TestTextEdit, TestWidget>();
    push_luavalue(std::make_shared<TestTextEdit>());
    g_lua.setGlobal("e");
    EXPECT_TRUE(runBool("return getmetatable(e) == TestTextEdit_mt"));
}

TEST_F(LuaObjectTest, ClosingTheStateReleasesHeldObjectsAndLaterDestructionIsSafe)
{
    std::weak_ptr<TestWidget> heldByLua;
    heldByLua = makeGlobal<TestWidget>("w");
    auto survivor = makeGlobal<TestWidget>("s");
    run("w.x = 1; s.x = 2");
    g_lua.terminate();
    EXPECT_TRUE(heldByLua.expired());
    survivor.reset(); // its fields table belonged to the closed state
    g_lua.init();
}

// An object whose last owner lets go on another thread (a draw worker, the main thread) leaves its
// fields table to the Lua thread, which releases it when it next takes a reference.
TEST_F(LuaObjectTest, FieldsOfAnObjectThatDiesOnAnotherThreadAreReleasedByTheLuaThread)
{
    auto widget = makeGlobal<TestWidget>("w");
    run("w.x = 1 kept = setmetatable({w:getFieldsTable()}, {__mode = 'v'}) w = nil");
    g_lua.collectGarbage();
    g_luaThreadId = stdext::getThreadId();
    std::thread([dying = std::move(widget)]() mutable { dying.reset(); }).join();
    run("collectgarbage() collectgarbage()");
    EXPECT_TRUE(runBool("return kept[1] ~= nil"));
    g_lua.collectGarbage();
    EXPECT_TRUE(runBool("return kept[1] == nil"));
    g_luaThreadId = -1;
}

// Reads find an object's fields by its address: a new object in a dead one's memory must see none
// of them, whether the dead one let go on the Lua thread or on another one.
TEST_F(LuaObjectTest, AnObjectInTheMemoryOfADeadOneHasNoneOfItsFields)
{
    alignas(TestWidget) std::byte storage[sizeof(TestWidget)];
    const auto inStorage = [&storage](const char* id) {
        auto* object = new (storage) TestWidget();
        object->id = id;
        return std::shared_ptr<TestWidget>(object, [](TestWidget* dying) { dying->~TestWidget(); });
    };
    for (const bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "died on another thread" : "died on the Lua thread");
        auto first = inStorage("first");
        push_luavalue(first);
        g_lua.setGlobal("a");
        run("a.x = 'of the first' assert(a.x == 'of the first' and a:getId() == 'first') a = nil");
        g_lua.collectGarbage();
        if (otherThread) {
            g_luaThreadId = stdext::getThreadId();
            std::thread([dying = std::move(first)]() mutable { dying.reset(); }).join();
            g_luaThreadId = -1;
        } else {
            first.reset();
        }
        const auto second = inStorage("second");
        push_luavalue(second);
        g_lua.setGlobal("b");
        // The first read learns the userdata, the second is the compiled one.
        EXPECT_EQ(runString("return tostring(b.x) .. ' ' .. tostring(b.x) .. ' ' .. b:getId()"), "nil nil second");
        EXPECT_TRUE(runBool("return b:getFieldsTable() == nil"));
        run("b.y = 1");
        EXPECT_EQ(runString("return tostring(b.x) .. ' ' .. tostring(b.y)"), "nil 1");
        run("b = nil");
        g_lua.collectGarbage();
    }
}

TEST_F(LuaObjectTest, ACopyHasFieldsOfItsOwn)
{
    const auto a = makeGlobal<TestWidget>("a");
    run("a.x = 9 a.onClick = function() end");
    auto copy = std::make_shared<TestWidget>(*a);
    EXPECT_TRUE(copy->hasFieldsTable());
    EXPECT_TRUE(copy->callbackCached("onClick"));
    push_luavalue(copy);
    g_lua.setGlobal("c");
    EXPECT_TRUE(runBool("return c.x == 9 and c.onClick == a.onClick and not (c == a)"));
    run("c.x = 10 a.y = 1");
    EXPECT_EQ(runString("return a.x .. ' ' .. c.x .. ' ' .. tostring(c.y)"), "9 10 nil");

    // An assignment refills the target's fields; reads through its userdata see them at once.
    const auto b = makeGlobal<TestWidget>("b");
    run("b.z = 'of b' local _ = c.x");
    static_cast<LuaObject&>(*copy) = static_cast<const LuaObject&>(*b);
    EXPECT_EQ(runString("return c.z .. ' ' .. tostring(c.x)"), "of b nil");
    run("c.z = 'of c'");
    EXPECT_EQ(runString("return b.z"), "of b");
    static_cast<LuaObject&>(*copy) = LuaObject();
    EXPECT_FALSE(copy->hasFieldsTable());
    EXPECT_TRUE(runBool("return c.z == nil and c:getFieldsTable() == nil"));

    // The copy keeps its fields when the source goes.
    run("a = nil");
    g_lua.collectGarbage();
    EXPECT_TRUE(runBool("return b.z == 'of b'"));
}

TEST_F(LuaObjectTest, DispatcherEventsAreScriptObjects)
{
    g_lua.registerClass<Event>();
    g_lua.registerClass<ScheduledEvent, Event>();
    const auto event = std::make_shared<ScheduledEvent>(nullptr, 10, 1);
    push_luavalue(event);
    g_lua.setGlobal("e");
    EXPECT_EQ(runString("return e:getClassName()"), "ScheduledEvent");
    g_lua.getGlobal("e");
    EXPECT_EQ(g_lua.popValue<EventPtr>(), event);
}

// A field method counts however a script stores it: through the table, in a table put in the
// class metatable's place, with rawset, in a base, or in a table the field methods reach through
// a metatable of the script's.
TEST_F(LuaObjectTest, FieldMethodsCountHoweverAScriptStoresThem)
{
    const char* ways[] = {
        "TestTextEdit_fieldmethods.get_label = getter",
        "TestTextEdit_mt.fieldmethods = {get_label = getter}",
        "rawset(TestTextEdit_fieldmethods, 'get_label', getter)",
        "rawset(TestWidget_fieldmethods, 'get_label', getter)",
        "rawset(LuaObject_fieldmethods, 'get_label', getter)",
        "setmetatable(TestTextEdit_fieldmethods, {__index = {get_label = getter}})",
        "getmetatable(TestTextEdit_fieldmethods).__index = {get_label = getter}",
    };
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        TearDown();
        SetUp();
        makeGlobal<TestTextEdit>("edit");
        run("edit.x = 1 getter = function(self) return 'label of ' .. self:getId() end");
        // Read before, the way a running client has read its objects.
        EXPECT_TRUE(runBool("return edit.label == nil and edit.x == 1"));
        run(way);
        EXPECT_EQ(runString("return edit.label"), "label of edit");
    }
    // The methods are the metatable's "methods" of the moment too.
    run("TestTextEdit_mt.methods = {getId = function() return 'replaced' end}");
    EXPECT_EQ(runString("return edit:getId()"), "replaced");
    run("TestTextEdit_mt.methods = TestTextEdit");
    run("rawset(TestTextEdit_fieldmethods, 'set_size', function(self, v) size = v end) edit.size = 4");
    EXPECT_EQ(runString("return size"), "4");
    EXPECT_TRUE(runBool("return rawget(edit:getFieldsTable(), 'size') == nil"));
}

// A look-up of the table a script gave the field methods that raises reaches the reading or
// writing script as its own error, and the state goes on.
TEST_F(LuaObjectTest, AFieldMethodLookUpThatRaisesReachesTheScript)
{
    makeGlobal<TestWidget>("w");
    run("local _ = w.x setmetatable(TestWidget_fieldmethods, {__index = function(_, k) error('no ' .. k, 0) end})");
    EXPECT_EQ(runString("local ok, err = pcall(function() return w.size end) return tostring(ok) .. ' ' .. err"),
              "false no get_size");
    EXPECT_EQ(runString("local ok, err = pcall(function() w.size = 1 end) return tostring(ok) .. ' ' .. err"),
              "false no set_size");
    EXPECT_TRUE(runBool("setmetatable(TestWidget_fieldmethods, nil) w.size = 2 return w.size == 2"));

    // So does a look-up of the object's own fields made by the first read through a userdata
    // pushed before the object had fields.
    const auto v = makeGlobal<TestWidget>("v");
    push_luavalue(v);
    g_lua.setGlobal("early");
    v->setLuaField("x", std::string("x of v"));
    run("setmetatable(v:getFieldsTable(), {__index = function(_, k) error('no field ' .. k, 0) end})");
    EXPECT_EQ(runString("local ok, err = pcall(function() return early.missing end) return tostring(ok) .. ' ' .. err"),
              "false no field missing");
    EXPECT_EQ(runString("return early.x"), "x of v");
    EXPECT_EQ(g_lua.getTop(), 0);
}

// The fields table is a plain table to the engine: a metatable a script gives it is not run by
// writes from native code, which have no script to raise to.
TEST_F(LuaObjectTest, NativeFieldWritesIgnoreAMetatableOnTheFieldsTable)
{
    const auto w = makeGlobal<TestWidget>("w");
    run("w.x = 1 setmetatable(w:getFieldsTable(), {__newindex = function() error('read only') end})");
    EXPECT_NO_THROW(w->setLuaField("y", std::string("native")));
    run("w.z = 'script'");
    EXPECT_EQ(runString("return w.y .. ' ' .. w.z"), "native script");
    EXPECT_EQ(g_lua.getTop(), 0);
}

// hasField keeps an answer only while nothing could have changed it: it follows a field set every
// way a script can set one, and a getter that answers by native state.
TEST_F(LuaObjectTest, AKeptLookUpAnswerFollowsEveryWayAScriptCanSetTheField)
{
    static bool hookOn = false;
    g_lua.bindClassMemberFunction<TestWidget>(
        "isHookOn", +[](TestWidget&) { return hookOn; });
    run("hook = function() end");
    struct Way
    {
        const char* set;
        const char* unset;
    };
    const Way ways[] = {
        {"edit.onHook = hook", "edit.onHook = nil"},
        {"edit:getFieldsTable().onHook = hook", "edit:getFieldsTable().onHook = nil"},
        {"TestTextEdit.onHook = hook", "TestTextEdit.onHook = nil"},
        {"rawset(TestTextEdit, 'onHook', hook)", "rawset(TestTextEdit, 'onHook', nil)"},
        {"rawset(TestWidget, 'onHook', hook)", "rawset(TestWidget, 'onHook', nil)"},
        {"rawset(LuaObject, 'onHook', hook)", "rawset(LuaObject, 'onHook', nil)"},
        {"setmetatable(TestTextEdit, {__index = {onHook = hook}})",
         "setmetatable(TestTextEdit, {__index = TestWidget})"},
        {"getmetatable(TestTextEdit).__index = {onHook = hook}", "getmetatable(TestTextEdit).__index = TestWidget"},
        {"TestTextEdit_mt.methods = {onHook = hook}", "TestTextEdit_mt.methods = TestTextEdit"},
        {"rawset(TestWidget_fieldmethods, 'get_onHook', function() return hook end)",
         "rawset(TestWidget_fieldmethods, 'get_onHook', nil)"},
        {"saved = TestTextEdit_mt.__index TestTextEdit_mt.__index = function(o, k) "
         "if k == 'onHook' then return hook end return saved(o, k) end",
         "TestTextEdit_mt.__index = saved"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.set);
        // A fresh object each time: its fields, read before, were not handed to a script.
        const auto edit = makeGlobal<TestTextEdit>("edit");
        run("edit.other = 1");
        LuaObject::FieldLookUpCheck check;
        EXPECT_FALSE(edit->hasField("onHook", check));
        EXPECT_FALSE(edit->hasField("onHook", check));
        run(way.set);
        EXPECT_TRUE(edit->hasField("onHook", check));
        run(way.unset);
        EXPECT_FALSE(edit->hasField("onHook", check));
    }

    // A getter's answer is asked again every time.
    const auto edit = makeGlobal<TestTextEdit>("edit");
    LuaObject::FieldLookUpCheck check;
    run("rawset(TestWidget_fieldmethods, 'get_onHook', function(self) return self:isHookOn() and hook or nil end)");
    EXPECT_FALSE(edit->hasField("onHook", check));
    hookOn = true;
    EXPECT_TRUE(edit->hasField("onHook", check));
    hookOn = false;
    EXPECT_FALSE(edit->hasField("onHook", check));
    EXPECT_EQ(g_lua.getTop(), 0);
}

} // namespace

namespace testobjects {

// Gives itself a field before any handle owns it.
class TestPreset : public TestWidget
{
public:
    TestPreset() { setLuaField("preset", std::string("from constructor")); }
};
class TestLateEdit : public TestWidget
{
};

} // namespace testobjects

namespace {

TEST_F(LuaObjectTest, FieldsAndFieldMethodsReachEveryReadWhenTheyComeLate)
{
    using testobjects::TestLateEdit;
    using testobjects::TestPreset;
    g_lua.registerClass<TestPreset, TestWidget>();
    makeGlobal<TestWidget>("w");
    makeGlobal<TestTextEdit>("edit");
    EXPECT_EQ(runString("return w:getId() .. ' ' .. edit:getId()"), "w edit");

    // A field method on the base after objects of it and of a derived class were read.
    run("function TestWidget_fieldmethods.get_label(self) return 'label of ' .. self:getId() end");
    EXPECT_EQ(runString("return w.label .. ', ' .. edit.label"), "label of w, label of edit");

    // A class registered after its base got field methods.
    g_lua.registerClass<TestLateEdit, TestWidget>();
    makeGlobal<TestLateEdit>("late");
    EXPECT_EQ(runString("return late.label"), "label of late");

    // A field set in the constructor, before the object was first pushed.
    push_luavalue(std::make_shared<TestPreset>());
    g_lua.setGlobal("preset");
    EXPECT_EQ(runString("return preset.preset"), "from constructor");
    EXPECT_EQ(g_lua.getTop(), 0);
}

} // namespace

namespace {

// What a raise of "onHook" on object gives: the hook's result, or the core's result when nothing
// was called (-1 for a nil field, 0 for a read that raised).
std::string raiseHook(LuaObject& object)
{
    const int results = object.luaCallLuaField("onHook");
    if (results < 1) return std::to_string(results);
    std::string result = g_lua.toString(-1);
    g_lua.pop(results);
    return result;
}

// A raise reads the field as a script's read would, through the tables as they are at each raise:
// every way a script can give an object or its classes the field, after raises that found nothing.
TEST_F(LuaObjectTest, RaisesFindWhatAScriptsReadFindsAsTheClassesChange)
{
    run("hook = function(self) return 'hooked ' .. tostring(self == edit) end "
        "giveHook = function() return hook end");
    struct Way
    {
        const char* set;
        const char* unset;
        bool needsFields;
    };
    const Way ways[] = {
        {"edit.onHook = hook", "edit.onHook = nil", false},
        {"edit:getFieldsTable().onHook = hook", "edit:getFieldsTable().onHook = nil", true},
        {"setmetatable(edit:getFieldsTable(), {__index = {onHook = hook}})",
         "setmetatable(edit:getFieldsTable(), nil)", true},
        {"setmetatable(edit:getFieldsTable(), {__index = function(_, k) return k == 'onHook' and hook or nil end})",
         "setmetatable(edit:getFieldsTable(), nil)", true},
        {"TestTextEdit.onHook = hook", "TestTextEdit.onHook = nil", false},
        {"rawset(TestWidget, 'onHook', hook)", "rawset(TestWidget, 'onHook', nil)", false},
        {"rawset(LuaObject, 'onHook', hook)", "rawset(LuaObject, 'onHook', nil)", false},
        {"setmetatable(TestTextEdit, {__index = {onHook = hook}})",
         "setmetatable(TestTextEdit, {__index = TestWidget})", false},
        {"getmetatable(TestWidget).__index = setmetatable({onHook = hook}, {__index = LuaObject})",
         "getmetatable(TestWidget).__index = LuaObject", false},
        {"setmetatable(TestWidget, {__index = function(_, k) if k == 'onHook' then return hook end "
         "return LuaObject[k] end})",
         "setmetatable(TestWidget, {__index = LuaObject})", false},
        {"TestTextEdit_mt.methods = {onHook = hook}", "TestTextEdit_mt.methods = TestTextEdit", false},
        {"rawset(TestWidget_fieldmethods, 'get_onHook', giveHook)",
         "rawset(TestWidget_fieldmethods, 'get_onHook', nil)", false},
        {"setmetatable(TestTextEdit_fieldmethods, {__index = {get_onHook = giveHook}})",
         "setmetatable(TestTextEdit_fieldmethods, {__index = TestWidget_fieldmethods})", false},
        {"TestTextEdit_mt.fieldmethods = {get_onHook = giveHook}",
         "TestTextEdit_mt.fieldmethods = TestTextEdit_fieldmethods", false},
        {"saved = TestTextEdit_mt.__index TestTextEdit_mt.__index = function(o, k) "
         "if k == 'onHook' then return hook end return saved(o, k) end",
         "TestTextEdit_mt.__index = saved", false},
        {"saved = TestTextEdit_mt.__index TestTextEdit_mt.__index = {onHook = hook}",
         "TestTextEdit_mt.__index = saved", false},
    };
    for (const Way& way : ways) {
        for (const bool withFields : {false, true}) {
            if (way.needsFields && !withFields) continue;
            SCOPED_TRACE(std::string(way.set) + (withFields ? ", object with fields" : ""));
            const auto edit = makeGlobal<TestTextEdit>("edit");
            if (withFields) run("edit.other = 1");
            EXPECT_EQ(raiseHook(*edit), "-1");
            run(way.set);
            EXPECT_TRUE(runBool("return edit.onHook == hook"));
            EXPECT_EQ(raiseHook(*edit), "hooked true");
            EXPECT_EQ(raiseHook(*edit), "hooked true");
            run(way.unset);
            EXPECT_TRUE(runBool("return edit.onHook == nil"));
            EXPECT_EQ(raiseHook(*edit), "-1");
        }
    }

    // Written natively, before and after the object has fields.
    const auto edit = makeGlobal<TestTextEdit>("edit");
    EXPECT_EQ(raiseHook(*edit), "-1");
    run("return hook");
    edit->luaSetField("onHook");
    EXPECT_EQ(raiseHook(*edit), "hooked true");
    edit->clearLuaField("onHook");
    EXPECT_EQ(raiseHook(*edit), "-1");

    // A chain of bases longer than a read follows raises for the raise as for the script.
    run("local t = {} for i = 1, 120 do t = setmetatable({}, {__index = t}) end "
        "setmetatable(TestTextEdit, {__index = t})");
    const int errors = loggedCount("loop in gettable");
    EXPECT_EQ(raiseHook(*edit), "0");
    EXPECT_EQ(loggedCount("loop in gettable"), errors + 1);
    run("setmetatable(TestTextEdit, {__index = TestWidget})");
    EXPECT_EQ(raiseHook(*edit), "-1");
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaObjectTest, RaisesOnANewClassAndOnAnObjectInADeadOnesMemoryFindTheirOwnFields)
{
    using testobjects::TestLateEdit;
    run("hook = function(self) return 'hooked ' .. tostring(self == edit) end");
    const auto early = makeGlobal<TestTextEdit>("edit");
    EXPECT_EQ(raiseHook(*early), "-1");
    // A base given the field after raises on its classes, then a class of it registered.
    run("TestWidget.onHook = hook");
    g_lua.registerClass<TestLateEdit, TestWidget>();
    EXPECT_EQ(raiseHook(*makeGlobal<TestLateEdit>("edit")), "hooked true");
    EXPECT_EQ(raiseHook(*early), "hooked false");
    run("TestWidget.onHook = nil");

    alignas(TestWidget) std::byte storage[sizeof(TestWidget)];
    const auto inStorage = [&storage]() {
        return std::shared_ptr<TestWidget>(new (storage) TestWidget(), [](TestWidget* dying) { dying->~TestWidget(); });
    };
    auto first = inStorage();
    push_luavalue(first);
    g_lua.setGlobal("edit");
    run("edit.onHook = hook");
    EXPECT_EQ(raiseHook(*first), "hooked true");
    run("edit = nil");
    g_lua.collectGarbage();
    first.reset();
    const auto second = inStorage();
    EXPECT_EQ(raiseHook(*second), "-1");
    EXPECT_FALSE(second->hasFieldsTable());
    EXPECT_EQ(g_lua.getTop(), 0);
}

} // namespace
