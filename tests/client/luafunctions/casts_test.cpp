// What a client binding receives for each Lua value, and what a member called
// without an object answers, on a class with members of every client kind.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/appearance/thingtype.h"
#include "client/luafunctions/clientcasts.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "clientluatest.h"
#include "support/logcapture.h"

namespace {

// Each member hands back what it received, or the object's own value.
class ClientKinds : public LuaObject
{
public:
    uint8_t u8(uint8_t v) { return v; }
    uint16_t u16(uint16_t v) { return v; }
    int i32(int v) { return v; }
    uint32_t u32(uint32_t v) { return v; }
    int64_t i64(int64_t v) { return v; }
    uint64_t u64(uint64_t v) { return v; }
    Qel::Direction direction(Qel::Direction v) { return v; }
    Position position(const Position& v) { return v; }
    Light light(const Light& v) { return v; }
    std::vector<uint8_t> u8List(const std::vector<uint8_t>& v) { return v; }
    std::vector<uint16_t> u16List(const std::vector<uint16_t>& v) { return v; }
    std::vector<Qel::Direction> directions(const std::vector<Qel::Direction>& v) { return v; }
    std::vector<std::string> texts(std::vector<std::string> v) { return v; }
    std::map<std::string, std::string> textMap(const std::map<std::string, std::string>& v) { return v; }
    std::map<uint16_t, uint8_t> countMap(const std::map<uint16_t, uint8_t>& v) { return v; }
    // Separates two outcomes: false means that the call went through with an empty handle, whereas
    // a refused cast never gets this far.
    bool isCreature(const CreaturePtr& v) { return v != nullptr; }

    // The object's own values, none of them a default.
    Light getLight() { return ++calls, Light{3, 9}; }
    Qel::Direction getDirection() { return ++calls, Qel::SouthWest; }
    Size getSize() { return ++calls, Size(4, 5); }
    Position getPosition() { return ++calls, Position(1, 2, 3); }
    Outfit getOutfit()
    {
        ++calls;
        Outfit outfit;
        outfit.type = 12;
        outfit.shader = "glow";
        return outfit;
    }
    Color getColor() { return ++calls, Color(1, 2, 3, 4); }
    Rect getRect() { return ++calls, Rect(1, 2, 3, 4); }
    Point getPoint() { return ++calls, Point(6, 7); }
    std::string getName() { return ++calls, "kinds"; }
    bool isSet() { return ++calls, true; }
    int getCount() { return ++calls, 8; }
    ItemPtr getItem() { return ++calls, m_item; }
    std::vector<ItemPtr> getItems() { return ++calls, std::vector<ItemPtr>{m_item}; }
    // Refers to a member of the object, so without an object there is nothing to refer to, and the
    // binder has to supply something that outlives the call.
    const Light& lightRef() { return ++calls, m_light; }
    const std::vector<ItemPtr>& itemsRef() { return ++calls, m_items; }
    void setCount(int) { ++calls; }

    // Shows whether a member with a value of its own, or setCount, really ran. The members that
    // echo their argument do not touch it, so a count of 0 says nothing about them.
    int calls = 0;

private:
    // Must stay declared before the list that copies it: members are initialized in declaration
    // order, and the other way round the list would copy a handle not yet constructed.
    ItemPtr m_item = std::make_shared<Item>();
    Light m_light{1, 2};
    std::vector<ItemPtr> m_items{m_item};
};

class ClientCasts : public ClientLuaTest
{
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        g_lua.registerClass<ClientKinds>();
        const auto bind = [](std::string_view name, auto member) {
            g_lua.bindClassMemberFunction<ClientKinds>(name, member);
        };
        bind("u8", &ClientKinds::u8);
        bind("u16", &ClientKinds::u16);
        bind("i32", &ClientKinds::i32);
        bind("u32", &ClientKinds::u32);
        bind("i64", &ClientKinds::i64);
        bind("u64", &ClientKinds::u64);
        bind("direction", &ClientKinds::direction);
        bind("position", &ClientKinds::position);
        bind("light", &ClientKinds::light);
        bind("u8List", &ClientKinds::u8List);
        bind("u16List", &ClientKinds::u16List);
        bind("directions", &ClientKinds::directions);
        bind("texts", &ClientKinds::texts);
        bind("textMap", &ClientKinds::textMap);
        bind("countMap", &ClientKinds::countMap);
        bind("isCreature", &ClientKinds::isCreature);
        bind("getLight", &ClientKinds::getLight);
        bind("getDirection", &ClientKinds::getDirection);
        bind("getSize", &ClientKinds::getSize);
        bind("getPosition", &ClientKinds::getPosition);
        bind("getOutfit", &ClientKinds::getOutfit);
        bind("getColor", &ClientKinds::getColor);
        bind("getRect", &ClientKinds::getRect);
        bind("getPoint", &ClientKinds::getPoint);
        bind("getName", &ClientKinds::getName);
        bind("isSet", &ClientKinds::isSet);
        bind("getCount", &ClientKinds::getCount);
        bind("getItem", &ClientKinds::getItem);
        bind("getItems", &ClientKinds::getItems);
        bind("lightRef", &ClientKinds::lightRef);
        bind("itemsRef", &ClientKinds::itemsRef);
        bind("setCount", &ClientKinds::setCount);
        g_lua.pushObject(m_kinds);
        g_lua.setGlobal("k");
        run("item = Item.create(0) creature = Creature.create()", 0);
    }

