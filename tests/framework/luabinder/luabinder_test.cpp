/*
 * Calls native code through the Lua binder and checks what crosses it: argument conversion,
 * argument counts, results, missing objects, exceptions, callbacks and heap use. The fixture binds
 * small native classes and publishes objects of them as the globals t, d, s and m. Table-driven
 * tests hand Lua expressions to eval, which runs them under pcall and turns the results or the
 * error into text; runCases then compares that text, the number of nil warnings and the stack
 * height. The other tests also work on g_lua directly and have to leave its stack balanced.
 */
#include <atomic>
#include <cstdlib>
#include <deque>
#include <list>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "framework/const.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/luaengine/luatestfixture.h"
#include "allocationcounter.h"

// No enumerators are needed: any uint32_t value is valid for this enum, and a number beyond 32
// bits, such as 2^32 + 5, must come back as 5.
enum class Wide : uint32_t
{
};

// Members of every argument and result kind a binding uses; most echo their argument.
class BinderTarget : public LuaObject
{
public:
    uint8_t u8(uint8_t v) { return v; }
    int8_t i8(int8_t v) { return v; }
    uint16_t u16(uint16_t v) { return v; }
    int i32(int v) { return v; }
    uint32_t u32(uint32_t v) { return v; }
    int64_t i64(int64_t v) { return v; }
    uint64_t u64(uint64_t v) { return v; }
    float f32(float v) { return v; }
    double f64(double v) { return v; }
    bool boolean(bool v) { return v; }
    Fw::LogLevel level(Fw::LogLevel v) { return v; }
    Wide wide(Wide v) { return v; }
    std::string text(const std::string& v) { return v; }
    // The result views the same characters as the argument, so the binder has to keep them until
    // the result has been pushed.
    std::string_view view(std::string_view v) { return v; }
    Point point(const Point& v) { return v; }
    Size size(Size v) { return v; }
    Rect rect(const Rect& v) { return v; }
    Color color(const Color& v) { return v; }
    std::shared_ptr<BinderTarget> self() { return std::static_pointer_cast<BinderTarget>(shared_from_this()); }
    std::shared_ptr<BinderTarget> other(const std::shared_ptr<BinderTarget>& v) { return v; }
    std::string join(int a, const std::string& b, bool c) { return fmt::format("{}|{}|{}", a, b, c); }
    std::tuple<int, std::string, bool> triple() { return {7, "seven", true}; }
    void touch() { ++touches; }
    const std::string& name() const { return m_name; }
    virtual std::string kind() const { return "base"; }

    std::vector<std::string> strings(const std::vector<std::string>& v) { return v; }
    std::vector<std::string> fromSet(const std::set<std::string>& v) { return {v.begin(), v.end()}; }
    std::map<std::string, std::string> fromMap(const std::unordered_map<std::string, std::string>& v)
    {
        return {v.begin(), v.end()};
    }
    std::vector<int> targets(const std::vector<std::shared_ptr<BinderTarget>>& v)
    {
        std::vector<int> marks;
        // A null handle is marked 0, so an object of another class, which converts to an empty
        // handle, still takes a place, while a value that is no object takes none: {t, 7, d, s}
        // gives 1, 2, 0.
        for (const auto& target : v)
            marks.push_back(target ? target->mark : 0);
        return marks;
    }
    std::vector<std::vector<std::string>> rows() { return {{"a", "b"}, {}, {"c"}}; }
    std::list<std::string> listed() { return {"x", "y"}; }
    std::deque<std::shared_ptr<BinderTarget>> withHole() { return {self(), nullptr, self()}; }
    // 4294967295 does not fit a signed 32-bit integer, so a result pushed through one would reach
    // Lua as -1.
    std::map<std::string, uint32_t> counts() { return {{"one", 1}, {"big", 4294967295u}}; }

    void setCallback(const std::function<void()>& callback) { m_callback = callback; }
    void setLogCallback(const std::function<void(Fw::LogLevel, std::string_view, int64_t)>& callback)
    {
        m_logCallback = callback;
    }
    void fire()
    {
        if (m_callback)
            m_callback();
    }
    void fireLog(std::string_view message)
    {
        if (m_logCallback)
            m_logCallback(Fw::LogWarning, message, 1700000000);
    }

    // Runs Lua that makes garbage and collects it before it reads the view.
    std::string viewAcrossCollection(std::string_view v)
    {
        // The loop makes 2000 distinct strings of at least 65 characters and drops them before a
        // full collection, so a view left pointing at a freed Lua string would probably read other
        // bytes afterwards.
        g_lua.loadBuffer("local t = {} for i = 1, 2000 do t[i] = ('z'):rep(64) .. i end t = nil collectgarbage()",
                         "garbage");
        g_lua.safeCall(0, 0);
        return std::string(v);
    }

    int getMark() const { return mark; }

