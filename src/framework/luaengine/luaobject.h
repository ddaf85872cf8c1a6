#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/luaengine/declarations.h"
#include "framework/luaengine/luainterface.h"

// Base of every native object scripts can see. Objects are always owned by
// shared handles; Lua holds them through object userdata.
class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    LuaObject() = default;
    // A copy gets the callback cache and fields of its own: a fields table holding what the
    // source's holds, so that a script's write on either stays off the other.
    LuaObject(const LuaObject& other);
    LuaObject& operator=(const LuaObject& other);
    virtual ~LuaObject();

    // Pops the value on top of the stack into the fields table under key.
    void luaSetField(std::string_view key);
    void clearLuaField(std::string_view key);
    template <typename T> void setLuaField(std::string_view key, const T& value);

    // Pushes the metatable of this object's dynamic class (nil when none was registered).
    void luaGetMetatable();
    // Pushes the fields table, or nil while the object has none.
    void luaGetFieldsTable();

    // Raises a script callback stored in this object's field (luaobject_calls.h).
    // R is void (cached by field name), bool or std::string.
    template <typename R = void, typename... T> R callLuaField(std::string_view field, const T&... args);
    template <typename... T> int luaCallLuaField(std::string_view field, const T&... args);

    int getUseCount();
    std::string getClassName() const;
    // Whether a script has given the object fields (a write through the object or natively).
    bool hasFieldsTable() const;
    // Whether a script's read of key on this object finds a value (field getters, the object's
    // own fields, then its class and the bases), for checks made per network record. The answer
    // is kept in check while nothing that could change it happened (luaobjectindex.cpp says what).
    struct FieldLookUpCheck
    {
        uint64_t changeCount{0};
        bool held{false};
        bool known{false};
    };
    bool hasField(std::string_view key, FieldLookUpCheck& check)
    {
        if (check.known && check.changeCount == g_lua.m_changeCount) return check.held;
        return lookUpField(key, check);
    }

    LuaObjectPtr asLuaObject() { return shared_from_this(); }

protected:
    // Which "on..." fields a script has assigned (true) or were found empty (false). Bits for the
    // first 128 names the program stores, each name's bit given once for all objects:
    // a map of its own cost every new object a node per name, and a widget page's layout passes
    // read those nodes long after they were made. Read and written on the Lua thread only.
    class CallbackCache
    {
    public:
        CallbackCache() = default;
        CallbackCache(const CallbackCache& other);
        CallbackCache& operator=(const CallbackCache& other);
        CallbackCache(CallbackCache&&) noexcept = default;
        CallbackCache& operator=(CallbackCache&&) noexcept = default;
        ~CallbackCache() = default;

        // Whether the name's field was found assigned; nothing when it was never asked about.
        std::optional<bool> find(std::string_view name) const;
        void insert_or_assign(std::string_view name, bool held);

    private:
        uint64_t m_known[2]{};
        uint64_t m_held[2]{};
        // Names asked about after every bit was given.
        std::unique_ptr<std::unordered_map<std::string, bool>> m_more;
    };
    CallbackCache m_callbackCache;

private:
    bool lookUpField(std::string_view key, FieldLookUpCheck& check);
    // The fields table of the open state, made on the first write. Pushes nothing; -1 when
    // there is no state.
    int fieldsTable();
    void releaseFieldsTable();
    // Makes this object's fields hold exactly what other's hold.
    void copyFieldsOf(const LuaObject& other);
    // The cached metatable references die with the Lua state.
    static void clearMetatableCache();

    int m_fieldsTableRef{-1};
    uint32_t m_fieldsTableState{0}; // the Lua state the reference belongs to
    // Bound member calls running on this object (LuaCallPin), and whether a handle of one of its
    // collected userdata waits in g_lua for the last of them to end.
    uint16_t m_luaCallPins{0};
    bool m_releaseDeferred{false};

    friend class LuaInterface;
    friend class LuaCallPin;
};

// Keeps an object alive while a member bound to scripts runs on it, without touching its shared
// count: the call's own argument slot holds the object, and should Lua collect that userdata
// meanwhile (a Lua error built inside the member clears the calling stack), the collection hands
// the userdata's handle to g_lua, which drops it when the last call on the object has ended.
// Member calls and collections both run on the Lua thread, so the count needs no atomics.
class LuaCallPin
{
public:
    LuaCallPin() = default;
    LuaCallPin(const LuaCallPin&) = delete;
    LuaCallPin& operator=(const LuaCallPin&) = delete;
    ~LuaCallPin()
    {
        if (m_object && --m_object->m_luaCallPins == 0 && m_object->m_releaseDeferred) [[unlikely]]
            releaseDeferred(*m_object);
    }

    void hold(LuaObject& object)
    {
        m_object = &object;
        ++object.m_luaCallPins;
    }

private:
    static void releaseDeferred(LuaObject& object) noexcept;

    LuaObject* m_object{nullptr};
};
