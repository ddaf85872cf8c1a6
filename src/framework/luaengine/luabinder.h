#pragma once

// Templates that turn typed native callables into functions Lua calls. Heavy on
// instantiations: include it only from registration code, one translation unit
// per subsystem, never from widely included headers.
//
// The bind* members of LuaInterface push one static lua_CFunction per bound
// signature as a C closure whose upvalue holds the callable (a member
// pointer, a function or object_member taking the object first, a singleton's
// member and instance, a lambda). A call reads its arguments where they are on the stack
// with the conversion rules of luacastrules.h and luavaluecasts.h, converts a
// member's object to the class that declares the member, and pins it for the
// call (LuaCallPin). Errors are raised to Lua after every native frame
// with something to destroy has returned.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "framework/luaengine/luabindercasts.h"
#include "framework/luaengine/luacastrules.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

namespace luabinder {

// Logs "Lua warning: member function call skipped because the passed object is nil".
void warnNilObject();

// Throws the cast error for the value at index; kept out of line so that the
// reads stay small enough to inline.
[[noreturn]] void throwBadArgument(int index, const std::string& nativeType);

// What the argument tuple holds for a declared argument type. A string view
// is kept as its own copy: the bound function may run Lua (and the collector)
// before it is done with the view, and nothing else holds the Lua string.
template <typename T> struct arg_storage
{
    using type = T;
};
template <> struct arg_storage<std::string_view>
{
    using type = std::string;
};
template <typename T> using arg_storage_t = typename arg_storage<std::remove_cvref_t<T>>::type;

// Signatures of the callables that can be bound.
template <typename S> struct signature;
template <typename R, typename... Args> struct signature<R(Args...)>
{
    using result = R;
    using raw_arguments = std::tuple<Args...>;
};

template <typename M> struct member_traits;
#define LUMORA_MEMBER_TRAITS(QUALIFIERS, CONST_CLASS)                                                                  \
    template <typename R, typename C, typename... Args>                                                                \
    struct member_traits<R (C::*)(Args...) QUALIFIERS> : signature<R(Args...)>                                         \
    {                                                                                                                  \
        using object = CONST_CLASS;                                                                                    \
    };
LUMORA_MEMBER_TRAITS(, C)
LUMORA_MEMBER_TRAITS(const, const C)
LUMORA_MEMBER_TRAITS(noexcept, C)
LUMORA_MEMBER_TRAITS(const noexcept, const C)
#undef LUMORA_MEMBER_TRAITS

template <typename F> struct callable_traits : callable_traits<decltype(&F::operator())>
{
};
template <typename R, typename... Args> struct callable_traits<R (*)(Args...)> : signature<R(Args...)>
{
};
template <typename R, typename... Args> struct callable_traits<R (*)(Args...) noexcept> : signature<R(Args...)>
{
};
template <typename R, typename... Args> struct callable_traits<std::function<R(Args...)>> : signature<R(Args...)>
{
};
template <typename M>
requires std::is_member_function_pointer_v<M>
struct callable_traits<M> : member_traits<M>
{
};

// A free function that takes one of our objects first, by reference: bound as a member of
// that object's class.
template <typename F> struct object_function_traits
{
    static constexpr bool value = false;
};
template <typename R, typename X, typename... Args>
struct object_function_traits<R (*)(X&, Args...)> : signature<R(Args...)>
{
    static constexpr bool value = std::is_base_of_v<LuaObject, std::remove_const_t<X>>;
    using object = X;
};

// A member written as a callable on the object, f(C&, A...) -> R, for members whose script
// types differ from the native ones: bound like a member, under the nil-object rule.
template <class C, typename R, typename... A> struct object_member
{
    std::function<R(C&, const std::remove_cvref_t<A>&...)> function;
};
template <typename F> struct is_object_member : std::false_type
{
};
template <class C, typename R, typename... A> struct is_object_member<object_member<C, R, A...>> : std::true_type
{
};

// Whether bindClassMemberFunction binds M as a member: the object first, converted by the object rule.
template <typename M>
constexpr bool binds_as_member_v =
    std::is_member_function_pointer_v<M> || object_function_traits<M>::value || is_object_member<M>::value;

// What a member binding takes: the member's signature and the class its object converts to,
// the class that declares the member when that is one of our objects' classes (an inherited
// member takes any object of its own class), else the class it is bound on.
template <class C, typename M> struct member_binding_traits : member_traits<M>
{
    using declared = std::remove_const_t<typename member_traits<M>::object>;
    using object = std::conditional_t<std::is_base_of_v<LuaObject, declared>, declared, C>;
    // int (C::*)(LuaInterface*): the member reads its own arguments.
    static constexpr bool reads_own_arguments =
        std::is_same_v<typename member_traits<M>::raw_arguments, std::tuple<LuaInterface*>> &&
        std::is_same_v<typename member_traits<M>::result, int>;
    template <typename... A> static decltype(auto) invoke(M member, object* self, A&&... args)
    {
        // A pointer to a virtual member calls the override of the object's dynamic class.
        return (self->*member)(std::forward<A>(args)...);
    }
};
template <class C, typename F>
requires object_function_traits<F>::value
struct member_binding_traits<C, F> : object_function_traits<F>
{
    using object = std::remove_const_t<typename object_function_traits<F>::object>;
    static constexpr bool reads_own_arguments = false;
    template <typename... A> static decltype(auto) invoke(F function, object* self, A&&... args)
    {
        return function(*self, std::forward<A>(args)...);
    }
};
template <class C, class O, typename R, typename... A> struct member_binding_traits<C, object_member<O, R, A...>>
{
    using object = O;
    using result = R;
    using raw_arguments = std::tuple<A...>;
    static constexpr bool reads_own_arguments = false;
    template <typename... V> static R invoke(const object_member<O, R, A...>& member, object* self, V&&... args)
    {
        return member.function(*self, std::forward<V>(args)...);
    }
};

// The result of a member skipped for a nil object. Besides the size, every kind's
// value-initialised state is its default: 0, false and "", empty handles and lists,
// white for Color, the invalid rectangle and position (a position scripts get as
// nil), direction 0 (North, not the invalid 8), and the client's records as their
// types declare them (a light of colour 215, zero outfits and market data).
template <typename T> T default_result()
{
    if constexpr (std::is_same_v<T, Size>)
        return Size(-1, -1);
    else
        return T{};
}

// The default a member returning a reference to T answers: one object per type,
// built on first use (thread-safely) and never written again.
template <typename T> T& shared_default()
{
    static T value = default_result<T>();
    return value;
}

// The nil-object rule: a member called without an object of its class (nil, an object of
// another class) is skipped with the warning and answers its result type's default.
template <typename R> R skip_nil_object()
{
    warnNilObject();
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_reference_v<R>) {
        return shared_default<std::remove_cvref_t<R>>();
    } else {
        return default_result<std::remove_cv_t<R>>();
    }
}

