#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/luaengine/declarations.h"
#include "framework/luaengine/demangle.h"
#include "framework/stdext/thread.h"

struct lua_State;

// The block of an object userdata: the handle that owns the object, then a
// tag that tells our blocks from any other userdata of the same size.
struct LuaObjectBlock
{
    LuaObjectPtr object;
    const void* tag{&tagValue};

    static constexpr char tagValue{0};
};

// The one road between native code and the process's Lua state. Lua is entered
// only from the thread in g_luaThreadId while it is set (-1: any thread).
class LuaInterface
{
public:
    // The current state: the main state, or the coroutine whose call into a
    // native function is running. Null before init and after terminate.
    lua_State* L{nullptr};

    void init();
    void terminate();
    // Counts the states init made: handles taken from one state (registry
    // references) are released only while that same state is open.
    uint32_t getStateId() const { return m_stateId; }
    bool isStateOpen(uint32_t stateId) const { return L && stateId == m_stateId; }
    // For a reference whose holder dies on another thread (its last owner let go there): the Lua
    // thread releases it on its next ref() or collection. fieldsOf: the object whose fields table
    // it is, for reads to forget.
    void unrefLater(int ref, uint32_t stateId, const void* fieldsOf = nullptr);

    // Classes and singletons.
    void registerSingletonClass(std::string_view className);
    void registerClass(std::string_view className, std::string_view baseClass = "LuaObject");
    void registerClassStaticFunction(std::string_view className, std::string_view functionName,
                                     const LuaCppFunction& function);
    void registerClassMemberFunction(std::string_view className, std::string_view functionName,
                                     const LuaCppFunction& function);

    // The class names come from demangle_class, the same text getClassName gives.
    template <class C, class B = LuaObject> void registerClass()
    {
        registerClass(demangle_class<C>(), demangle_class<B>());
    }
    template <class C> void registerClassStaticFunction(std::string_view functionName, const LuaCppFunction& function)
    {
        registerClassStaticFunction(demangle_class<C>(), functionName, function);
    }
    template <class C> void registerClassMemberFunction(std::string_view functionName, const LuaCppFunction& function)
    {
        registerClassMemberFunction(demangle_class<C>(), functionName, function);
    }

    // Binding of typed native callables; defined in luabinder.h, which only
    // registration code includes.
    template <typename F> void bindGlobalFunction(std::string_view functionName, const F& function);
    template <typename M, class C>
    void bindSingletonFunction(std::string_view global, std::string_view functionName, M member, C* instance);
    template <typename F>
    void bindSingletonFunction(std::string_view global, std::string_view functionName, const F& function);
    // A member function pointer of C (or of a base of C; the object converts to the class that
    // declares the member), a member that reads its own arguments (int (C::*)(LuaInterface*)), a
    // function taking the object first by reference (R (*)(C&, ...)), all under the nil-object
    // rule; or any other callable, whose first parameter is the object's handle.
    template <class C, typename M> void bindClassMemberFunction(std::string_view functionName, M member);
    template <class C, typename F> void bindClassStaticFunction(std::string_view functionName, const F& function);
    template <typename F>
    void bindClassStaticFunction(std::string_view className, std::string_view functionName, const F& function);

    // Scripts. A relative file name is relative to the running Lua function's directory.
    void loadScript(const std::string& fileName);
    bool safeRunScript(const std::string& fileName);
    void loadFunction(std::string_view buffer, std::string_view source = "lua function buffer");
    void evaluateExpression(std::string_view expression, std::string_view source = "lua expression");
    // The same with the table at `environment` as the expression's globals.
    void evaluateExpression(std::string_view expression, std::string_view source, int environment);
    void loadFiles(const std::string& directory, bool recursive = false, std::string_view contains = "");
    // Compiles a chunk and leaves it on the stack; throws LuaException on a compile error.
    void loadBuffer(std::string_view buffer, std::string_view source);

    // Calls. The function sits below its numArgs arguments.
    int safeCall(int numArgs = 0, int numRets = -1);
    int signalCall(int numArgs = 0, int numRets = -1);

    // Raises global.field(args...). R is void, bool or LuaObjectPtr (the first result).
    template <typename R = void, typename... T>
    R callGlobalField(std::string_view global, std::string_view field, const T&... args);
    template <typename... T> int luaCallGlobalField(std::string_view global, std::string_view field, const T&... args);

    template <typename... T> int pushArguments(const T&... args);

    // Look-ups that can run script code (an __index of _G or of a class)
    // made under a protected call: false, with the error logged and the stack
    // as it was, when they raise. pushGlobalField pushes global.field, nil
    // when the global is not a table; pushField pushes the field of the value
    // on top, which stays.
    bool pushGlobalField(std::string_view global, std::string_view field);
    bool pushField(std::string_view field);

