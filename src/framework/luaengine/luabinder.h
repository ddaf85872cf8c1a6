#pragma once

// Templates that turn typed native callables into LuaCppFunctions. Heavy on
// instantiations: include it only from registration code, one translation unit
// per subsystem, never from widely included headers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "framework/luaengine/luabindercasts.h"
#include "framework/luaengine/luainterface.h"

namespace luabinder {

// Logs "Lua warning: member function call skipped because the passed object is nil".
void warnNilObject();

// What the argument tuple holds for a declared argument type. A string view
// is kept as its own copy: the Lua string it would point into is no longer on
// the stack, and the bound function may run Lua (and the collector) before it
// is done with the view.
template<typename T>
struct arg_storage
{
    using type = T;
};
template<>
struct arg_storage<std::string_view>
{
    using type = std::string;
};
template<typename T>
using arg_storage_t = typename arg_storage<std::remove_cvref_t<T>>::type;

// Casts the top value to T and pops it; a refused value throws the cast error
// naming T and stays on the stack (the exception clears it).
template<typename T>
arg_storage_t<T> pop_value(LuaInterface* lua)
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
        if (!luavalue_cast(-1, value))
            throw LuaBadValueCastException(lua->typeName(), demangle_type<V>());
        lua->pop();
        return value;
    }
}

template<typename Tuple>
struct storage_tuple;
template<typename... Args>
struct storage_tuple<std::tuple<Args...>>
{
    using type = std::tuple<arg_storage_t<Args>...>;
};

template<typename Tuple, std::size_t... I>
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
template<typename Tuple>
typename storage_tuple<Tuple>::type pop_arguments(LuaInterface* lua)
{
    return pop_arguments<Tuple>(lua, std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

// The call body: N arguments whatever the script passed (surplus dropped from
// the top, missing ones nil), converted, the callable called, the result pushed.
template<typename R, typename Tuple, typename F>
int call_fun(LuaInterface* lua, const F& f)
{
    constexpr int N = static_cast<int>(std::tuple_size_v<Tuple>);
    int top = lua->getTop();
    if (top > N)
        lua->pop(top - N);
    for (; top < N; ++top)
        lua->pushNil();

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
template<typename R, typename F, typename Tuple>
LuaCppFunction bind_fun_specializer(const F& f)
{
    return [f](LuaInterface* lua) -> int { return call_fun<R, Tuple>(lua, f); };
}

// Signatures of the callables that can be bound.
template<typename S>
struct signature;
template<typename R, typename... Args>
struct signature<R(Args...)>
{
    using result = R;
    using arguments = std::tuple<std::remove_cvref_t<Args>...>;
    using raw_arguments = std::tuple<Args...>;
};

template<typename M>
struct member_traits;
#define LUMORA_MEMBER_TRAITS(QUALIFIERS, CONST_CLASS)                                                                  \
    template<typename R, typename C, typename... Args>                                                                 \
    struct member_traits<R (C::*)(Args...) QUALIFIERS> : signature<R(Args...)>                                         \
    {                                                                                                                  \
        using object = CONST_CLASS;                                                                                    \
    };
LUMORA_MEMBER_TRAITS(, C)
LUMORA_MEMBER_TRAITS(const, const C)
LUMORA_MEMBER_TRAITS(noexcept, C)
LUMORA_MEMBER_TRAITS(const noexcept, const C)
#undef LUMORA_MEMBER_TRAITS

template<typename F>
struct callable_traits : callable_traits<decltype(&F::operator())>
{};
template<typename R, typename... Args>
struct callable_traits<R (*)(Args...)> : signature<R(Args...)>
{};
template<typename R, typename... Args>
struct callable_traits<R (*)(Args...) noexcept> : signature<R(Args...)>
{};
template<typename R, typename... Args>
struct callable_traits<std::function<R(Args...)>> : signature<R(Args...)>
{};
template<typename M>
    requires std::is_member_function_pointer_v<M>
struct callable_traits<M> : member_traits<M>
{};

// Hands a converted value to a parameter: by value and const reference take
// it as it is; a parameter by non-const reference receives the value itself.
template<typename P, typename V>
decltype(auto) pass(const V& value)
{
    if constexpr (std::is_rvalue_reference_v<P>)
        return std::move(const_cast<V&>(value));
    else if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>)
        return const_cast<V&>(value);
    else
        return (value);
}

// The result of a member skipped for a nil object.
template<typename T>
T default_result()
{
    if constexpr (std::is_same_v<T, Size>)
        return Size(-1, -1);
    else
        return T{}; // white for Color, the invalid rectangle for Rect
}

template<typename R>
R skipped_result()
{
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_reference_v<R>) {
        static std::remove_cvref_t<R> value = default_result<std::remove_cvref_t<R>>();
        value = default_result<std::remove_cvref_t<R>>();
        return value;
    } else {
        return default_result<std::remove_cv_t<R>>();
    }
}

template<typename R, typename C, typename F, typename... Params>
auto make_member_caller(F f, std::tuple<Params...>*)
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
template<typename C, typename M>
    requires std::is_member_function_pointer_v<M>
auto make_mem_func(M f)
{
    using traits = member_traits<M>;
    return make_member_caller<typename traits::result, C>(f, static_cast<typename traits::raw_arguments*>(nullptr));
}
template<typename M>
    requires std::is_member_function_pointer_v<M>
auto make_mem_func(M f)
{
    return make_mem_func<std::remove_const_t<typename member_traits<M>::object>>(f);
}

template<typename R, typename C, typename F, typename... Params>
auto make_singleton_caller(F f, C* instance, std::tuple<Params...>*)
{
    return std::function<R(const std::remove_cvref_t<Params>&...)>(
        [f, instance](const std::remove_cvref_t<Params>&... args) -> R {
            return (instance->*f)(pass<Params>(args)...);
        });
}

// Singleton binder: the member runs on the instance, which is not a Lua argument.
template<typename M, typename C>
    requires std::is_member_function_pointer_v<M>
auto make_mem_func_singleton(M f, C* instance)
{
    using traits = member_traits<M>;
    return make_singleton_caller<typename traits::result>(f, instance,
                                                          static_cast<typename traits::raw_arguments*>(nullptr));
}

// Binds a member that reads its own arguments: the object at index 1 is
// removed, the rest stays for the member. An empty object skips the member.
template<typename C>
LuaCppFunction bind_mem_fun(int (C::*f)(LuaInterface*))
{
    return [f](LuaInterface* lua) -> int {
        if (lua->getTop() == 0)
            lua->pushNil();
        const auto object = lua->castValue<std::shared_ptr<C>>(1);
        lua->remove(1);
        if (!object) {
            warnNilObject();
            return 0;
        }
        return (object.get()->*f)(lua);
    };
}

template<typename F>
constexpr bool is_lua_cpp_function_v = std::is_convertible_v<F, int (*)(LuaInterface*)> ||
                                       std::is_same_v<std::remove_cvref_t<F>, LuaCppFunction>;

// Any callable: a free function, a lambda, a std::function, or a member
// function pointer (through make_mem_func). A callable that already is a
// LuaCppFunction is taken as it is.
template<typename F>
LuaCppFunction bind_fun(const F& f)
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

} // namespace luabinder

