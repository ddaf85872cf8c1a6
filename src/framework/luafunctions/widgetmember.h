#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include "framework/luaengine/luabinder.h"

namespace luafunctions {

// A script member written as a lambda on the object, for members whose script
// types differ from the C++ ones: a nil or foreign object is skipped with the
// warning of the bound members.
template <typename C, typename R, typename... A, typename F>
std::function<R(const std::shared_ptr<C>&, const std::remove_cvref_t<A>&...)> scriptMember(F f)
{
    return [f](const std::shared_ptr<C>& object, const std::remove_cvref_t<A>&... args) -> R {
        if (!object) {
            luabinder::warnNilObject();
            return luabinder::skipped_result<R>();
        }
        return f(*object, args...);
    };
}

} // namespace luafunctions