    // Raises its failing "onFail" handler, whose error clears the stack that held the object,
    // then collects: true when the object lived through both.
    bool outlivesFailingHandler()
    {
        const int before = destroyed;
        callLuaField("onFail");
        g_lua.collectGarbage();
        // Read before the count, so that a use after free is seen under AddressSanitizer.
        const bool intact = m_name == "target";
        return intact && destroyed == before;
    }
    // The same, answering a reference into the object, which the result push reads.
    const std::string& nameAfterFailingHandler()
    {
        callLuaField("onFail");
        g_lua.collectGarbage();
        // The reference is read after this method has returned, so the object has to stay alive
        // until the binder has pushed the result, not just until the member ends.
        return m_name;
    }
    ~BinderTarget() override { ++destroyed; }
    // Shared by all instances and not reset between tests; derived objects count too, because
    // their destruction also runs this destructor. Compare differences, not totals.
    static inline int destroyed = 0;

    void throwStd() { throw std::runtime_error("boom"); }
    void throwStdext() { throw stdext::exception("bad state"); }

    int touches{0};
    int mark{0};

private:
    std::string m_name{"target"};
    std::function<void()> m_callback;
    std::function<void(Fw::LogLevel, std::string_view, int64_t)> m_logCallback;
};

class BinderDerived : public BinderTarget
{
public:
    std::string kind() const override { return "derived"; }
};

// A sibling of BinderDerived: members BinderTarget declares, bound on it, take any BinderTarget.
class BinderSibling : public BinderTarget
{};

class BinderStranger : public LuaObject
{};

class BinderSingleton
{
public:
    int add(int a, int b) { return a + b + base; }
    int getBase() const { return base; }
    void reset() { base = 0; }
    // add includes this field, so 1 + 2 + 100 = 103 proves that the call reached the instance.
    int base{100};
};
BinderSingleton g_binderSingleton;

class BinderModule : public LuaObject
{
public:
    // Reads its own arguments: returns how many it got and their sum.
    int sandbox(LuaInterface* lua)
    {
        const int count = lua->getTop();
        int64_t sum = 0;
        for (int i = 1; i <= count; ++i)
            sum += lua->toInteger(i);
        // The arguments are cleared before the two results go on, and the returned 2 tells how
        // many values on the stack are results.
        lua->clearStack();
        lua->pushInteger(count);
        lua->pushInteger(sum);
        return 2;
    }
};

namespace {

class LuaBinderTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_lua.registerClass<BinderTarget>();
        g_lua.registerClass<BinderDerived, BinderTarget>();
        g_lua.registerClass<BinderSibling, BinderTarget>();
        g_lua.registerClass<BinderStranger>();
        g_lua.registerClass<BinderModule>();

        g_lua.bindClassMemberFunction<BinderTarget>("u8", &BinderTarget::u8);
        g_lua.bindClassMemberFunction<BinderTarget>("i8", &BinderTarget::i8);
        g_lua.bindClassMemberFunction<BinderTarget>("u16", &BinderTarget::u16);
        g_lua.bindClassMemberFunction<BinderTarget>("i32", &BinderTarget::i32);
        g_lua.bindClassMemberFunction<BinderTarget>("u32", &BinderTarget::u32);
        g_lua.bindClassMemberFunction<BinderTarget>("i64", &BinderTarget::i64);
        g_lua.bindClassMemberFunction<BinderTarget>("u64", &BinderTarget::u64);
        g_lua.bindClassMemberFunction<BinderTarget>("f32", &BinderTarget::f32);
        g_lua.bindClassMemberFunction<BinderTarget>("f64", &BinderTarget::f64);
        g_lua.bindClassMemberFunction<BinderTarget>("boolean", &BinderTarget::boolean);
        g_lua.bindClassMemberFunction<BinderTarget>("level", &BinderTarget::level);
        g_lua.bindClassMemberFunction<BinderTarget>("wide", &BinderTarget::wide);
        g_lua.bindClassMemberFunction<BinderTarget>("text", &BinderTarget::text);
        g_lua.bindClassMemberFunction<BinderTarget>("view", &BinderTarget::view);
        g_lua.bindClassMemberFunction<BinderTarget>("point", &BinderTarget::point);
        g_lua.bindClassMemberFunction<BinderTarget>("size", &BinderTarget::size);
        g_lua.bindClassMemberFunction<BinderTarget>("rect", &BinderTarget::rect);
        g_lua.bindClassMemberFunction<BinderTarget>("color", &BinderTarget::color);
        g_lua.bindClassMemberFunction<BinderTarget>("self", &BinderTarget::self);
        g_lua.bindClassMemberFunction<BinderTarget>("other", &BinderTarget::other);
        g_lua.bindClassMemberFunction<BinderTarget>("join", &BinderTarget::join);
        g_lua.bindClassMemberFunction<BinderTarget>("triple", &BinderTarget::triple);
        g_lua.bindClassMemberFunction<BinderTarget>("touch", &BinderTarget::touch);
        g_lua.bindClassMemberFunction<BinderTarget>("name", &BinderTarget::name);
        g_lua.bindClassMemberFunction<BinderTarget>("kind", &BinderTarget::kind);
        g_lua.bindClassMemberFunction<BinderTarget>("strings", &BinderTarget::strings);
        g_lua.bindClassMemberFunction<BinderTarget>("fromSet", &BinderTarget::fromSet);
        g_lua.bindClassMemberFunction<BinderTarget>("fromMap", &BinderTarget::fromMap);
        g_lua.bindClassMemberFunction<BinderTarget>("targets", &BinderTarget::targets);
        g_lua.bindClassMemberFunction<BinderTarget>("rows", &BinderTarget::rows);
        g_lua.bindClassMemberFunction<BinderTarget>("listed", &BinderTarget::listed);
        g_lua.bindClassMemberFunction<BinderTarget>("withHole", &BinderTarget::withHole);
        g_lua.bindClassMemberFunction<BinderTarget>("counts", &BinderTarget::counts);
        g_lua.bindClassMemberFunction<BinderTarget>("setCallback", &BinderTarget::setCallback);
        g_lua.bindClassMemberFunction<BinderTarget>("setLogCallback", &BinderTarget::setLogCallback);
        g_lua.bindClassMemberFunction<BinderTarget>("fire", &BinderTarget::fire);
        g_lua.bindClassMemberFunction<BinderTarget>("viewAcrossCollection", &BinderTarget::viewAcrossCollection);
        g_lua.bindClassMemberFunction<BinderTarget>("throwStd", &BinderTarget::throwStd);
        g_lua.bindClassMemberFunction<BinderTarget>("throwStdext", &BinderTarget::throwStdext);
        g_lua.bindClassMemberFunction<BinderModule>("sandbox", &BinderModule::sandbox);
        // getMark is declared in BinderTarget, so its address is a pointer to a BinderTarget
        // member even when it is bound on BinderSibling. The binding therefore has to accept t and
        // d, which are not siblings, and skip s with a nil warning.
        g_lua.bindClassMemberFunction<BinderSibling>("getMark", &BinderTarget::getMark);
        g_lua.bindClassMemberFunction<BinderSibling>("siblingKind", &BinderTarget::kind);
        g_lua.bindClassMemberFunction<BinderTarget>("outlivesFailingHandler", &BinderTarget::outlivesFailingHandler);
        g_lua.bindClassMemberFunction<BinderTarget>("nameAfterFailingHandler", &BinderTarget::nameAfterFailingHandler);
        g_lua.bindClassStaticFunction<BinderTarget>("create", [] { return std::make_shared<BinderTarget>(); });
        g_lua.bindClassStaticFunction("BinderTarget", "describeTarget", [](const std::shared_ptr<BinderTarget>& t) {
            return t ? t->kind() : std::string("none");
        });

