#pragma once

// Templates that turn typed native callables into functions Lua calls. Heavy on
// instantiations: include it only from registration code, one translation unit
// per subsystem, never from widely included headers.
//
// The bind* members of LuaInterface push one static lua_CFunction per bound
// signature as a C closure whose upvalue holds the callable (a member
// pointer, a singleton's member and instance, a lambda). A call reads its
// arguments where they are on the stack, and a member called on an object of
// exactly its class uses the object in stack slot 1 as it is (the slot keeps
// it alive); any other first argument takes the handle road with its nil
// rule. Errors are raised to Lua after every native frame with something to
// destroy has returned.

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

#include <lua.hpp>

#include "framework/luaengine/luabindercasts.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

namespace luabinder {

// Logs "Lua warning: member function call skipped because the passed object is nil".
void warnNilObject();

// What the argument tuple holds for a declared argument type. A string view
// is kept as its own copy: the Lua string it would point into is no longer on
// the stack, and the bound function may run Lua (and the collector) before it
// is done with the view.
template <typename T> struct arg_storage
{
    using type = T;
};
template <> struct arg_storage<std::string_view>
{
    using type = std::string;
};
template <typename T> using arg_storage_t = typename arg_storage<std::remove_cvref_t<T>>::type;

// Casts the top value to T and pops it; a refused value throws the cast error
// naming T and stays on the stack (the exception clears it).
template <typename T> arg_storage_t<T> pop_value(LuaInterface* lua)
{
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, std::string_view>) {
        std::string_view view;
        luavalue_cast(-1, view);
        std::string text(view);
        lua->pop();
        return text;
    } else {
        V value{};
        if (!luavalue_cast(-1, value)) throw LuaBadValueCastException(lua->typeName(), demangle_type<V>());
        lua->pop();
        return value;
    }
}

template <typename Tuple> struct storage_tuple;
template <typename... Args> struct storage_tuple<std::tuple<Args...>>
{
    using type = std::tuple<arg_storage_t<Args>...>;
};

template <typename Tuple, std::size_t... I>
typename storage_tuple<Tuple>::type pop_arguments(LuaInterface* lua, std::index_sequence<I...>)
{
    constexpr std::size_t N = sizeof...(I);
    typename storage_tuple<Tuple>::type args;
    (void)lua; // unused without arguments
    // The comma fold runs left to right: the last argument (on top) first.
    ((std::get<N - 1 - I>(args) = pop_value<std::tuple_element_t<N - 1 - I, Tuple>>(lua)), ...);
    return args;
}