    // Environment, references and sources.
    int weakRef();
    void getWeakRef(int weakRef);
    void setGlobalEnvironment(int env);
    void resetGlobalEnvironment() { setGlobalEnvironment(m_globalEnv); }
    int getGlobalEnvironment() const { return m_globalEnv; }
    void collectGarbage();
    bool isInCppCallback() const { return m_cppCallbackDepth != 0; }
    int getCppCallbackDepth() const { return m_cppCallbackDepth; }
    // True when the calling thread may enter Lua. Inline: every raised event asks it.
    // Moves whenever a kept look-up answer may have gone stale: a caller that keeps one of its own
    // (the game protocol's hook scan) compares it.
    uint64_t changeCount() const { return m_changeCount; }
    static bool isOnLuaThread()
    {
        const int16_t luaThread = g_luaThreadId.load();
        return luaThread == -1 || luaThread == stdext::getThreadId();
    }
    std::string getCurrentSourcePath();
    std::string functionSourcePath();
    std::string getSource(int level = 2);
    // debug.traceback(message, level) as a string; the message itself when that fails.
    std::string traceback(std::string_view message = "", int level = 1);

    // Objects and native functions.
    // Takes the handle by value: a handle of a derived class converts once and moves into the block.
    void pushObject(LuaObjectPtr object);
    void pushCppFunction(const LuaCppFunction& function);

    // Bookkeeping of a native function entered from Lua on state: the binder's
    // entry points call these around their work.
    lua_State* beginNativeCall(lua_State* state)
    {
        lua_State* const previous = L;
        L = state;
        ++m_cppCallbackDepth;
        // Lua code ran before this call (luaobjectindex.cpp).
        ++m_changeCount;
        return previous;
    }
    void endNativeCall(lua_State* previous)
    {
        --m_cppCallbackDepth;
        L = previous;
    }
    // From inside a catch block: leaves the error text scripts see for the
    // exception being handled as the only value on the stack of state.
    void pushCurrentNativeError(lua_State* state) noexcept;
    // From inside a catch block: pops the stack down to base, but for a Lua error (which unwinds
    // native frames as a foreign exception) keeps its value on top, for the error to go on with.
    void unwindTo(int base) noexcept;
    // The object an object userdata at index holds; null for nil, for an empty
    // userdata and for any value that is not one of our object userdata.
    LuaObject* toObject(int index = -1);
    bool isObject(int index = -1);
    LuaObjectPtr toObjectPtr(int index = -1);

    // Conversions; the templates below are defined in luavaluecasts.h.
    template <typename T> T castValue(int index = -1);
    template <typename T> T popValue();

    // Stack operations, thin wrappers over the Lua C API on L.
    int getTop();
    void clearStack();
    void pop(int n = 1);
    void insert(int index);
    void remove(int index);
    bool next(int index = -2);

    void pushNil();
    void pushBoolean(bool v);
    void pushInteger(int64_t v);
    void pushNumber(double v);
    void pushString(std::string_view v);
    void pushValue(int index);
    void pushThread();
    void pushLightUserdata(void* pointer);

    void createTable(int narr, int nrec);
    void newTable() { createTable(0, 0); }
    void getField(int index, std::string_view key);
    void setField(int index, std::string_view key);
    void getGlobal(std::string_view key);
    void setGlobal(std::string_view key);
    void rawGet(int index);
    void rawSet(int index);
    void rawGeti(int index, int n);
    void rawSeti(int index, int n);
    bool getMetatable(int index);
    void setMetatable(int index);
    void getRef(int ref);
    int ref();
    void unref(int ref);

    bool isNil(int index = -1);
    bool isBoolean(int index = -1);
    bool isNumber(int index = -1);
    bool isString(int index = -1);
    bool isTable(int index = -1);
    bool isFunction(int index = -1);
    bool isCFunction(int index = -1);
    bool isUserdata(int index = -1);
    bool isLightUserdata(int index = -1);

    bool toBoolean(int index = -1);
    int64_t toInteger(int index = -1);
    double toNumber(int index = -1);
    // The value's text: strings as they are (zero bytes kept), numbers in Lua's
    // form, the empty string for anything else. The stack value is not changed.
    std::string toString(int index = -1);
    // Like toString, but for a string the view points into the Lua string,
    // which must stay referenced while the view is used.
    std::string_view toStringView(int index = -1);
    void* toUserdata(int index = -1);
    void* newUserdata(std::size_t size);

    bool popBoolean();
    int64_t popInteger();
    double popNumber();
    std::string popString();

    std::string typeName(int index = -1);
    // Turns a relative stack index into an absolute one.
    int absIndex(int index);

private:
    static int luaCallCppFunction(lua_State* L);
    static int luaCollectCppFunction(lua_State* L);
    static int luaErrorHandler(lua_State* L);
    static int luaGetGlobalField(lua_State* L);
    static int luaGetField(lua_State* L);
    bool lookUpProtected(int (*lookUp)(lua_State*), int numArgs);
    static int luaPackageLoader(lua_State* L);
    static int luaDofile(lua_State* L);
    static int luaDofiles(lua_State* L);
    static int luaLoadfile(lua_State* L);