        g_lua.registerSingletonClass("g_binder");
        g_lua.bindSingletonFunction("g_binder", "add", &BinderSingleton::add, &g_binderSingleton);
        g_lua.bindSingletonFunction("g_binder", "getBase", &BinderSingleton::getBase, &g_binderSingleton);
        g_lua.bindSingletonFunction("g_binder", "reset", &BinderSingleton::reset, &g_binderSingleton);
        g_lua.bindSingletonFunction("g_binder", "twice", [](int v) { return v * 2; });
        // The singleton outlives a test and reset leaves its base at 0, so the 100 that the
        // expected sums include is restored here for the next test.
        g_binderSingleton.base = 100;

        g_lua.bindGlobalFunction("joinGlobal", [](int a, std::string_view b) { return fmt::format("{}:{}", a, b); });
        g_lua.bindGlobalFunction("device", [] { return Platform::Device{Platform::Desktop, Platform::Linux}; });
        g_lua.bindGlobalFunction("rawGlobal", [](LuaInterface* lua) {
            const int count = lua->getTop();
            lua->clearStack();
            lua->pushInteger(count);
            return 1;
        });

        target = std::make_shared<BinderTarget>();
        target->mark = 1;
        derived = std::make_shared<BinderDerived>();
        derived->mark = 2;
        setGlobalObject("t", target);
        setGlobalObject("d", derived);
        setGlobalObject("s", std::make_shared<BinderStranger>());
        setGlobalObject("m", std::make_shared<BinderModule>());

        // show writes values in a form that can be compared as text. Table keys are sorted because
        // pairs gives no fixed order. Whole numbers smaller than 2^63 in size print as integers
        // and the others with 17 digits, so -2^63 shows as -9.2233720368547758e+18. describe takes
        // what pcall returns and counts it with select, so nil results are kept instead of cutting
        // the list short.
        run(R"(
            local function show(v)
                local kind = type(v)
                if kind == 'string' then return string.format('%q', v) end
                if kind == 'number' then
                    if v == math.floor(v) and math.abs(v) < 2^63 then return string.format('%d', v) end
                    return string.format('%.17g', v)
                end
                if kind == 'table' then
                    local keys = {}
                    for k in pairs(v) do keys[#keys + 1] = k end
                    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
                    local parts = {}
                    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(v[k]) end
                    return '{' .. table.concat(parts, ',') .. '}'
                end
                if kind == 'userdata' then return 'object ' .. v:getClassName() end
                return tostring(v)
            end
            function describe(ok, ...)
                if not ok then return 'error: ' .. tostring((...)) end
                local parts = {}
                for i = 1, select('#', ...) do parts[i] = show((select(i, ...))) end
                return table.concat(parts, ', ')
            end
        )",
            0);
    }

    template<typename T>
    void setGlobalObject(std::string_view name, const std::shared_ptr<T>& object)
    {
        push_luavalue(object);
        g_lua.setGlobal(name);
    }

    // The expression's results as text, or "error: " and the Lua error.
    std::string eval(const std::string& expression)
    {
        // The expression becomes the return of a function run under pcall, so it may give several
        // values, and an error it raises comes back as text instead of ending the script. It is
        // pasted into Lua source, so escapes are read a second time: the '\\0' of a C++ literal is
        // the zero byte only once Lua has parsed it.
        return runString("return describe(pcall(function() return " + expression + " end))");
    }

    std::shared_ptr<BinderTarget> target;
    std::shared_ptr<BinderDerived> derived;
};