// Pops the declared arguments of Tuple, the last one first; afterwards the
// values they came from are off the stack.
template <typename Tuple> typename storage_tuple<Tuple>::type pop_arguments(LuaInterface* lua)
{
    return pop_arguments<Tuple>(lua, std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

// The call body: N arguments whatever the script passed (surplus dropped from
// the top, missing ones nil), converted, the callable called, the result pushed.
template <typename R, typename Tuple, typename F> int call_fun(LuaInterface* lua, const F& f)
{
    constexpr int N = static_cast<int>(std::tuple_size_v<Tuple>);
    int top = lua->getTop();
    if (top > N) lua->pop(top - N);
    for (; top < N; ++top) lua->pushNil();

    auto args = pop_arguments<Tuple>(lua);
    if constexpr (std::is_void_v<R>) {
        std::apply(f, args);
        return 0;
    } else {
        // A tuple result pushes one value per element.
        decltype(auto) result = std::apply(f, args);
        return push_luavalue(result);
    }
}

// One call body per signature: every binding with the same R, F and argument
// tuple shares this code and differs only in the callable it holds.
template <typename R, typename F, typename Tuple> LuaCppFunction bind_fun_specializer(const F& f)
{
    return [f](LuaInterface* lua) -> int { return call_fun<R, Tuple>(lua, f); };
}

// Signatures of the callables that can be bound.
template <typename S> struct signature;
template <typename R, typename... Args> struct signature<R(Args...)>
{
    using result = R;
    using arguments = std::tuple<std::remove_cvref_t<Args>...>;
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

// Hands a converted value to a parameter: by value and const reference take
// it as it is; a parameter by non-const reference receives the value itself.
template <typename P, typename V> decltype(auto) pass(const V& value)
{
    if constexpr (std::is_rvalue_reference_v<P>)
        return std::move(const_cast<V&>(value));
    else if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>)
        return const_cast<V&>(value);
    else
        return (value);
}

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

template <typename R> R skipped_result()
{
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_reference_v<R>) {
        return shared_default<std::remove_cvref_t<R>>();
    } else {
        return default_result<std::remove_cv_t<R>>();
    }
}

template <typename R, typename C, typename F, typename... Params> auto make_member_caller(F f, std::tuple<Params...>*)
{
    return std::function<R(const std::shared_ptr<C>&, const std::remove_cvref_t<Params>&...)>(
        [f](const std::shared_ptr<C>& object, const std::remove_cvref_t<Params>&... args) -> R {
            if (!object) {
                warnNilObject();
                return skipped_result<R>();
            }
            // A pointer to a virtual member calls the override of the object's dynamic class.
            return (object.get()->*f)(pass<Params>(args)...);
        });
}

// Member binder: the object is the first argument, a handle of C (C may be a
// class derived from the member's own). An empty handle, which is also what an
// object of another class converts to, skips the member with a warning.
template <typename C, typename M>
requires std::is_member_function_pointer_v<M>
auto make_mem_func(M f)
{
    using traits = member_traits<M>;
    return make_member_caller<typename traits::result, C>(f, static_cast<typename traits::raw_arguments*>(nullptr));
}
template <typename M>
requires std::is_member_function_pointer_v<M>
auto make_mem_func(M f)
{
    return make_mem_func<std::remove_const_t<typename member_traits<M>::object>>(f);
}

template <typename R, typename C, typename F, typename... Params>
auto make_singleton_caller(F f, C* instance, std::tuple<Params...>*)
{
    return std::function<R(const std::remove_cvref_t<Params>&...)>(
        [f, instance](const std::remove_cvref_t<Params>&... args) -> R {
            return (instance->*f)(pass<Params>(args)...);
        });
}

// Singleton binder: the member runs on the instance, which is not a Lua argument.
template <typename M, typename C>
requires std::is_member_function_pointer_v<M>
auto make_mem_func_singleton(M f, C* instance)
{
    using traits = member_traits<M>;
    return make_singleton_caller<typename traits::result>(f, instance,
                                                          static_cast<typename traits::raw_arguments*>(nullptr));
}

// Binds a member that reads its own arguments: the object at index 1 is
// removed, the rest stays for the member. An empty object skips the member.
template <typename C> LuaCppFunction bind_mem_fun(int (C::*f)(LuaInterface*))
{
    return [f](LuaInterface* lua) -> int {
        if (lua->getTop() == 0) lua->pushNil();
        const auto object = lua->castValue<std::shared_ptr<C>>(1);
        lua->remove(1);
        if (!object) {
            warnNilObject();
            return 0;
        }
        return (object.get()->*f)(lua);
    };
}

template <typename F>
constexpr bool is_lua_cpp_function_v =
    std::is_convertible_v<F, int (*)(LuaInterface*)> || std::is_same_v<std::remove_cvref_t<F>, LuaCppFunction>;

// Any callable: a free function, a lambda, a std::function, or a member
// function pointer (through make_mem_func). A callable that already is a
// LuaCppFunction is taken as it is.
template <typename F> LuaCppFunction bind_fun(const F& f)
{
    if constexpr (is_lua_cpp_function_v<F>) {
        return LuaCppFunction(f);
    } else if constexpr (std::is_member_function_pointer_v<F>) {
        const auto caller = make_mem_func(f);
        using traits = callable_traits<std::remove_cvref_t<decltype(caller)>>;
        return bind_fun_specializer<typename traits::result, decltype(caller), typename traits::arguments>(caller);
    } else {
        using traits = callable_traits<std::decay_t<F>>;
        return bind_fun_specializer<typename traits::result, std::decay_t<F>, typename traits::arguments>(f);
    }
}

// In-place calls: the arguments are read from their stack slots.

template <typename V>
constexpr bool follows_integer_rule_v = (std::is_integral_v<V> && !std::is_same_v<V, bool> &&
                                         !(sizeof(V) == 8 && std::is_unsigned_v<V>)) ||
                                        std::is_enum_v<V>;

// The conversion rules of luavaluecasts.h; scalars read with one call into Lua.
template <typename V> [[gnu::always_inline]] inline bool read_value(lua_State* L, int index, V& out)
{
    if constexpr (std::is_same_v<V, bool>) {
        out = lua_toboolean(L, index) != 0;
        return true;
    } else if constexpr (follows_integer_rule_v<V> || std::is_floating_point_v<V>) {
        int isNumber = 0;
        const lua_Number number = lua_tonumberx(L, index, &isNumber);
        if (!isNumber) {
            out = V{};
            return lua_type(L, index) <= LUA_TNIL; // nil, or no value past the top
        }
        if constexpr (std::is_floating_point_v<V>) {
            out = static_cast<V>(number);
        } else {
            int64_t whole;
            if (!luaengine::truncateToInt64(number, whole)) return false;
            if constexpr (std::is_enum_v<V>)
                out = static_cast<V>(static_cast<std::underlying_type_t<V>>(whole));
            else
                out = static_cast<V>(whole);
        }
        return true;
    } else {
        return luavalue_cast(index, out);
    }
}

// Throws the cast error for the value at index; kept out of line so that the
// reads stay small enough to inline.
[[noreturn]] void throwBadArgument(int index, const std::string& nativeType);

// Reads the argument for a parameter of type P; a refused value throws the
// cast error naming the parameter's type.
template <typename P> [[gnu::always_inline]] inline void read_argument(lua_State* L, int index, arg_storage_t<P>& out)
{
    using V = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<V, std::string_view>) {
        std::string_view view;
        luavalue_cast(index, view);
        out.assign(view);
    } else if (!read_value(L, index, out)) [[unlikely]] {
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

template <typename T> int push_result(lua_State* L, const T& value)
{
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, bool>) {
        lua_pushboolean(L, value);
        return 1;
    } else if constexpr (std::is_enum_v<V>) {
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(value)));
        return 1;
    } else if constexpr (std::is_arithmetic_v<V>) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        return 1;
    } else {
        return push_luavalue(value);
    }
}