    struct Case
    {
        std::string expression;
        std::string expected;
    };
    // The expected text is either the printed result or a refusal such as refused string as
    // Position, which names the Lua type first and the native type second.
    void expectAll(const std::vector<Case>& cases)
    {
        for (const auto& [expression, expected] : cases) EXPECT_EQ(probe(expression), expected) << expression;
    }

    const std::shared_ptr<ClientKinds> m_kinds = std::make_shared<ClientKinds>();
};

// Types up to 32 bits truncate toward zero and then keep the low bits: 300 - 256 = 44, 70000 -
// 65536 = 4464, and -2.9 becomes -2, which is 254 in eight bits. A direction is eight bits wide as
// well, so 265 gives 9. Numeric strings convert, and nil or a missing argument counts as 0. u64 is
// stricter: it refuses fractions, negative numbers and values above 2^53, beyond which a double no
// longer holds every integer.
TEST_F(ClientCasts, IntegersKeepTheirLowBitsAndRefuseWhatIsNoNumber)
{
    expectAll({
        {"k:u8(300)", "44"},
        {"k:u8(-1)", "255"},
        {"k:u8(2.9)", "2"},
        {"k:u8(-2.9)", "254"},
        {"k:u8('7')", "7"},
        {"k:u8(nil)", "0"},
        {"k:u8()", "0"},
        {"k:u8('x7')", "refused string as unsigned char"},
        {"k:u8(true)", "refused boolean as unsigned char"},
        {"k:u8({})", "refused table as unsigned char"},
        {"k:u16(70000)", "4464"},
        {"k:u16(-1)", "65535"},
        {"k:u16(3.9)", "3"},
        {"k:u16('12')", "12"},
        {"k:u32(2^32 + 5)", "5"},
        {"k:u32(-1)", "4294967295"},
        {"k:i32(2^31)", "-2147483648"},
        {"k:i64(-2^53)", "-9007199254740992"},
        {"k:direction(265)", "9"},
        {"k:u64(2^53)", "9007199254740992"},
        {"k:u64(nil)", "0"},
        {"k:u64(1.5)", "refused number as unsigned long"},
        {"k:u64(-1)", "refused number as unsigned long"},
        {"k:u64(2^53 + 2)", "refused number as unsigned long"},
    });
}

// Truncating these to an integer is undefined: every integer width refuses them.
TEST_F(ClientCasts, IntegersRefuseNaNInfinitiesAndValuesBeyondSixtyFourBits)
{
    const std::vector<std::pair<std::string, std::string>> members = {
        {"u8", "unsigned char"}, {"u16", "unsigned short"}, {"i32", "int"},          {"u32", "unsigned int"},
        {"i64", "long"},         {"u64", "unsigned long"},  {"direction", "Qel::Direction"},
    };
    for (const auto& [member, native] : members)
        for (const char* value : {"0/0", "1/0", "-1/0", "2^64", "2^63", "-2^64", "'inf'", "'nan'"}) {
            // A leading quote marks the inputs that Lua passes as strings. The refusal names the
            // type of the value passed, not of what it might convert to.
            const std::string luaType = value[0] == '\'' ? "string" : "number";
            EXPECT_EQ(probe("k:" + member + "(" + value + ")"), "refused " + luaType + " as " + native)
                << member << "(" << value << ")";
        }
    // -2^63 is the lowest signed 64-bit value and exact as a double, so it passes, while 2^63, one
    // past the highest, is refused above. Lua does the comparison, so the check does not depend on
    // how such a large number is printed.
    EXPECT_EQ(probe("k:i64(-2^63) == -2^63"), "true");
}