template <typename V> struct is_object_handle : std::false_type
{
};
template <typename T> struct is_object_handle<std::shared_ptr<T>> : std::is_base_of<LuaObject, T>
{
};

// Reads the argument for a parameter of type P; a refused value throws the
// cast error naming the parameter's type. Scalars and objects are read with
// their rules inlined; every other kind through its luavalue_cast.
template <typename P> [[gnu::always_inline]] inline void read_argument(lua_State* L, int index, arg_storage_t<P>& out)
{
    using V = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<V, std::string_view>) {
        std::string_view view;
        luavalue_cast(index, view);
        out.assign(view);
    } else if constexpr (std::is_same_v<V, std::string>) {
        // A string is copied once, straight into the argument; numbers keep their own road,
        // which reads them without turning the slot into a string.
        if (lua_type(L, index) == LUA_TSTRING) {
            std::size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            out.assign(text, length);
        } else {
            luavalue_cast(index, out);
        }
    } else if constexpr (std::is_same_v<V, bool>) {
        out = lua_toboolean(L, index) != 0;
    } else if constexpr (luaengine::follows_number_rule_v<V>) {
        if (!luaengine::readNumberRule(L, index, out)) [[unlikely]]
            throwBadArgument(index, demangle_type<V>());
    } else if constexpr (is_object_handle<V>::value) {
        typename V::element_type* object = nullptr;
        if (!luaengine::readObjectRule(L, index, object)) [[unlikely]]
            throwBadArgument(index, demangle_type<V>());
        if (object)
            out = V(luaengine::readObjectBlock(L, index)->object, object);
        else
            out.reset();
    } else if (!luavalue_cast(index, out)) [[unlikely]] {
        throwBadArgument(index, demangle_type<V>());
    }
}