// Scalars and texts read a missing argument (a slot past the top) as nil;
// other conversions need the slot.
template <typename P, typename V = std::remove_cvref_t<P>>
constexpr bool reads_past_top_v = std::is_same_v<V, bool> || follows_integer_rule_v<V> || std::is_floating_point_v<V> ||
                                  std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>;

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

// The call body: the parameters of Params read from the slots that start at
// first (padded by the caller), the callable called, the result pushed. The last argument is read first, so a call with
// several bad arguments names the last of them, as it always has.
template <typename R, typename Params, typename Call, std::size_t... I>
int call_in_place(lua_State* L, int first, const Call& call, std::index_sequence<I...>)
{
    constexpr int N = static_cast<int>(sizeof...(I));
    typename storage_tuple<std::tuple<std::remove_cvref_t<std::tuple_element_t<I, Params>>...>>::type args;
    (void)args; // unused without arguments
    (read_argument<std::tuple_element_t<sizeof...(I) - 1 - I, Params>>(L, first + N - 1 - static_cast<int>(I),
                                                                       std::get<sizeof...(I) - 1 - I>(args)),
     ...);
    if constexpr (std::is_void_v<R>) {
        call(forward_argument<std::tuple_element_t<I, Params>>(std::get<I>(args))...);
        return 0;
    } else {
        decltype(auto) result = call(forward_argument<std::tuple_element_t<I, Params>>(std::get<I>(args))...);
        return push_result(L, result);
    }
}

template <typename R, typename Params, typename Call> int call_in_place(lua_State* L, int first, const Call& call)
{
    return call_in_place<R, Params>(L, first, call, std::make_index_sequence<std::tuple_size_v<Params>>());
}

// Runs body as the native function entered from Lua on L: -1 with the error
// text on the stack when it threw.
template <typename Body> int run_native(lua_State* L, const Body& body) noexcept
{
    lua_State* const previous = g_lua.beginNativeCall(L);
    int results = -1;
    try {
        results = body();
    } catch (...) {
        g_lua.pushCurrentNativeError(L);
        results = -1;
    }
    g_lua.endNativeCall(previous);
    return results;
}

// The entry Lua calls. Nothing with a destructor lives in its frame: lua_error
// leaves it by a long jump.
template <int (*Run)(lua_State*)> int entry(lua_State* L)
{
    const int results = Run(L);
    if (results < 0) return lua_error(L);
    return results;
}