// Callers take nativeType from demangle_type, because the spelling of a type's name differs
// between compilers. The result is the part of the message that follows "error: " in a row's
// expected text.
std::string castError(const std::string& luaType, const std::string& nativeType)
{
    return fmt::format("C++ call failed: LUA ERROR: attempt to cast a '{}' lua value to '{}'", luaType, nativeType);
}

struct Case
{
    const char* name;
    std::string expression;
    std::string expected; // an "error: " row matches when the error contains the rest
    int nilWarnings{0};
};

// eval and the warning count come in as functions because the fixture's members are protected and
// this function stands outside the class. A row is checked for its text, its warnings and an empty
// stack, and the checks do not stop the loop, so one wrong row does not hide the rows after it.
void runCases(LuaBinderTest& test, const std::vector<Case>& cases, const std::function<std::string(const std::string&)>& eval,
              const std::function<int()>& warnings)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows leave their messages in the log, so a row is judged by the increase.
        const int before = warnings();
        const std::string result = eval(c.expression);
        if (c.expected.starts_with("error: ")) {
            EXPECT_TRUE(result.starts_with("error: ")) << "got " << result;
            // The seven characters skipped are the "error: " prefix checked above. The rest may
            // stand anywhere in the result, since Lua can put a position or other text around a
            // message.
            EXPECT_NE(result.find(c.expected.substr(7)), std::string::npos) << "got " << result;
        } else {
            EXPECT_EQ(result, c.expected);
        }
        EXPECT_EQ(warnings() - before, c.nilWarnings);
        EXPECT_EQ(g_lua.getTop(), 0);
    }
    (void)test;
}

constexpr const char* nilWarning = "Lua warning: member function call skipped because the passed object is nil";