// A converted value handed to its parameter: references see the stored value,
// by-value parameters take it over.
template <typename P> decltype(auto) forward_argument(arg_storage_t<P>& value)
{
    if constexpr (std::is_lvalue_reference_v<P>)
        return (value);
    else
        return std::move(value);
}

// Scalars and texts read a missing argument (a slot past the top) as nil;
// other conversions need the slot.
template <typename P, typename V = std::remove_cvref_t<P>>
constexpr bool reads_past_top_v = std::is_same_v<V, bool> || luaengine::follows_number_rule_v<V> ||
                                  std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view> ||
                                  is_object_handle<V>::value;

template <typename Params> struct padding;
template <typename... P> struct padding<std::tuple<P...>>
{
    static constexpr bool needed = !(reads_past_top_v<P> && ...);
};

// Missing arguments become nil slots where their conversion needs one, so
// that nothing pushed later is read as one of them; surplus values stay unread.
template <typename Params> void pad_arguments(lua_State* L, int first)
{
    constexpr int count = static_cast<int>(std::tuple_size_v<Params>);
    if constexpr (padding<Params>::needed) {
        if (lua_gettop(L) < first + count - 1) lua_settop(L, first + count - 1);
    }
}

template <typename V> struct is_object_list : std::false_type
{
};
template <typename T> struct is_object_list<std::vector<T>> : is_object_handle<T>
{
};

// A result the call gave away. A list of objects moves each handle into its userdata, sparing
// every object a count taken for the userdata and one dropped with the list.
template <typename R> int push_result(R&& result)
{
    if constexpr (is_object_list<R>::value) {
        g_lua.createTable(static_cast<int>(result.size()), 0);
        int i = 0;
        for (auto& object : result) {
            if (object)
                g_lua.pushObject(std::move(object));
            else
                g_lua.pushNil();
            g_lua.rawSeti(-2, ++i);
        }
        return 1;
    } else {
        return push_luavalue(result);
    }
}

// The call body: the parameters of Params read from the slots that start at
// first, the callable called, the result pushed. The last argument is read
// first, so a call with several bad arguments names the last of them.
template <typename R, typename Params, typename Call, std::size_t... I>
int call_in_place(lua_State* L, int first, const Call& call, std::index_sequence<I...>)
{
    constexpr int N = static_cast<int>(sizeof...(I));
    std::tuple<arg_storage_t<std::tuple_element_t<I, Params>>...> args;
    (void)args; // unused without arguments
    (void)L;
    (read_argument<std::tuple_element_t<sizeof...(I) - 1 - I, Params>>(L, first + N - 1 - static_cast<int>(I),
                                                                       std::get<sizeof...(I) - 1 - I>(args)),
     ...);
    if constexpr (std::is_void_v<R>) {
        call(forward_argument<std::tuple_element_t<I, Params>>(std::get<I>(args))...);
        return 0;
    } else {
        // A tuple result pushes one value per element.
        decltype(auto) result = call(forward_argument<std::tuple_element_t<I, Params>>(std::get<I>(args))...);
        if constexpr (std::is_reference_v<decltype(result)>)
            return push_luavalue(result);
        else
            return push_result(std::move(result));
    }
}