// The object in slot 1 when it is one of our objects whose dynamic class is
// exactly C; null otherwise. Two calls into Lua: the block's size and address.
template <class C> C* exact_object(lua_State* L)
{
    // Values that are not userdata have no block (and lua_objlen would turn a
    // number into a string in place).
    const auto* block = static_cast<const LuaObjectBlock*>(lua_touserdata(L, 1));
    if (!block || lua_objlen(L, 1) != sizeof(LuaObjectBlock) || block->tag != &LuaObjectBlock::tagValue) return nullptr;
    LuaObject* object = block->object.get();
    if (!object || typeid(*object) != typeid(C)) return nullptr;
    if constexpr (requires { static_cast<C*>(object); })
        return static_cast<C*>(object);
    else
        return dynamic_cast<C*>(object);
}

template <typename T> const T& upvalue_block(lua_State* L, int upvalue)
{
    return *static_cast<const T*>(lua_touserdata(L, lua_upvalueindex(upvalue)));
}

// A member of C. Upvalue: the member pointer.
template <class C, typename M> struct member_binding
{
    using traits = member_traits<M>;
    using R = typename traits::result;
    using Params = typename traits::raw_arguments;

    static int run(lua_State* L) noexcept
    {
        return run_native(L, [L]() -> int {
            pad_arguments<Params>(L, 2);
            // The arguments are read before the object, so that their errors
            // come first whatever the object is.
            return call_in_place<R, Params>(L, 2, [L](auto&&... args) -> R {
                const M member = upvalue_block<M>(L, 1);
                if (C* object = exact_object<C>(L)) return (object->*member)(std::forward<decltype(args)>(args)...);
                return call_with_handle(L, member, std::forward<decltype(args)>(args)...);
            });
        });
    }

    // Every other first argument: a derived class, nil, a foreign value. An
    // empty handle (nil, another class) skips the member with a warning and
    // its default result.
    template <typename... A> static R call_with_handle(lua_State* L, M member, A&&... args)
    {
        std::shared_ptr<C> object;
        if (lua_type(L, 1) != LUA_TNONE && !luavalue_cast(1, object))
            throw LuaBadValueCastException(g_lua.typeName(1), demangle_type<std::shared_ptr<C>>());
        if (!object) {
            warnNilObject();
            return skipped_result<R>();
        }
        // A pointer to a virtual member calls the override of the object's dynamic class.
        return (object.get()->*member)(std::forward<A>(args)...);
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
        return run_native(L, [L]() -> int {
            pad_arguments<Params>(L, 1);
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
        return run_native(L, [L]() -> int {
            pad_arguments<Params>(L, 1);
            return call_in_place<R, Params>(L, 1, upvalue_block<F>(L, 1));
        });
    }

    static int collect(lua_State* L)
    {
        static_cast<F*>(lua_touserdata(L, 1))->~F();
        return 0;
    }
};

template <typename T> void push_block(lua_State* L, const T& value)
{
    static_assert(alignof(T) <= alignof(double), "Lua userdata blocks are aligned for doubles only");
    new (lua_newuserdata(L, sizeof(T))) T(value);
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
        using C = std::remove_const_t<typename member_traits<F>::object>;
        push_block(L, f);
        lua_pushcclosure(L, &entry<&member_binding<C, F>::run>, 1);
    } else {
        using Callable = std::decay_t<F>;
        push_block(L, Callable(f));
        if constexpr (!std::is_trivially_destructible_v<Callable>) {
            lua_createtable(L, 0, 1);
            lua_pushcfunction(L, &callable_binding<Callable>::collect);
            lua_setfield(L, -2, "__gc");
            lua_setmetatable(L, -2);
        }
        lua_pushcclosure(L, &entry<&callable_binding<Callable>::run>, 1);
    }
}

template <class C, typename M> void push_member_function(M member)
{
    push_block(g_lua.L, member);
    lua_pushcclosure(g_lua.L, &entry<&member_binding<C, M>::run>, 1);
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
    if constexpr (std::is_convertible_v<M, int (C::*)(LuaInterface*)>)
        pushCppFunction(luabinder::bind_mem_fun<C>(member));
    else if constexpr (std::is_member_function_pointer_v<M>)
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
