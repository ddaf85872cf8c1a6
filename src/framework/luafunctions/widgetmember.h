#pragma once

#include <utility>

#include "framework/luaengine/luabinder.h"

namespace luafunctions {

// A script member written as a lambda on the object, for members whose script
// types differ from the C++ ones: a nil or foreign object is skipped with the
// warning of the bound members.
template <typename C, typename R, typename... A, typename F> luabinder::object_member<C, R, A...> scriptMember(F f)
{
    return {std::move(f)};
}

} // namespace luafunctions