template <typename R, typename Params, typename Call> int call_in_place(lua_State* L, int first, const Call& call)
{
    pad_arguments<Params>(L, first);
    return call_in_place<R, Params>(L, first, call, std::make_index_sequence<std::tuple_size_v<Params>>());
}

// The entry Lua calls. Nothing with a destructor lives in its frame: lua_error
// leaves it by a long jump.
template <int (*Run)(lua_State*)> int entry(lua_State* L)
{
    const int results = Run(L);
    if (results < 0) return lua_error(L);
    return results;
}

// The object in slot 1 as an O: null for nil, no value and an object of another class; the
// cast error for any other value.
template <class O> [[gnu::always_inline]] inline O* object_argument(lua_State* L)
{
    O* object = nullptr;
    if (!luaengine::readObjectRule(L, 1, object)) [[unlikely]]
        throwBadArgument(1, demangle_type<std::shared_ptr<O>>());
    return object;
}

template <typename T> const T& upvalue_block(lua_State* L, int upvalue)
{
    return *static_cast<const T*>(lua_touserdata(L, lua_upvalueindex(upvalue)));
}

// A member bound on class C. Upvalue: the member pointer (or the function).
template <class C, typename M> struct member_binding
{
    using traits = member_binding_traits<C, M>;
    using O = typename traits::object;
    using R = typename traits::result;
    using Params = typename traits::raw_arguments;

    static int run(lua_State* L) noexcept
    {
        return g_lua.runNative(L, [L](LuaInterface* lua) -> int {
            const M& member = upvalue_block<M>(L, 1);
            // Keeps the object for the whole call, the push of a result that refers into it
            // included: a Lua error built while the member runs clears the slot that held it.
            LuaCallPin pin;
            if constexpr (traits::reads_own_arguments) {
                // The object at index 1 is removed, the rest stays for the member.
                O* const object = lua_gettop(L) > 0 ? object_argument<O>(L) : nullptr;
                if (!object) {
                    if (lua_gettop(L) > 0) lua_remove(L, 1);
                    return skip_nil_object<int>();
                }
                pin.hold(*object);
                lua_remove(L, 1);
                return (object->*member)(lua);
            } else {
                // The arguments are read before the object, so that their errors
                // come first whatever the object is.
                return call_in_place<R, Params>(L, 2, [L, &member, &pin](auto&&... args) -> R {
                    O* const object = object_argument<O>(L);
                    if (!object) return skip_nil_object<R>();
                    pin.hold(*object);
                    return traits::invoke(member, object, std::forward<decltype(args)>(args)...);
                });
            }
        });
    }
};

// A member of one instance, which is not a Lua argument. Upvalue: the pair.
template <typename M, class C> struct singleton_binding
{
    using traits = member_traits<M>;
    using R = typename traits::result;
    using Params = typename traits::raw_arguments;
    struct Bound
    {
        M member;
        C* instance;
    };

    static int run(lua_State* L) noexcept
    {
        return g_lua.runNative(L, [L](LuaInterface*) -> int {
            const Bound& bound = upvalue_block<Bound>(L, 1);
            return call_in_place<R, Params>(L, 1, [&bound](auto&&... args) -> R {
                return (bound.instance->*bound.member)(std::forward<decltype(args)>(args)...);
            });
        });
    }
};

// A free function, lambda or std::function. Upvalue: a userdata holding it.
template <typename F> struct callable_binding
{
    using traits = callable_traits<F>;
    using R = typename traits::result;
    using Params = typename traits::raw_arguments;

    static int run(lua_State* L) noexcept
    {
        return g_lua.runNative(
            L, [L](LuaInterface*) -> int { return call_in_place<R, Params>(L, 1, upvalue_block<F>(L, 1)); });
    }
};