// Goes through the conversions from Lua values to native arguments. The integers up to 32 bits
// drop the fraction and keep the low bits, while the 64-bit ones refuse a number outside their
// range. Text is accepted as a number when it reads as one. An object handle comes out empty for
// nil or for an object of another class, but raises an error for a number or a foreign userdata.
TEST_F(LuaBinderTest, ArgumentsConvertByTheirKind)
{
    // The wrapped values follow from the widths: 300 - 256 = 44, 200 - 256 = -56, 70000 - 65536 =
    // 4464. A double holds all whole numbers up to 2^53, and uint64 stops there: 2^53 passes and
    // 2^53 + 2 is refused although it is itself exact. For int64, -2^63 is the lowest value and
    // passes, while 2^63 is one past the highest and fails. In string containers a number becomes
    // its digits and a boolean or table an empty string; the set also sorts and merges, so {'b',
    // 'a', 5, {}, 'a'} leaves four entries.
    const std::vector<Case> cases = {
        {"uint8 keeps the low bits", "t:u8(300)", "44"},
        {"uint8 wraps negatives", "t:u8(-1)", "255"},
        {"uint8 truncates toward zero", "t:u8(3.9)", "3"},
        {"int8 wraps", "t:i8(200)", "-56"},
        {"uint16 wraps", "t:u16(70000)", "4464"},
        {"int from numeric text", "t:i32('12')", "12"},
        {"int truncates negatives toward zero", "t:i32(-3.9)", "-3"},
        {"missing int is nil, nil is 0", "t:i32()", "0"},
        {"int from text", "t:i32('abc')", "error: " + castError("string", demangle_type<int>())},
        {"int from boolean", "t:i32(true)", "error: " + castError("boolean", demangle_type<int>())},
        {"int from NaN", "t:i32(0/0)", "error: " + castError("number", demangle_type<int>())},
        {"int from infinity", "t:i32(math.huge)", "error: " + castError("number", demangle_type<int>())},
        {"uint8 from -infinity", "t:u8(-math.huge)", "error: " + castError("number", demangle_type<uint8_t>())},
        {"uint32 from -1", "t:u32(-1)", "4294967295"},
        {"uint32 from NaN text", "t:u32('nan')", "error: " + castError("string", demangle_type<uint32_t>())},
        {"int64 at its bottom", "t:i64(-2^63)", "-9.2233720368547758e+18"},
        {"int64 beyond its top", "t:i64(2^63)", "error: " + castError("number", demangle_type<int64_t>())},
        {"int64 beyond its bottom", "t:i64(-2^64)", "error: " + castError("number", demangle_type<int64_t>())},
        {"uint64 at 2^53", "t:u64(2^53)", "9007199254740992"},
        {"uint64 zero", "t:u64(0)", "0"},
        {"uint64 missing", "t:u64()", "0"},
        {"uint64 above 2^53", "t:u64(2^53 + 2)", "error: " + castError("number", demangle_type<uint64_t>())},
        {"uint64 negative", "t:u64(-1)", "error: " + castError("number", demangle_type<uint64_t>())},
        {"uint64 fraction", "t:u64(1.5)", "error: " + castError("number", demangle_type<uint64_t>())},
        {"float narrows", "t:f32(0.1)", "0.10000000149011612"},
        {"double from numeric text", "t:f64('2.5')", "2.5"},
        {"double from table", "t:f64({})", "error: " + castError("table", demangle_type<double>())},
        {"bool from 0 is true", "t:boolean(0)", "true"},
        {"bool from nil is false", "t:boolean(nil)", "false"},
        {"bool from empty text is true", "t:boolean('')", "true"},
        {"8-bit enum wraps", "t:level(300)", "44"},
        {"8-bit enum from numeric text", "t:level('3')", "3"},
        {"8-bit enum from boolean", "t:level(true)", "error: " + castError("boolean", demangle_type<Fw::LogLevel>())},
        {"32-bit enum keeps 32 bits", "t:wide(2^32 + 5)", "5"},
        {"string keeps zero bytes", "t:text('ab\\0cd')", "\"ab\\0cd\""},
        {"string view ends at a zero byte", "t:view('ab\\0cd')", "\"ab\""},
        {"string from number", "t:text(12)", "\"12\""},
        {"string from table", "t:text({})", "\"\""},
        {"string view from number", "t:view(2.5)", "\"2.5\""},
        {"string view from boolean", "t:view(true)", "\"\""},
        {"point from table", "t:point({x = 1, y = -2})", "{x=1,y=-2}"},
        {"size from text", "t:size('3 4')", "{height=4,width=3}"},
        {"rect from nil is invalid", "t:rect(nil)", "{height=0,width=0,x=0,y=0}"},
        {"colour from text", "t:color('#ff000080')", "{a=128,b=0,g=0,r=255}"},
        {"colour from number", "t:color(5)", "error: " + castError("number", demangle_type<Color>())},
        {"a Lua error inside a cast keeps its message",
         "t:point(setmetatable({}, {__index = function() error('no point here', 0) end}))", "error: no point here"},
        {"handle of the same object", "t:other(t) == t", "true"},
        {"handle from nil", "t:other(nil)", "nil"},
        {"handle of another class is empty", "t:other(s)", "nil"},
        {"handle from number", "t:other(5)", "error: " + castError("number", demangle_type<std::shared_ptr<BinderTarget>>())},
        {"handle from foreign userdata", "t:other(io.stdout)",
         "error: " + castError("userdata", demangle_type<std::shared_ptr<BinderTarget>>())},
        {"string list from a mixed table", "t:strings({'a', 5, true})", "{1=\"a\",2=\"5\",3=\"\"}"},
        {"string list from nil", "t:strings(nil)", "error: " + castError("nil", demangle_type<std::vector<std::string>>())},
        {"set from values", "t:fromSet({'b', 'a', 5, {}, 'a'})", "{1=\"\",2=\"5\",3=\"a\",4=\"b\"}"},
        {"set from nil", "t:fromSet(nil)", "error: " + castError("nil", demangle_type<std::set<std::string>>())},
        {"map with a numeric key", "t:fromMap({k = 'v', [3] = 4, x = true})", "{3=\"4\",k=\"v\",x=\"\"}"},
        {"map from text", "t:fromMap('x')",
         "error: " + castError("string", demangle_type<std::unordered_map<std::string, std::string>>())},
        {"objects skip values that are not objects", "t:targets({t, 7, d, s})", "{1=1,2=2,3=0}"},
        {"callback from nil", "t:setCallback(nil)", ""},
        {"callback from number", "t:setCallback(5)", "error: " + castError("number", demangle_type<std::function<void()>>())},
    };
    runCases(*this, cases, [this](const std::string& e) { return eval(e); }, [this] { return loggedCount(nilWarning); });
}

