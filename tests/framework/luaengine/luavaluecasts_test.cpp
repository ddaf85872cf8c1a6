/*
 * Checks how values cross between Lua and native code in both directions: scalars, enums, texts,
 * containers, objects, callables, geometry types and KLML nodes. Casts towards native evaluate a
 * Lua expression, pop the result as the wanted type and compare its text, with a failed cast
 * compared by its message. Pushes towards Lua store the value in a global that a Lua chunk then
 * inspects. The tests share g_lua's stack, so they check that it is empty again after casts,
 * failed ones included.
 */
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/const.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luabinder.h"
#include "luatestfixture.h"

namespace castobjects {
// CastCreature and CastItem are unrelated to each other apart from their LuaObject base, so a
// creature can be read as a LuaObject handle but not as an item.
class CastCreature : public LuaObject
{
};
class CastItem : public LuaObject
{
};
} // namespace castobjects

using castobjects::CastCreature;
using castobjects::CastItem;

namespace {

// Has no enumerators because the test only needs the 32-bit underlying type; a fixed underlying
// type lets the enum hold any uint32_t value.
enum class Wide : uint32_t
{
};

// The members are public because the rows of the cast table call cast() through a LuaValueCastTest
// reference, and a derived test class may not reach protected members through a reference to its
// base.
class LuaValueCastTest : public LuaTest
{
public:
    void SetUp() override
    {
        LuaTest::SetUp();
        // Registration belongs to one Lua state, so it is repeated for each test after the base
        // SetUp has made the state.
        g_lua.registerClass<CastCreature>();
        g_lua.registerClass<CastItem>();
        creature = std::make_shared<CastCreature>();
        push_luavalue(creature);
        g_lua.setGlobal("creature");
    }

    // Evaluates the Lua expression, pops it as T and formats the result; a
    // failed cast gives the exception's text.
    template <typename T>
    std::string cast(const std::string& expression, const std::function<std::string(const T&)>& format)
    {
        // Asking for exactly one result means that nil also takes a stack slot, so popValue has
        // one value to pop in each case.
        run("return " + expression, 1);
        try {
            const T value = g_lua.popValue<T>();
            return format(value);
        } catch (const LuaBadValueCastException& e) {
            // Only the cast error becomes text; a different exception leaves this function and
            // fails the test.
            return e.what();
        }
    }

