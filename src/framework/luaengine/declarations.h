#pragma once

#include <functional>
#include <memory>

class LuaInterface;
class LuaObject;

using LuaObjectPtr = std::shared_ptr<LuaObject>;

// Every native function Lua can call: reads its arguments from the current
// state's stack, pushes its results and returns how many it pushed.
using LuaCppFunction = std::function<int(LuaInterface*)>;