// Missing fields count as 0, but a field that is no number refuses the whole table. x and y keep
// 32 bits with their sign, so 2^32 + 3 gives 3; z keeps eight, so 263 gives 7. The nil for 65535,
// 65535, 255 is no refusal: that position converts and is handed back to Lua as nil, while 65535
// in x alone stays an ordinary position. An empty light table gives color 0, not the 215 of a
// default light.
TEST_F(ClientCasts, PositionsAndLightsComeFromTablesOnly)
{
    expectAll({
        {"k:position({x = 100})", "{\"x\"=100,\"y\"=0,\"z\"=0}"},
        {"k:position({x = '5', y = 2.7, z = 263})", "{\"x\"=5,\"y\"=2,\"z\"=7}"},
        {"k:position({x = 2^32 + 3, y = -1, z = 0})", "{\"x\"=3,\"y\"=-1,\"z\"=0}"},
        {"k:position({x = 65535, y = 0, z = 7})", "{\"x\"=65535,\"y\"=0,\"z\"=7}"},
        {"k:position({x = 65535, y = 65535, z = 255})", "nil"},
        {"k:position(nil)", "refused nil as Position"},
        {"k:position()", "refused nil as Position"},
        {"k:position('1,2,3')", "refused string as Position"},
        {"k:position({x = 0/0})", "refused table as Position"},
        {"k:position({y = 'north'})", "refused table as Position"},
        {"k:position({z = true})", "refused table as Position"},
        {"k:light({color = 300, intensity = -1})", "{\"color\"=44,\"intensity\"=255}"},
        {"k:light({})", "{\"color\"=0,\"intensity\"=0}"},
        {"k:light(nil)", "refused nil as Light"},
        {"k:light({color = 1/0})", "refused table as Light"},
    });
}

// Number lists drop an element that does not convert, and later ones move up: {300, -1, {}, 0/0}
// leaves {44,255}. A text list keeps the place instead, so true becomes an empty text. A value
// that is no table is refused as a whole. The type names come from demangle_type because a
// container's full spelling depends on the standard library.
TEST_F(ClientCasts, ListsKeepTheElementsTheirRuleAccepts)
{
    expectAll({
        {"k:u16List({1, 'a', 3})", "{1,3}"},
        {"k:u16List({70000, '12', true})", "{4464,12}"},
        {"k:u16List({})", "{}"},
        {"k:u16List(nil)", "refused nil as " + demangle_type<std::vector<uint16_t>>()},
        {"k:u8List({300, -1, {}, 0/0})", "{44,255}"},
        {"k:u8List('1')", "refused string as " + demangle_type<std::vector<uint8_t>>()},
        {"k:directions({1, 7, 'x', 263})", "{1,7,7}"},
        {"k:directions(nil)", "refused nil as " + demangle_type<std::vector<Qel::Direction>>()},
        {"k:texts({'a', 1, true})", "{\"a\",\"1\",\"\"}"},
        {"k:texts(nil)", "refused nil as " + demangle_type<std::vector<std::string>>()},
    });
}

// The number map drops a pair when either half does not convert: key = 1 and [2] = 'y' go, while
// 70001 - 65536 = 4465 gets 300 - 256 = 44. The text map keeps the pair whose key is true, under
// an empty text. Keys 1 and 2 print as a plain list, hence {5,6}.
TEST_F(ClientCasts, MapsConvertEveryPairTheyCan)
{
    using TextMap = std::map<std::string, std::string>;
    using CountMap = std::map<uint16_t, uint8_t>;
    expectAll({
        {"k:textMap({[1] = 'a', key = 'b'})", "{\"1\"=\"a\",\"key\"=\"b\"}"},
        {"k:textMap({[2] = 3, [true] = 'x'})", "{\"\"=\"x\",\"2\"=\"3\"}"},
        {"k:textMap(nil)", "refused nil as " + demangle_type<TextMap>()},
        {"k:countMap({5, 6})", "{5,6}"},
        {"k:countMap({[70001] = 300, key = 1, [2] = 'y', ['3'] = '4'})", "{3=4,4465=44}"},
        {"k:countMap(7)", "refused number as " + demangle_type<CountMap>()},
    });
}

// A value that is none of the program's objects never reaches native code as one.
TEST_F(ClientCasts, HandlesRefuseForeignUserdataAndEmptyOtherClasses)
{
    LogCapture log;
    // Together with io.stdout these cover userdata made by Lua's libraries, a bare proxy whose
    // metatable is empty, and LuaJIT's cdata, which is a Lua type of its own beside userdata.
    run("buffer = require('string.buffer').new() ffi = require('ffi') cdata = ffi.new('int[6]') proxy = newproxy(true)", 0);
    const std::string creatureHandle = demangle_type<std::shared_ptr<Creature>>();
    const std::string kindsHandle = demangle_type<std::shared_ptr<ClientKinds>>();
    expectAll({
        {"k:isCreature(creature)", "true"},
        {"k:isCreature(item)", "false"},
        {"k:isCreature(nil)", "false"},
        {"k:isCreature(5)", "refused number as " + creatureHandle},
        {"k:isCreature(io.stdout)", "refused userdata as " + creatureHandle},
        {"k:isCreature(buffer)", "refused userdata as " + creatureHandle},
        {"k:isCreature(proxy)", "refused userdata as " + creatureHandle},
        {"k:isCreature(cdata)", "refused cdata as " + creatureHandle},
        {"ClientKinds.getLight(io.stdout)", "refused userdata as " + kindsHandle},
        {"ClientKinds.getLight(buffer)", "refused userdata as " + kindsHandle},
        {"ClientKinds.getLight(proxy)", "refused userdata as " + kindsHandle},
        {"ClientKinds.getLight(cdata)", "refused cdata as " + kindsHandle},
    });
    // A foreign value in the object's place fails in the cast, which is a different outcome from
    // the skipped call that nil or an object of another class leads to.
    EXPECT_FALSE(log.contains("member function call skipped")) << log.all();
    EXPECT_EQ(m_kinds->calls, 0);
}

