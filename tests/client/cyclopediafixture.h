#pragma once

// Cyclopedia, inspection, dialog and tracker messages through the receive loop, on the store and
// market fixture: events written out in full, items as "item <id>", other objects as "object".
// Helpers type the wire fields as hex.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/world/item.h"
#include "storemarketfixture.h"

namespace cyclopedia {

inline std::string le(uint64_t value, int bytes)
{
    std::string hex;
    for (int i = 0; i < bytes; ++i) hex += fmt::format(" {:02X}", (value >> (8 * i)) & 0xFF);
    return hex;
}
inline std::string u8(uint64_t value)
{
    return le(value, 1);
}
inline std::string u16(uint64_t value)
{
    return le(value, 2);
}
inline std::string u32(uint64_t value)
{
    return le(value, 4);
}
inline std::string u64(uint64_t value)
{
    return le(value, 8);
}
// A length-prefixed text.
inline std::string str(const std::string& text)
{
    std::string hex = u16(text.size());
    for (const char c : text) hex += u8(static_cast<uint8_t>(c));
    return hex;
}
// The wire's decimal: a precision byte and the value in tenths raised by 0x7fffffff.
inline std::string tenths(int64_t value)
{
    return u8(1) + u32(static_cast<uint64_t>(0x7fffffff + value));
}
// The message without its last n bytes.
inline std::string withoutLast(const std::string& hex, std::size_t n)
{
    std::string out;
    std::istringstream in(hex);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) tokens.push_back(token);
    for (std::size_t i = 0; i + n < tokens.size(); ++i) out += " " + tokens[i];
    return out;
}
// An outfit without a look type or an item look: invisible, and valid without creature types.
const std::string InvisibleOutfit = " 00 00 00";
// The keys of an outfit with none of the outfit features on.
const std::string InvisibleOutfitText = "{auxType=13, body=0, feet=0, head=0, legs=0, type=0}";

class CyclopediaTest : public storemarket::StoreMarketTest
{
protected:
    void SetUp() override
    {
        StoreMarketTest::SetUp();
        g_lua.bindClassMemberFunction<Item>("getId", &Item::getId);
        runLua(R"(
function describeObject(object)
    if object.getId then return 'item ' .. object:getId() end
    return 'object'
end
)");
    }
};

} // namespace cyclopedia
