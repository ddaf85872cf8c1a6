#pragma once

// Conversions of the client's values that bindings take, followed by the binder
// templates: the std containers bring no namespace of ours, so the templates find
// these casts only when they come first. Client registration units include this
// header in place of luabinder.h.

#include <cstdint>
#include <map>
#include <string>

#include "client/declarations.h"
#include "client/luafunctions/clientrecords.h"
#include "framework/luaengine/luabindercasts.h"

// A table only: "x" and "y" by the integer rule (32 bits), "z" its low 8 bits; a
// missing key is 0. A key whose value the rule refuses refuses the position.
bool luavalue_cast(int index, Position& position);

// A table only: "color", then "intensity", each by the integer rule and cut to 8
// bits; a missing key is 0.
bool luavalue_cast(int index, Light& light);

// A table's pairs as texts; a number key is read from a copy, so the walk goes on.
// A later pair with an equal key text replaces the earlier.
bool luavalue_cast(int index, std::map<std::string, std::string>& map);

// The pairs whose key and value both pass the integer rule, the key cut to 16 bits
// and the value to 8; other pairs are skipped.
bool luavalue_cast(int index, std::map<uint16_t, uint8_t>& map);

// A table only (nil and every other value refuse): the ids and colour indices by the integer
// rule, anything else 0, cut to their widths; only the keys of the game's features are read.
// A colour index that changes takes its palette colour; "shaders" is read as text.
bool luavalue_cast(int index, Outfit& outfit);

#include "framework/luaengine/luabinder.h"