// A bound function gets as many arguments as its signature names. Missing ones read as nil and
// take what nil converts to for their type; surplus ones are dropped before conversion, so an
// extra table or function raises no error.
TEST_F(LuaBinderTest, ArgumentCountIsNormalised)
{
    // In g_binder:add(1, 2) the colon passes the g_binder table first, so it lands in a and fails
    // to convert, while g_binder:getBase() merely drops it as surplus. g_binder.reset() returns
    // nothing, which the "or" treats as nil, so getBase runs after it and sees 0. The select rows
    // count the results, because the printed text alone would not show a surplus argument coming
    // back as a result.
    const std::vector<Case> cases = {
        {"exact count", "t:join(1, 'b', true)", "\"1|b|true\""},
        {"missing trailing arguments read as nil", "t:join(1)", "\"1||false\""},
        {"no argument but the object", "t:join()", "\"0||false\""},
        {"surplus arguments are dropped unread", "t:join(1, 'b', true, {}, print, t)", "\"1|b|true\""},
        {"surplus arguments of a bool member", "t:boolean(true, 1, {})", "true"},
        {"void member returns nothing", "select('#', t:touch(1, 2))", "0"},
        {"a result is one value", "select('#', t:i32(5, 6))", "1"},
        {"tuple results are separate values", "t:triple()", "7, \"seven\", true"},
        {"tuple result count", "select('#', t:triple())", "3"},
        {"singleton without its table", "g_binder.add(1, 2)", "103"},
        {"singleton surplus argument", "g_binder.add(1, 2, 3)", "103"},
        {"singleton colon form with no arguments", "g_binder:getBase()", "100"},
        {"singleton colon form shifts the arguments", "g_binder:add(1, 2)",
         "error: " + castError("table", demangle_type<int>())},
        {"global lambda with a view", "joinGlobal(4, 'a\\0b', 'surplus')", "\"4:a\""},
        {"static create", "BinderTarget.create():getClassName()", "\"BinderTarget\""},
        {"static by class name", "BinderTarget.describeTarget(d)", "\"derived\""},
        {"singleton callable", "g_binder.twice(21)", "42"},
        {"native function reads its own stack", "rawGlobal(1, nil, 3)", "3"},
        {"singleton member changes its instance", "g_binder.reset() or g_binder.getBase()", "0"},
        {"self returns the object", "t:self() == t", "true"},
        {"reference result", "t:name()", "\"target\""},
        {"virtual member reaches the override", "d:kind()", "\"derived\""},
        {"virtual member on the base", "t:kind()", "\"base\""},
        {"base member bound on the base called with the derived", "BinderTarget.kind(d)", "\"derived\""},
        {"inherited member takes an object of its declaring class", "BinderSibling.getMark(t)", "1"},
        {"inherited member takes a sibling class", "BinderSibling.getMark(d)", "2"},
        {"inherited virtual member reaches the override", "BinderSibling.siblingKind(d)", "\"derived\""},
        {"inherited member on another class", "BinderSibling.getMark(s)", "0", 1},
    };
    runCases(*this, cases, [this](const std::string& e) { return eval(e); }, [this] { return loggedCount(nilWarning); });
}

TEST_F(LuaBinderTest, ResultsPushByTheirKind)
{
    // withHole returns its null handle second, so keys 1 and 3 are expected and the third object
    // must not move down to 2. The empty inner list of rows has to stay as an empty table in its
    // place. The round trips name their fields, which would show two of them being swapped.
    const std::vector<Case> cases = {
        {"uint32 stays positive", "t:u32(4294967295)", "4294967295"},
        {"array of arrays", "t:rows()", "{1={1=\"a\",2=\"b\"},2={},3={1=\"c\"}}"},
        {"list as an array", "t:listed()", "{1=\"x\",2=\"y\"}"},
        {"empty handle leaves a hole", "t:withHole()", "{1=object BinderTarget,3=object BinderTarget}"},
        {"map of numbers", "t:counts()", "{big=4294967295,one=1}"},
        {"device record", "device()", "{os=2,type=1}"},
        {"size round trip", "t:size({width = 5, height = 6})", "{height=6,width=5}"},
        {"rect round trip", "t:rect({x = 1, y = 2, width = 3, height = 4})", "{height=4,width=3,x=1,y=2}"},
    };
    runCases(*this, cases, [this](const std::string& e) { return eval(e); }, [this] { return loggedCount(nilWarning); });
}

// When the object is nil or of an unrelated class the member does not run: one warning is logged
// and the script gets a default result of the declared type. A number in the object's place is an
// error instead, as in t.u8(5), where the dot makes 5 the object.
TEST_F(LuaBinderTest, NilOrForeignObjectSkipsTheMemberWithItsDefault)
{
    // The defaults belong to the result types and are not zero throughout: a size is -1 by -1 and
    // a colour is opaque white. A tuple gives one default for each of its elements, and a void
    // member gives no value at all. Arguments are converted even when the member will be skipped,
    // so i32(nil, {}) fails on the table and logs no warning.
    const std::vector<Case> cases = {
        {"uint8 on nil", "BinderTarget.u8(nil, 5)", "0", 1},
        {"called with a dot", "t.u8(5)", "error: " + castError("number", demangle_type<std::shared_ptr<BinderTarget>>())},
        {"bool on nil", "BinderTarget.boolean(nil, true)", "false", 1},
        {"float on another class", "BinderTarget.f32(s, 1)", "0", 1},
        {"string on nil", "BinderTarget.text(nil, 'x')", "\"\"", 1},
        {"string view on nil", "BinderTarget.view()", "\"\"", 1},
        {"reference on nil", "BinderTarget.name(nil)", "\"\"", 1},
        {"handle on nil", "BinderTarget.self(nil)", "nil", 1},
        {"point on nil", "BinderTarget.point(nil, {x = 3, y = 3})", "{x=0,y=0}", 1},
        {"size on nil", "BinderTarget.size(nil)", "{height=-1,width=-1}", 1},
        {"rect on nil is invalid", "BinderTarget.rect(nil, {x = 1, y = 1, width = 1, height = 1})",
         "{height=0,width=0,x=0,y=0}", 1},
        {"colour on nil is white", "BinderTarget.color(s, '#000000')", "{a=255,b=255,g=255,r=255}", 1},
        {"container on nil", "BinderTarget.rows(nil)", "{}", 1},
        {"tuple on nil", "BinderTarget.triple(nil)", "0, \"\", false", 1},
        {"void on another class", "select('#', BinderTarget.touch(s))", "0", 1},
        {"virtual on nil", "BinderTarget.kind(nil)", "\"\"", 1},
        {"own arguments still converted", "BinderTarget.i32(nil, {})", "error: " + castError("table", demangle_type<int>())},
        {"self-reading member on nil", "select('#', BinderModule.sandbox(nil, 1))", "0", 1},
        {"self-reading member on a number", "BinderModule.sandbox(5)",
         "error: " + castError("number", demangle_type<std::shared_ptr<BinderModule>>())},
        {"self-reading member reads its own arguments", "m:sandbox(1, 2, 3)", "3, 6"},
    };
    runCases(*this, cases, [this](const std::string& e) { return eval(e); }, [this] { return loggedCount(nilWarning); });
    EXPECT_EQ(target->touches, 0);
}