// Covers three ways to lack the object: nil, no argument at all, and an Item where a ClientKinds
// belongs. Each call is skipped with a single warning and still answers, so a script that uses the
// result goes on with a default of the declared type.
TEST_F(ClientCasts, MembersWithoutTheirObjectWarnAndAnswerTheirDefault)
{
    const struct
    {
        std::string call;
        std::string expected;
        int results;
    } cases[] = {
        {"getLight(nil)", "{\"color\"=215,\"intensity\"=0}", 1},
        {"lightRef(nil)", "{\"color\"=215,\"intensity\"=0}", 1},
        {"getDirection(nil)", "0", 1},
        {"getSize(nil)", "{\"height\"=-1,\"width\"=-1}", 1},
        {"getPosition(nil)", "nil", 1},
        {"getOutfit(nil)", "{\"auxType\"=0,\"body\"=0,\"feet\"=0,\"head\"=0,\"legs\"=0,\"type\"=0}", 1},
        {"getColor(nil)", "{\"a\"=255,\"b\"=255,\"g\"=255,\"r\"=255}", 1},
        {"getRect(nil)", "{\"height\"=0,\"width\"=0,\"x\"=0,\"y\"=0}", 1},
        {"getPoint(nil)", "{\"x\"=0,\"y\"=0}", 1},
        {"getName(nil)", "\"\"", 1},
        {"isSet(nil)", "false", 1},
        {"getCount(nil)", "0", 1},
        {"getItem(nil)", "nil", 1},
        {"getItems(nil)", "{}", 1},
        {"itemsRef(nil)", "{}", 1},
        {"setCount(nil, 5)", "nil", 0},
        {"getLight()", "{\"color\"=215,\"intensity\"=0}", 1},
        {"getDirection(item)", "0", 1},
    };
    const std::string warning = "Lua warning: member function call skipped because the passed object is nil";
    for (const auto& c : cases) {
        LogCapture log;
        // Printing alone can't tell a nil result from none, so the number of results goes in
        // front. select('#', ...) counts nil values too: getPosition gives 1 nil, setCount gives 0
        // nil.
        EXPECT_EQ(runString("local function count(...) return select('#', ...), ... end "
                            "local n, first = count(ClientKinds." + c.call + ") return n .. ' ' .. show(first)"),
                  std::to_string(c.results) + " " + c.expected)
            << c.call;
        EXPECT_EQ(log.messages(Fw::LogWarning), std::vector<std::string>{warning}) << c.call;
        // A skipped call must not leave its arguments or a spare result behind on the Lua stack.
        EXPECT_EQ(g_lua.getTop(), 0) << c.call;
    }
    EXPECT_EQ(m_kinds->calls, 0);

    // With the object the members answer their own values, so the answers above are the defaults.
    EXPECT_EQ(probe("{k:getLight(), k:getDirection(), k:getSize(), k:getPosition(), k:getName()}"),
              "{{\"color\"=9,\"intensity\"=3},6,{\"height\"=5,\"width\"=4},{\"x\"=1,\"y\"=2,\"z\"=3},\"kinds\"}");
    // Once the object is there the counter moves by one per call, so the 0 before it means skipped
    // bodies and not a counter that never works.
    EXPECT_EQ(m_kinds->calls, 5);
}

// Every member returning a reference to a type shares one default object of it.
TEST(NilObjectDefaults, OneSharedObjectPerTypeAndRecordsAsTheirTypesDeclareThem)
{
    // Equal addresses show that const makes no difference to which shared object is chosen.
    EXPECT_EQ(&luabinder::skip_nil_object<const Light&>(), &luabinder::skip_nil_object<Light&>());
    EXPECT_EQ(&luabinder::skip_nil_object<const std::vector<ItemPtr>&>(),
              &luabinder::skip_nil_object<const std::vector<ItemPtr>&>());
    const MarketData market = luabinder::skip_nil_object<MarketData>();
    EXPECT_EQ(market.name, "");
    // One sum covers five fields: a stray value in a single one of them would move it off 0.
    EXPECT_EQ(market.category + market.requiredLevel + market.restrictVocation + market.showAs + market.tradeAs, 0);
}

} // namespace