    std::shared_ptr<CastCreature> creature;
};

// Widening to int64_t lets one helper print a uint8_t as a number, an unscoped enum by its value
// and a uint32_t up to 4294967295 without a sign change.
std::string str(int64_t v)
{
    return std::to_string(v);
}

TEST_F(LuaValueCastTest, LuaValuesCastToNativeKinds)
{
    struct Case
    {
        const char* name;
        std::function<std::string(LuaValueCastTest&)> cast;
        std::string expected;
    };
    const auto asInt = [](const int& v) { return str(v); };
    // A number too big for the type keeps its low byte: 300 - 256 = 44.
    const auto asU8 = [](const uint8_t& v) { return str(v); };
    const auto asU32 = [](const uint32_t& v) { return str(v); };
    const auto asI64 = [](const int64_t& v) { return str(v); };
    const auto asDouble = [](const double& v) { return fmt::format("{}", v); };
    // Follows Lua's notion of truth, where nil is false but 0 is true.
    const auto asBool = [](const bool& v) { return std::string(v ? "true" : "false"); };
    // The brackets make an empty result visible: a table casts to an empty text, shown as [], and
    // raises no error.
    const auto asString = [](const std::string& v) { return "[" + v + "]"; };
    // A view stops at the first zero byte, so 'a\0b' gives [a], while the std::string cast above
    // keeps all three bytes.
    const auto asView = [](const std::string_view& v) { return "[" + std::string(v) + "]"; };
    const auto asLevel = [](const Fw::LogLevel& v) { return str(v); };
    // A scoped enum does not convert by itself, hence the explicit cast. 2^32 + 5 loses its 33rd
    // bit and gives 5.
    const auto asWide = [](const Wide& v) { return str(static_cast<uint32_t>(v)); };
    // An element that does not convert is left out and does not fail the whole cast: {1, 'x', 3}
    // gives 1,3.
    const auto asInts = [](const std::vector<int>& v) { return fmt::format("{}", fmt::join(v, ",")); };
    const auto asObject = [](const LuaObjectPtr& v) { return std::string(v ? v->getClassName() : "empty"); };
    // An object of the wrong class gives an empty handle, the same as nil, whereas a value that is
    // no object at all is a cast error.
    const auto asItem = [](const std::shared_ptr<CastItem>& v) { return std::string(v ? "item" : "empty"); };
    const auto asCallable = [](const std::function<void()>& v) { return std::string(v ? "callable" : "empty"); };
    // The hex digits read alpha, blue, green, red from the left: r = 1, g = 2, b = 3, a = 255
    // prints as ff030201. A table without alpha gets alpha 0, so pure red prints as 000000ff.
    const auto asColor = [](const Color& v) { return fmt::format("{:08x}", v.rgba()); };
    const auto asPoint = [](const Point& v) { return fmt::format("{} {}", v.x, v.y); };
    const auto asSize = [](const Size& v) { return fmt::format("{}x{}", v.width(), v.height()); };
    // Right and bottom are inclusive: x = 1, y = 2, width = 3, height = 4 gives right 1 + 3 - 1 =
    // 3 and bottom 2 + 4 - 1 = 5. The rect made from nil therefore ends at -1 -1.
    const auto asRect = [](const Rect& v) {
        return fmt::format("{} {} {} {}", v.left(), v.top(), v.right(), v.bottom());
    };

    const std::string intType = demangle_type<int>();
    // Builds the message without its "LUA ERROR: " prefix. The native name comes from
    // demangle_type, so the expected text follows the platform's spelling of the type.
    const auto castError = [](const std::string& lua, const std::string& native) {
        return fmt::format("attempt to cast a '{}' lua value to '{}'", lua, native);
    };

    // Fractions are cut towards zero, so -3.9 gives -3, but 1e300 does not fit int64_t and is an
    // error. Text has to be used up by the parse: '3 4 5' is no point and '#ff0000 x' no colour.
    // nil gives a default for numbers, handles, callables, colours, points and rects, yet for a
    // vector it is an error.
    const Case cases[] = {
        {"numeric string to int", [&](auto& t) { return t.template cast<int>("'12'", asInt); }, "12"},
        {"nil to int", [&](auto& t) { return t.template cast<int>("nil", asInt); }, "0"},
        {"3.9 to int", [&](auto& t) { return t.template cast<int>("3.9", asInt); }, "3"},
        {"-3.9 to int", [&](auto& t) { return t.template cast<int>("-3.9", asInt); }, "-3"},
        {"text to int", [&](auto& t) { return t.template cast<int>("'abc'", asInt); }, castError("string", intType)},
        {"boolean to int", [&](auto& t) { return t.template cast<int>("true", asInt); }, castError("boolean", intType)},
        {"table to int", [&](auto& t) { return t.template cast<int>("{}", asInt); }, castError("table", intType)},
        {"300 to uint8", [&](auto& t) { return t.template cast<uint8_t>("300", asU8); }, "44"},
        {"-1 to uint32", [&](auto& t) { return t.template cast<uint32_t>("-1", asU32); }, "4294967295"},
        {"2^40 to int64", [&](auto& t) { return t.template cast<int64_t>("2^40", asI64); }, "1099511627776"},
        {"huge to int64", [&](auto& t) { return t.template cast<int64_t>("1e300", asI64); },
         castError("number", demangle_type<int64_t>())},
        {"number string to double", [&](auto& t) { return t.template cast<double>("'0.5'", asDouble); }, "0.5"},
        {"function to double", [&](auto& t) { return t.template cast<double>("print", asDouble); },
         castError("function", demangle_type<double>())},
        {"nil to bool", [&](auto& t) { return t.template cast<bool>("nil", asBool); }, "false"},
        {"zero to bool", [&](auto& t) { return t.template cast<bool>("0", asBool); }, "true"},
        {"table to string", [&](auto& t) { return t.template cast<std::string>("{}", asString); }, "[]"},
        {"number to string", [&](auto& t) { return t.template cast<std::string>("12.5", asString); }, "[12.5]"},
        {"string keeps zero bytes", [&](auto& t) { return t.template cast<std::string>("'a\\0b'", asString); },
         std::string("[a\0b]", 5)},
        {"view ends at zero byte", [&](auto& t) { return t.template cast<std::string_view>("'a\\0b'", asView); },
         "[a]"},
        {"300 to 8-bit enum", [&](auto& t) { return t.template cast<Fw::LogLevel>("300", asLevel); }, "44"},
        {"text to enum", [&](auto& t) { return t.template cast<Fw::LogLevel>("'3'", asLevel); }, "3"},
        {"boolean to enum", [&](auto& t) { return t.template cast<Fw::LogLevel>("true", asLevel); },
         castError("boolean", demangle_type<Fw::LogLevel>())},
        {"2^32+5 to 32-bit enum", [&](auto& t) { return t.template cast<Wide>("2^32 + 5", asWide); }, "5"},
        {"mixed table to vector", [&](auto& t) { return t.template cast<std::vector<int>>("{1, 'x', 3}", asInts); },
         "1,3"},
        {"number to vector", [&](auto& t) { return t.template cast<std::vector<int>>("5", asInts); },
         castError("number", demangle_type<std::vector<int>>())},
        {"nil to vector", [&](auto& t) { return t.template cast<std::vector<int>>("nil", asInts); },
         castError("nil", demangle_type<std::vector<int>>())},
        {"object to base handle", [&](auto& t) { return t.template cast<LuaObjectPtr>("creature", asObject); },
         "CastCreature"},
        {"object of another class",
         [&](auto& t) { return t.template cast<std::shared_ptr<CastItem>>("creature", asItem); }, "empty"},
        {"nil to handle", [&](auto& t) { return t.template cast<LuaObjectPtr>("nil", asObject); }, "empty"},
        {"foreign userdata to handle", [&](auto& t) { return t.template cast<LuaObjectPtr>("io.stdout", asObject); },
         castError("userdata", demangle_type<LuaObjectPtr>())},
        {"number to handle", [&](auto& t) { return t.template cast<LuaObjectPtr>("5", asObject); },
         castError("number", demangle_type<LuaObjectPtr>())},
        {"function to callable", [&](auto& t) { return t.template cast<std::function<void()>>("print", asCallable); },
         "callable"},
        {"nil to callable", [&](auto& t) { return t.template cast<std::function<void()>>("nil", asCallable); },
         "empty"},
        {"table without alpha to colour",
         [&](auto& t) { return t.template cast<Color>("{r = 255, g = 0, b = 0}", asColor); }, "000000ff"},
        {"channels keep their low byte",
         [&](auto& t) { return t.template cast<Color>("{r = 256 + 1, g = 2, b = 3, a = 255}", asColor); }, "ff030201"},
        {"nil to colour", [&](auto& t) { return t.template cast<Color>("nil", asColor); }, "ffffffff"},
        {"colour text", [&](auto& t) { return t.template cast<Color>("'#ff0000'", asColor); }, "ff0000ff"},
        {"colour text with more after it", [&](auto& t) { return t.template cast<Color>("'#ff0000 x'", asColor); },
         castError("string", demangle_type<Color>())},
        {"boolean to colour", [&](auto& t) { return t.template cast<Color>("false", asColor); },
         castError("boolean", demangle_type<Color>())},
        {"table to point", [&](auto& t) { return t.template cast<Point>("{x = 3, y = -4}", asPoint); }, "3 -4"},
        {"text to point", [&](auto& t) { return t.template cast<Point>("'3 4'", asPoint); }, "3 4"},
        {"long text to point", [&](auto& t) { return t.template cast<Point>("'3 4 5'", asPoint); },
         castError("string", demangle_type<Point>())},
        {"nil to point", [&](auto& t) { return t.template cast<Point>("nil", asPoint); }, "0 0"},
        {"table to size", [&](auto& t) { return t.template cast<Size>("{width = 5}", asSize); }, "5x0"},
        {"text to size", [&](auto& t) { return t.template cast<Size>("'5 6'", asSize); }, "5x6"},
        {"table to rect",
         [&](auto& t) { return t.template cast<Rect>("{x = 1, y = 2, width = 3, height = 4}", asRect); }, "1 2 3 5"},
        {"text to rect", [&](auto& t) { return t.template cast<Rect>("'1 2 3 4'", asRect); }, "1 2 3 5"},
        {"nil to rect", [&](auto& t) { return t.template cast<Rect>("nil", asRect); }, "0 0 -1 -1"},
        {"function to rect", [&](auto& t) { return t.template cast<Rect>("print", asRect); },
         castError("function", demangle_type<Rect>())},
        {"number to callable", [&](auto& t) { return t.template cast<std::function<void()>>("5", asCallable); },
         castError("number", demangle_type<std::function<void()>>())},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = c.cast(*this);
        // An expected text that begins this way marks a row that must fail. Only the start of the
        // message is compared, since more may follow it.
        if (c.expected.starts_with("attempt to cast")) {
            EXPECT_TRUE(result.starts_with("LUA ERROR: " + c.expected)) << result;
        } else {
            EXPECT_EQ(result, c.expected);
        }
        // A failed cast has to pop its value too; a leftover would otherwise pile up under the
        // values of the following rows.
        EXPECT_EQ(g_lua.getTop(), 0);
    }
}

TEST_F(LuaValueCastTest, NativeValuesPushAsTheirLuaForms)
{
    // The largest uint32_t shows that the value does not pass through a signed 32-bit integer,
    // which would arrive in Lua as -1.
    push_luavalue(uint32_t{4294967295u});
    g_lua.setGlobal("u32");
    push_luavalue(int32_t{-5});
    g_lua.setGlobal("i32");
    push_luavalue(Fw::LogError);
    g_lua.setGlobal("level");
    // The explicit length of 3 keeps the part after the zero byte, which a plain literal
    // conversion would cut off; #bytes confirms it on the Lua side.
    push_luavalue(std::string("a\0b", 3));
    g_lua.setGlobal("bytes");
    push_luavalue(std::vector<std::string>{"x", "y"});
    g_lua.setGlobal("list");
    push_luavalue(std::map<std::string, int>{{"k", 1}, {"l", 2}});
    g_lua.setGlobal("map");
    // Inside a list each tuple becomes a table of its own, so pairsList[2][1] is 2. Pushed alone,
    // as at the end of this test, a tuple spreads over several stack slots.
    push_luavalue(std::vector<std::tuple<int, std::string>>{{1, "one"}, {2, "two"}});
    g_lua.setGlobal("pairsList");
    push_luavalue(std::shared_ptr<CastItem>());
    g_lua.setGlobal("noItem");
    EXPECT_TRUE(runBool("return u32 == 4294967295 and i32 == -5 and level == 4 and #bytes == 3"));
    EXPECT_TRUE(runBool("return #list == 2 and list[1] == 'x' and list[2] == 'y'"));
    EXPECT_TRUE(runBool("return map.k == 1 and map.l == 2"));
    EXPECT_TRUE(runBool("return pairsList[2][1] == 2 and pairsList[2][2] == 'two' and noItem == nil"));

    push_luavalue(Rect(1, 2, 3, 4));
    g_lua.setGlobal("rect");
    push_luavalue(Color(255, 128, 0, 255));
    g_lua.setGlobal("color");
    push_luavalue(Point(-1, 2));
    g_lua.setGlobal("point");
    push_luavalue(Size(7, 8));
    g_lua.setGlobal("size");
    push_luavalue(Position(100, 200, 7));
    g_lua.setGlobal("position");
    // This position reaches Lua as nil and not as a table with these coordinates, so scripts can
    // test it for absence.
    push_luavalue(Position(65535, 65535, 255));
    g_lua.setGlobal("invalid");
    EXPECT_TRUE(runBool("return rect.x == 1 and rect.y == 2 and rect.width == 3 and rect.height == 4"));
    EXPECT_TRUE(runBool("return color.r == 255 and color.g == 128 and color.b == 0 and color.a == 255"));
    EXPECT_TRUE(runBool("return point.x == -1 and point.y == 2 and size.width == 7 and size.height == 8"));
    EXPECT_TRUE(runBool("return position.x == 100 and position.y == 200 and position.z == 7 and invalid == nil"));

    // The return value is the number of stack slots used, one for each tuple member, and the
    // caller has to pop that many.
    EXPECT_EQ(push_luavalue(std::make_tuple(1, std::string("b"), true)), 3);
    EXPECT_EQ(g_lua.getTop(), 3);
    g_lua.pop(3);
}

// A std::function cast from Lua does not keep the Lua function alive. It works as long as
// something in Lua still refers to the function; after that, calling it logs an error and does
// nothing.
TEST_F(LuaValueCastTest, CallablesCallTheFunctionAndReportExpiredOnes)
{
    run("received = nil; keep = function(a, b) received = a .. b; return 7 end");
    g_lua.getGlobal("keep");
    // The global named keep holds the function, so this callable stays usable.
    const auto kept = g_lua.popValue<std::function<int(std::string, int)>>();
    EXPECT_EQ(kept("x", 1), 7);
    EXPECT_EQ(runString("return received"), "x1");

    run("return function() dropped = true end", 1);
    // The popped stack slot was the last reference to this function, so the collection below frees
    // it while the native callable lives on.
    const auto dropped = g_lua.popValue<std::function<void()>>();
    g_lua.collectGarbage();
    dropped();
    EXPECT_EQ(loggedCount("Lua function callback failed: LUA ERROR: attempt to call an expired lua function from "
                          "C++,did you forget to hold a reference for that function?"),
              1);
    EXPECT_TRUE(runBool("return dropped == nil"));
    EXPECT_EQ(g_lua.getTop(), 0);

    run("failing = function() error('inside') end");
    g_lua.getGlobal("failing");
    const auto failing = g_lua.popValue<std::function<void()>>();
    // A Lua error inside the callback ends in the log and does not reach the native caller as an
    // exception.
    failing();
    // The line break after the colon tells an error raised inside the function from the expired
    // one above, whose text follows on the same line.
    EXPECT_EQ(loggedCount("Lua function callback failed: LUA ERROR:\n"), 1);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaValueCastTest, KlmlNodesPushAsTables)
{
    const auto node = KLMLNode::create();
    // Children written without a tag become array entries, numbered from 1 in the order they were
    // written.
    for (const char* text : {"a", "b", "c"}) node->writeIn(text);
    push_luavalue(node);
    g_lua.setGlobal("list");
    EXPECT_TRUE(runBool("return #list == 3 and list[1] == 'a' and list[2] == 'b' and list[3] == 'c'"));

    const auto record = KLMLNode::create();
    // Node values are text, and the push gives them Lua types: "5" arrives as a number, "true" as
    // a boolean, and an empty value leaves its key out.
    record->writeAt("w", "5");
    record->writeAt("ok", "true");
    record->writeAt("empty", "");
    const auto nested = KLMLNode::create();
    nested->setTag("nested");
    nested->setUnique(true);
    // This node gets neither value nor children, so it must vanish from the pushed table. The
    // untagged text written after it still gets index 1, because tagged children do not use up
    // array positions.
    const auto hollow = KLMLNode::create();
    hollow->setTag("hollow");
    hollow->setUnique(true);
    nested->addChild(hollow);
    nested->writeIn("kept");
    record->addChild(nested);
    push_luavalue(record);
    g_lua.setGlobal("record");
    EXPECT_TRUE(runBool("return record.w == 5 and record.ok == true and record.empty == nil"));
    EXPECT_TRUE(runBool("return record.nested.hollow == nil and record.nested[1] == 'kept'"));

    const auto texts = KLMLNode::create();
    // These texts mark the border between numbers and strings. A minus may stand before a point,
    // so "-.5" is the number -0.5, but a bare ".5", a trailing point, a second point or an inner
    // minus leaves the text a string.
    for (const char* text : {"12", "-3", "1.5", "-.5", ".5", "5.", "1.2.3", "1-2"}) texts->writeIn(text);
    push_luavalue(texts);
    g_lua.setGlobal("texts");
    // Listing the type beside the value matters because the number 12 and the string '12' print
    // alike.
    EXPECT_EQ(runString("local r = {} for i, v in ipairs(texts) do r[i] = type(v) .. ':' .. tostring(v) end "
                        "return table.concat(r, ' ')"),
              "number:12 number:-3 number:1.5 number:-0.5 string:.5 string:5. string:1.2.3 string:1-2");

    push_luavalue(KLMLNodePtr());
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
}

TEST_F(LuaValueCastTest, TablesCastToKlmlNodes)
{
    // The keyed entries become tagged children that hold text, so the boolean false is stored as
    // "false" and is not dropped like a nil.
    run("return {name = 'x', list = {1, 2}, flag = false}", 1);
    const auto node = g_lua.popValue<KLMLNodePtr>();
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->isUnique());
    EXPECT_EQ(node->valueAt<std::string>("name", ""), "x");
    EXPECT_EQ(node->valueAt<std::string>("flag", ""), "false");
    const auto list = node->get("list");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isUnique());
    ASSERT_EQ(list->children().size(), 2u);
    // Array entries use their index as tag, so the second element of {1, 2} has tag "2" as well as
    // value "2".
    EXPECT_EQ(list->children()[0]->tag(), "1");
    EXPECT_EQ(list->children()[1]->rawValue(), "2");

    run("return 'text'", 1);
    EXPECT_THROW(g_lua.popValue<KLMLNodePtr>(), LuaBadValueCastException);
    EXPECT_EQ(g_lua.getTop(), 0);
}