// A C++ exception must not travel through Lua's own frames, so the binder has to turn it into a
// Lua error that pcall can catch. The last row makes an ordinary call to show that the state still
// works after two throws.
TEST_F(LuaBinderTest, ThrowingMembersBecomeCatchableLuaErrors)
{
    const std::vector<Case> cases = {
        {"standard exception", "t:throwStd()", "error: C++ std::exception: boom"},
        {"framework exception", "t:throwStdext()", "error: C++ call failed: bad state"},
        {"script goes on afterwards", "t:i32(9)", "9"},
    };
    runCases(*this, cases, [this](const std::string& e) { return eval(e); }, [this] { return loggedCount(nilWarning); });
}

TEST_F(LuaBinderTest, TheObjectLivesThroughAFailingHandlerInsideItsMember)
{
    // The object exists only as the call's first argument: the handler's error clears that slot.
    run("function failing() local o = BinderTarget.create() o.onFail = function() error('handler fails') end "
        "return o end",
        0);
    // Taken before the first eval, because failing() creates a new object on each call and both
    // counts below are relative to this one.
    const int before = BinderTarget::destroyed;
    EXPECT_EQ(eval("failing():outlivesFailingHandler()"), "true");
    // Its userdata was collected inside the call: the object goes once the call is over.
    EXPECT_EQ(BinderTarget::destroyed, before + 1);
    EXPECT_EQ(eval("failing():nameAfterFailingHandler()"), "\"target\"");
    EXPECT_EQ(BinderTarget::destroyed, before + 2);
    // Two handlers failed and each failure is logged twice, which makes four messages with the
    // handler's text.
    EXPECT_EQ(loggedCount("handler fails"), 4);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaBinderTest, EmptyStoredCallableIsABadFunctionCall)
{
    // Binding a std::function without a target is accepted; calling it throws
    // std::bad_function_call, which has to arrive as a Lua error like other standard exceptions.
    // The second eval, streamed after the check, runs only when the check fails.
    g_lua.bindGlobalFunction("empty", std::function<int(int)>());
    EXPECT_NE(eval("empty(1)").find("C++ std::exception: bad_function_call"), std::string::npos) << eval("empty(1)");
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaBinderTest, StringViewOutlivesTheLuaStringWhileTheMemberRunsLua)
{
    // The concatenation exists only as the argument: once popped, nothing in Lua holds it.
    EXPECT_EQ(eval("t:viewAcrossCollection(('v'):rep(40) .. tostring(12345))"),
              "\"" + std::string(40, 'v') + "12345\"");
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaBinderTest, CallbacksHoldTheirFunctionWeakly)
{
    // The global held keeps the function alive, because the callback itself does not. Without it
    // the collection on the next line could take the function before fire reaches it.
    run("held = function() fired = (fired or 0) + 1 end t:setCallback(held)", 0);
    g_lua.collectGarbage();
    target->fire();
    EXPECT_EQ(runString("return tostring(fired)"), "1");

    run("held = nil t:setCallback(function() fired = fired + 1 end)", 0);
    g_lua.collectGarbage();
    // The new function has no reference left in Lua, so the collection has removed it. fire must
    // log one failure and leave fired at 1, where a call that still ran would have made it 2.
    const int failures = loggedCount("Lua function callback failed: ");
    target->fire();
    EXPECT_EQ(loggedCount("Lua function callback failed: ") - failures, 1);
    EXPECT_EQ(loggedCount("attempt to call an expired lua function from C++,did you forget to hold a reference for "
                          "that function?"),
              1);
    EXPECT_EQ(runString("return tostring(fired)"), "1");
    EXPECT_EQ(g_lua.getTop(), 0);

    run("t:setCallback(nil)", 0);
    target->fire();
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaBinderTest, WeakReferenceIdsSkipEntriesStillAlive)
{
    // The weak table is the registry's table whose metatable makes its values weak.
    run(R"(
        function weakTable()
            for _, v in pairs(debug.getregistry()) do
                local mt = type(v) == 'table' and getmetatable(v)
                if mt and mt.__mode == 'v' then return v end
            end
        end
    )",
        0);
    run("return function() end", 1);
    // weakRef takes the function off the stack and returns its id, which tells the test where the
    // counter stands.
    const int first = g_lua.weakRef();
    // The next two ids hold a live callback, as after the counter wrapped around.
    run(fmt::format("live = function() end local w = weakTable() w[{}] = live w[{}] = live", first + 1, first + 2), 0);
    run("return function() end", 1);
    // The next ids, first + 1 and first + 2, are occupied, so they must be passed over: with first
    // = 5, ids 6 and 7 are taken and the answer is 8. The global live holds the function strongly,
    // otherwise a collection could empty both weak entries and free their ids.
    EXPECT_EQ(g_lua.weakRef(), first + 3);
    EXPECT_TRUE(runBool(fmt::format("local w = weakTable() return w[{}] == live and w[{}] == live", first + 1, first + 2)));
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaBinderTest, LogCallbackReceivesLevelMessageAndTime)
{
    run("function onLog(level, message, when) got = {level, message, when} end t:setLogCallback(onLog)", 0);
    // The explicit length of 3 keeps the zero byte and what follows it, which a plain literal
    // would lose. The message must reach Lua whole, unlike a view argument coming from Lua, which
    // ends at the zero byte.
    target->fireLog(std::string_view("a\0b", 3));
    EXPECT_EQ(runString("return describe(true, got)"), "{1=3,2=\"a\\0b\",3=1700000000}");

    // Nothing but the callback's weak reference holds this function, so it has to be fired before
    // a collection takes it.
    run("t:setLogCallback(function() error('log handler broke') end)", 0);
    target->fireLog("x");
    EXPECT_EQ(loggedCount("Lua exception: "), 1);
    EXPECT_EQ(loggedCount("Lua function callback failed: LUA ERROR:\n"), 1);
    // One failure gives two messages, the Lua exception and the failed callback, and both carry
    // the handler's text.
    EXPECT_EQ(loggedCount("log handler broke"), 2);
    EXPECT_EQ(g_lua.getTop(), 0);
}