template<typename F>
void LuaInterface::bindGlobalFunction(std::string_view functionName, const F& function)
{
    pushCppFunction(luabinder::bind_fun(function));
    setGlobal(functionName);
}

template<typename M, class C>
void LuaInterface::bindSingletonFunction(std::string_view global, std::string_view functionName, M member,
                                         C* instance)
{
    bindSingletonFunction(global, functionName, luabinder::make_mem_func_singleton(member, instance));
}

template<typename F>
void LuaInterface::bindSingletonFunction(std::string_view global, std::string_view functionName, const F& function)
{
    getGlobal(global);
    pushCppFunction(luabinder::bind_fun(function));
    setField(-2, functionName);
    pop();
}

template<class C, typename M>
void LuaInterface::bindClassMemberFunction(std::string_view functionName, M member)
{
    if constexpr (std::is_convertible_v<M, int (C::*)(LuaInterface*)>)
        registerClassMemberFunction<C>(functionName, luabinder::bind_mem_fun<C>(member));
    else
        registerClassMemberFunction<C>(functionName, luabinder::bind_fun(luabinder::make_mem_func<C>(member)));
}

template<class C, typename F>
void LuaInterface::bindClassStaticFunction(std::string_view functionName, const F& function)
{
    registerClassStaticFunction<C>(functionName, luabinder::bind_fun(function));
}

template<typename F>
void LuaInterface::bindClassStaticFunction(std::string_view className, std::string_view functionName,
                                           const F& function)
{
    registerClassStaticFunction(className, functionName, luabinder::bind_fun(function));
}
