#pragma once

class LuaObject;

// Gives a copy a fields table of its own holding the named fields of the one it shares with its
// source (a copied LuaObject shares it): what a script sets on either then stays off the other,
// and the copy keeps its fields when the source goes. The callback cache starts empty. Lua thread
// only.
void separateLuaFields(LuaObject& copy);