    // Reads and writes of object keys, and what may be kept of their answers: luaobjectindex.cpp.
    template <int (*Event)(LuaInterface*)> static int luaEventEntry(lua_State* L);
    void compileObjectIndex();
    // Sets the __index and __newindex of the class metatable at metatable.
    void setObjectIndex(int metatable, int classTable, int fieldMethods);
    // Tells reads through the object userdata at index which object it holds; its collection
    // forgets it.
    void learnObject(int userdata, LuaObject& object);
    void forgetObject(int userdata);
    // Tells reads where the object's fields table (the registry reference, -1 for none) is;
    // dropObjectFields forgets it unless a newer object at that address has a table of its own.
    void setObjectFields(const LuaObject& object, int fieldsRef);
    void dropObjectFields(const void* object, int fieldsRef);
    // Stack: key, replaced by table[key]; false, with the error value in its place, when the
    // look-up raised.
    bool protectedGet(int table);
    // Pushes what a read of key on object (through a new userdata) finds, and true, when that is
    // found without running any script code; pushes nothing and false when it cannot be told so
    // (a getter, a script's __index function, a chain a read would raise on).
    bool pushPlainRead(LuaObject& object, std::string_view key);
    // For a call of the object's field: pushes the field's value and the object above it, 1; -1
    // with nothing pushed when the value is nil; 0 with nothing pushed when the read raised (the
    // error is logged).
    int pushFieldCall(const LuaObjectPtr& object, std::string_view field);
    static int luaObjectIndexEvent(LuaInterface* lua);
    static int luaObjectNewIndexEvent(LuaInterface* lua);
    static int luaObjectEqualEvent(lua_State* L);
    static int luaObjectCollectEvent(lua_State* L);
    static int luaObjectGetFieldsTable(LuaInterface* lua);
    // Stack: key of the walk of the table at index, replaced by the next key and its value;
    // false, with the key popped, at the end. The walk of a handler table runs under protection:
    // its handlers may change the table so that the key is no longer there to go on from.
    bool nextHandler(int table);

    // The parts of the native entry points that own C++ objects. They never
    // throw: on an error they leave the Lua error value on top of the stack and
    // report failure, so that lua_error runs in a frame with nothing to destroy.
    // Pops the value on top into the class table under functionName.
    void setClassField(std::string_view className, std::string_view functionName);
    void installFileLoaders();
    int callCppFunction(lua_State* state) noexcept;

public:
    // Runs body(this) as the native function entered from Lua on state: its result, or -1
    // with the error value alone on the stack when it threw. The caller raises that value
    // from a frame with nothing to destroy.
    template <typename Body> int runNative(lua_State* state, const Body& body) noexcept
    {
        lua_State* const previous = beginNativeCall(state);
        int results = -1;
        try {
            results = body(this);
        } catch (...) {
            pushCurrentNativeError(state);
        }
        endNativeCall(previous);
        return results;
    }
    // The collection of an object userdata while a member call runs on its object (LuaCallPin):
    // true when the handle was taken over, to be dropped when the last of those calls ends.
    static bool deferReleaseWhilePinned(LuaObjectPtr& handle) noexcept;

private:
    bool loadScriptFromStack(std::string_view errorPrefix) noexcept;
    bool runDofiles() noexcept;
    bool loadFilesUntilError(const std::string& directory, bool recursive, std::string_view contains);
    void pushCppError(lua_State* state, std::string_view prefix, std::string_view message);
    void pushCppErrorText(std::string_view prefix, std::string_view message) noexcept;
    bool isCallAllowed(std::string_view global, std::string_view field);

    void releaseLateRefs();

    uint32_t m_stateId{0};
    std::atomic<bool> m_lateRefs{false};
    // Moves whenever a kept look-up answer may have gone stale (luaobjectindex.cpp).
    uint64_t m_changeCount{0};
    int m_weakTableRef{-1};
    int m_cppCallbackDepth{0};
    int m_globalEnv{-1};
    int m_objectIndexMakerRef{-1};
    int m_indexedObjectsRef{-1};
    int m_objectFieldsRef{-1};
    std::vector<LuaObjectPtr> m_pinnedReleases;

    friend class LuaObject;
    friend class LuaCallPin;
};

extern LuaInterface g_lua;

// Times one script call for the statistics (kind 4) as "owner:field", where the owner is a
// global's name or an object's dynamic class. The record is closed when the timer ends, also
// when an exception passes; while the statistics are paused it costs one flag test.
class LuaCallTimer
{
public:
    LuaCallTimer(std::string_view global, std::string_view field) noexcept;
    LuaCallTimer(const LuaObject& object, std::string_view field) noexcept;
    ~LuaCallTimer();
    LuaCallTimer(const LuaCallTimer&) = delete;
    LuaCallTimer& operator=(const LuaCallTimer&) = delete;

private:
    int64_t m_start; // steady clock, nanoseconds; -1 while the statistics are paused
    const LuaObject* m_object{nullptr};
    std::string_view m_global;
    std::string_view m_field;
};