template <typename T> int collect_block(lua_State* L)
{
    static_cast<T*>(lua_touserdata(L, 1))->~T();
    return 0;
}

// Pushes a userdata holding a copy of value, destroyed with it when T needs that.
template <typename T> void push_block(lua_State* L, const T& value)
{
    static_assert(alignof(T) <= alignof(double), "Lua userdata blocks are aligned for doubles only");
    new (lua_newuserdata(L, sizeof(T))) T(value);
    if constexpr (!std::is_trivially_destructible_v<T>) {
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, &collect_block<T>);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
    }
}

template <typename F>
constexpr bool is_lua_cpp_function_v =
    std::is_convertible_v<F, int (*)(LuaInterface*)> || std::is_same_v<std::remove_cvref_t<F>, LuaCppFunction>;

template <class C, typename M> void push_member_function(M member)
{
    push_block(g_lua.L, member);
    lua_pushcclosure(g_lua.L, &entry<&member_binding<C, M>::run>, 1);
}

// Pushes any callable as a function Lua can call. A callable that already is
// a LuaCppFunction is taken as it is; a member pointer is bound as a member of
// its own class, with the object as the first argument.
template <typename F> void push_function(const F& f)
{
    lua_State* const L = g_lua.L;
    if constexpr (is_lua_cpp_function_v<F>) {
        g_lua.pushCppFunction(LuaCppFunction(f));
    } else if constexpr (std::is_member_function_pointer_v<F>) {
        push_member_function<std::remove_const_t<typename member_traits<F>::object>>(f);
    } else {
        using Callable = std::decay_t<F>;
        push_block(L, Callable(f));
        lua_pushcclosure(L, &entry<&callable_binding<Callable>::run>, 1);
    }
}

template <typename M, class C> void push_singleton_function(M member, C* instance)
{
    push_block(g_lua.L, typename singleton_binding<M, C>::Bound{member, instance});
    lua_pushcclosure(g_lua.L, &entry<&singleton_binding<M, C>::run>, 1);
}

} // namespace luabinder

template <typename F> void LuaInterface::bindGlobalFunction(std::string_view functionName, const F& function)
{
    luabinder::push_function(function);
    setGlobal(functionName);
}

template <typename M, class C>
void LuaInterface::bindSingletonFunction(std::string_view global, std::string_view functionName, M member, C* instance)
{
    getGlobal(global);
    luabinder::push_singleton_function(member, instance);
    setField(-2, functionName);
    pop();
}

template <typename F>
void LuaInterface::bindSingletonFunction(std::string_view global, std::string_view functionName, const F& function)
{
    getGlobal(global);
    luabinder::push_function(function);
    setField(-2, functionName);
    pop();
}

template <class C, typename M> void LuaInterface::bindClassMemberFunction(std::string_view functionName, M member)
{
    if constexpr (luabinder::binds_as_member_v<M>)
        luabinder::push_member_function<C>(member);
    else
        luabinder::push_function(member);
    setClassField(demangle_class<C>(), functionName);
}

template <class C, typename F>
void LuaInterface::bindClassStaticFunction(std::string_view functionName, const F& function)
{
    luabinder::push_function(function);
    setClassField(demangle_class<C>(), functionName);
}

template <typename F>
void LuaInterface::bindClassStaticFunction(std::string_view className, std::string_view functionName, const F& function)
{
    luabinder::push_function(function);
    setClassField(className, functionName);
}

namespace luabinder {

// Binds members of one singleton under its global table, one call per name:
// `const auto bind = luabinder::singleton_binder("g_map", &g_map); bind("getTile", &Map::getTile);`
template <class C> auto singleton_binder(std::string_view global, C* instance)
{
    return [global, instance](std::string_view functionName, auto member) {
        g_lua.bindSingletonFunction(global, functionName, member, instance);
    };
}

} // namespace luabinder
