#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/luaengine/declarations.h"

// Base of every native object scripts can see. Objects are always owned by
// shared handles; Lua holds them through object userdata.
class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    LuaObject() = default;
    // A copy gets the callback cache and its own reference to the same fields table.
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
    bool hasFieldsTable() const;
    // Whether a script's read of key on this object finds a value (field getters, the object's
    // own fields, then its class and the bases). The answer is kept in check and looked up again
    // only when it may have changed: after a write through this object, after a new key in any
    // class or field-method table, and always while a script or a copy holds the fields table
    // too or the class has field getters. For checks made per network record.
    struct FieldLookUpCheck
    {
        uint32_t version{0};
        // Every new state registers its classes anew, so this also tells the states apart.
        uint32_t classVersion{0};
        bool held{false};
        bool known{false};
    };
    bool hasField(std::string_view key, FieldLookUpCheck& check);

    LuaObjectPtr asLuaObject() { return shared_from_this(); }

protected:
    struct FieldNameHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    // Which "on..." fields a script has assigned (true) or were found empty (false).
    std::unordered_map<std::string, bool, FieldNameHash, std::equal_to<>> m_callbackCache;

private:
    void ensureFieldsTable();
    void releaseFieldsTable();
    // The cached metatable references die with the Lua state.
    static void clearMetatableCache();

    int m_fieldsTableRef{-1};
    uint32_t m_fieldsTableState{0}; // the Lua state the reference belongs to
    // Counts the table's making, release and every write made through this object.
    uint32_t m_fieldsVersion{0};
    // The table is held elsewhere too (a script took it, or a copy shares it), where writes
    // are not counted.
    mutable bool m_fieldsShared{false};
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