// Compares the number of native allocations before and after a loop of 3000 scalar calls, so a
// single allocation on one of the three call paths would show up as 1000. Only operator new is
// counted; memory taken straight from malloc is not.
TEST_F(LuaBinderTest, ScalarCallsMakeNoHeapAllocation)
{
    g_lua.loadBuffer("local t = t local s = 0 for i = 1, 1000 do s = s + t:i32(i) + t:u8(i) + g_binder.add(i, 1) end "
                     "return s",
                     "loop");
    // ref takes the compiled chunk off the stack and keeps it, so that the same function can be
    // pushed and run twice. Compiling it again for the second run could bring back first-call work
    // that the warm-up is there to remove.
    const int chunk = g_lua.ref();
    g_lua.getRef(chunk);
    g_lua.safeCall(0, 1); // warm up: first calls may build caches
    g_lua.pop();

    g_lua.getRef(chunk);
    const long before = allocationCount();
    g_lua.safeCall(0, 1);
    const long after = allocationCount();
    EXPECT_EQ(after - before, 0);
    EXPECT_GT(g_lua.popNumber(), 0);
    g_lua.unref(chunk);
}

} // namespace

namespace {

// Heap allocations made by the second run of a chunk (the first may build caches).
long allocationsOfSecondRun(std::string_view code)
{
    g_lua.loadBuffer(code, "loop");
    const int chunk = g_lua.ref();
    long allocations = 0;
    // Both passes are measured, but the second overwrites the first, so the count returned is that
    // of the warmed-up run.
    for (int pass = 0; pass < 2; ++pass) {
        g_lua.getRef(chunk);
        const long before = allocationCount();
        g_lua.safeCall(0, 1);
        allocations = allocationCount() - before;
        // The chunk has to return a positive number: popping it keeps the stack level between the
        // passes, and the check proves that the calls really produced something.
        EXPECT_GT(g_lua.popNumber(), 0);
    }
    g_lua.unref(chunk);
    return allocations;
}

TEST_F(LuaBinderTest, EveryCallFormMakesNoHeapAllocation)
{
    // Each road once: the exact class, a derived object (handle road), a
    // lambda, and the full __index of a class whose object has a fields table.
    run("d.mark = 1", 0);
    // The locals keep global lookups out of the loop. t:boolean(i) is true on each turn, since Lua
    // treats all numbers as true, so the sum grows and passes the positive check.
    EXPECT_EQ(allocationsOfSecondRun(R"(
        local t, d, BinderTarget, g_binder = t, d, BinderTarget, g_binder
        local s = 0
        for i = 1, 1000 do
            s = s + t:i32(i) + BinderTarget.f64(t, i) + d:i32(i) + d:u8(i) + g_binder.twice(i)
            if t:boolean(i) then s = s + 1 end
        end
        return s
    )"),
              0);
}

} // namespace