// Where a node is expected, a table met again on its own path raises an error naming the way
// back, and a table too large to be a node (sub-tables shared level after level) an error of its
// own; a sub-table shared by two keys is a node under each.
TEST_F(LuaValueCastTest, TablesThatCannotBeNodesRaiseErrors)
{
    // Counts a node with all its descendants. The argument is converted before the body runs, so a
    // table that cannot be a node raises its error without reaching the count.
    g_lua.bindGlobalFunction("nodeSize", [](const KLMLNodePtr& node) {
        // The lambda captures its own std::function by reference to recurse; that is valid because
        // it is called only while count is in scope.
        std::function<int(const KLMLNodePtr&)> count = [&count](const KLMLNodePtr& n) {
            int total = 1;
            for (const auto& child : n->children()) total += count(child);
            return total;
        };
        return node ? count(node) : 0;
    });
    struct Case
    {
        const char* table;
        const char* result;
    };
    // Two shared keys double the nodes per level: 10 levels give 2^11 - 1 = 2047, and 24 levels
    // would give 33554431, hence the entry limit. A chain of 64 wraps plus the innermost table
    // gives 65 nodes and is still accepted. {a = s, b = s} counts 1 + 2 * 3 = 7. The row with both
    // a and b names no path, since Lua does not fix which key is visited first.
    const Case cases[] = {
        {"local t = {a = 1} t.self = t return t", "a table that contains itself ('self')"},
        {"local t = {} t.a = t t.b = t return t", "a table that contains itself"},
        {"local t = {x = {y = {}}} t.x.y.z = t.x return t", "a table that contains itself ('x.y.z')"},
        {"local t = {} for i = 1, 24 do t = {a = t, b = t} end return t", "a table of more than 100000 entries"},
        {"local t = {} for i = 1, 65 do t = {a = t} end return t", "a table nested more than 64 deep"},
        {"local t = {} for i = 1, 64 do t = {a = t} end return t", "65"},
        {"local s = {1, 2} return {a = s, b = s}", "7"},
        {"local t = {} for i = 1, 10 do t = {a = t, b = t} end return t", "2047"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The pcall keeps the error inside Lua, and tostring turns both a count and a message into
        // text, so one search serves both kinds of row.
        const std::string result = runString(std::string("local ok, r = pcall(nodeSize, (function() ") + c.table +
                                             " end)()) return tostring(r)");
        EXPECT_NE(result.find(c.result), std::string::npos) << result;
        EXPECT_EQ(g_lua.getTop(), 0);
    }
    // Cast from native code, the error leaves the stack as every cast error does: empty.
    run("local t = {} t.a = t return t", 1);
    EXPECT_THROW(g_lua.popValue<KLMLNodePtr>(), LuaException);
    EXPECT_EQ(g_lua.getTop(), 0);
}

} // namespace
