// ThingType as scripts read it: the flag names, the attribute mapping, prices and the nil defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/appearance/thingtype.h"
#include "client/declarations.h"
#include "clientluatest.h"
#include "framework/luaengine/demangle.h"

namespace {

// A thing type whose id, flags and sale entries the test sets, the way a reader fills them;
// scripts see it as a ThingType.
class TestThingType : public ThingType
{
public:
    explicit TestThingType(uint16_t id = 0) { m_id = id; }
    void setFlags(uint64_t flags) { m_flags = flags; }
    // Replaces the sale entries. A sale price is half its buy price in whole numbers, so buy
    // prices 10 and 15 give sale prices 5 and 7; the table test below expects exactly those.
    void setSales(const std::vector<uint32_t>& buyPrices)
    {
        m_npcSaleData.clear();
        // The braces fill the entry by position: name, location, sale price, buy price, currency
        // type id and currency quest flag name. Swapping the two prices would still compile.
        for (uint32_t price : buyPrices) m_npcSaleData.push_back({"trader", "town", price / 2, price, 0, ""});
    }
};

// `t` is a thing type of the test's.
class ThingTypeApi : public ClientLuaTest
{
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        // ThingType is named as the base, so that calls such as t:isGround() on an object of this
        // test class resolve to the functions bound for ThingType.
        g_lua.registerClass<TestThingType, ThingType>();
        m_type = std::make_shared<TestThingType>();
        g_lua.pushObject(m_type);
        g_lua.setGlobal("t");
    }

    // The same object that the Lua global `t` refers to, so flags or sales set through this
    // pointer are what the next script call reads.
    std::shared_ptr<TestThingType> m_type;
};

// Bits 44 to 46 have no row here, as the list goes from 43 to 47. Bits 44 and 45 are reached
// through hasAttribute in the attribute test instead.
constexpr struct
{
    int bit;
    const char* name;
} FlagNames[] = {
    {0, "isGround"},          {1, "isGroundBorder"},   {2, "isOnBottom"},       {3, "isOnTop"},
    {4, "isContainer"},       {5, "isStackable"},      {6, "isForceUse"},       {7, "isMultiUse"},
    {8, "isWritable"},        {9, "isChargeable"},     {10, "isWritableOnce"},  {11, "isFluidContainer"},
    {12, "isSplash"},         {13, "isNotWalkable"},   {14, "isNotMoveable"},   {15, "blockProjectile"},
    {16, "isNotPathable"},    {17, "isPickupable"},    {18, "isHangable"},      {19, "isHookSouth"},
    {20, "isHookEast"},       {21, "isRotateable"},    {22, "hasLight"},        {23, "isDontHide"},
    {24, "isTranslucent"},    {25, "hasDisplacement"}, {26, "hasElevation"},    {27, "isLyingCorpse"},
    {28, "isAnimateAlways"},  {29, "hasMiniMapColor"}, {30, "hasLensHelp"},     {31, "isFullGround"},
    {32, "isIgnoreLook"},     {33, "isCloth"},         {34, "isMarketable"},    {35, "isUsable"},
    {36, "isWrapable"},       {37, "isUnwrapable"},    {38, "hasWearOut"},      {39, "hasClockExpire"},
    {40, "hasExpire"},        {41, "hasExpireStop"},   {42, "isPodium"},        {43, "isTopEffect"},
    {47, "isAmmo"},           {48, "hasFloorChange"},  {49, "isDualWield"},     {50, "hasSkillWheelGem"},
};

// Tries each bit against all the names, so a function bound to a neighbour's bit fails both on its
// own row and on the neighbour's.
TEST_F(ThingTypeApi, EachFlagNameAnswersItsBitAlone)
{
    // Bits 0 to 43 make 44 rows and bits 47 to 50 make 4 more. A row dropped by mistake would
    // otherwise just go untested.
    ASSERT_EQ(std::size(FlagNames), 48u);
    for (const auto& row : FlagNames) {
        m_type->setFlags(uint64_t(1) << row.bit);
        // Gathers the names that answer true while one bit is set. With bit 5 the text must be
        // "isStackable" and nothing more; a second name answering would lengthen it.
        std::string trueNames;
        for (const auto& other : FlagNames)
            if (runBool(std::string("return t:") + other.name + "() == true")) trueNames += other.name;
        EXPECT_EQ(trueNames, row.name) << "bit " << row.bit;
        // The reverse check also sets the bits that have no row. A function that read, say, bit 44
        // besides its own would pass the first check and answer true here.
        m_type->setFlags(~(uint64_t(1) << row.bit));
        EXPECT_EQ(probe(std::string("t:") + row.name + "()"), "false") << "all bits but " << row.bit;
    }
}

// Attribute numbers are not bit numbers: attribute 9 reads bit 10, 36 reads bit 37 and 37 reads
// bit 43. A missing argument and nil both act as attribute 0.
TEST_F(ThingTypeApi, AttributesMapToTheirFlags)
{
    const struct
    {
        const char* attribute;
        int bit; // -1: no bit
    } rows[] = {{"0", 0},   {"8", 8},     {"9", 10},    {"36", 37},   {"37", 43},  {"38", -1},
                {"39", 38}, {"43", 42},   {"44", 45},   {"251", 44},  {"252", 48}, {"254", 9},
                {"45", -1}, {"253", -1},  {"nil", 0},   {"", 0}};
    for (const auto& row : rows) {
        const std::string call = std::string("t:hasAttribute(") + row.attribute + ")";
        // With all bits set, a false answer means that the attribute has no bit. Clearing a single
        // bit afterwards must turn the answer false, which pins the attribute to that very bit.
        m_type->setFlags(~uint64_t(0));
        EXPECT_EQ(probe(call), row.bit >= 0 ? "true" : "false") << call << " with every bit set";
        // Has to come before the shift below, since shifting by -1 is undefined.
        if (row.bit < 0) continue;
        m_type->setFlags(~(uint64_t(1) << row.bit));
        EXPECT_EQ(probe(call), "false") << call << " without bit " << row.bit;
    }
    EXPECT_EQ(probe("t:hasAttribute('x')"), "refused string as ThingAttr");
}

// The rows act on one object in turn, so the "true" rows clear the bit between the others and let
// each of those show that it sets it again. A missing argument and nil count as false.
TEST_F(ThingTypeApi, SetPathableDrivesTheNotPathableBit)
{
    const struct
    {
        const char* argument;
        const char* notPathable;
    } rows[] = {{"false", "true"}, {"true", "false"}, {"", "true"}, {"true", "false"}, {"nil", "true"}};
    for (const auto& row : rows) {
        run(std::string("t:setPathable(") + row.argument + ")", 0);
        EXPECT_EQ(probe("t:isNotPathable()"), row.notPathable) << row.argument;
    }
    // The flags started at 0 and the last row, nil, left the type not pathable, so bit 16 must be
    // the single one set.
    EXPECT_EQ(m_type->getFlags(), uint64_t(1) << 16) << "no other bit moved";
}

// The first three ids answer a fixed price whatever their entries say. Id 3044 answers the mean of
// its buy prices, rounded down: 10 and 15 give 12. Two prices of 2,000,000,000 add up to more than
// a signed 32-bit number holds, yet the mean must come out right; without entries it is 0.
TEST_F(ThingTypeApi, MeanPriceOfCoinsAndSaleEntries)
{
    const struct
    {
        int id;
        std::vector<uint32_t> prices;
        const char* mean;
    } rows[] = {
        {3043, {5, 7}, "10000"},
        {3031, {500}, "1"},
        {3035, {}, "100"},
        {3044, {10, 15}, "12"},
        {3044, {2'000'000'000, 2'000'000'000}, "2000000000"},
        {3044, {}, "0"},
    };
    for (const auto& row : rows) {
        // A new type for each row, because the id is given at construction; the global is then
        // pointed at it.
        const auto type = std::make_shared<TestThingType>(row.id);
        type->setSales(row.prices);
        g_lua.pushObject(type);
        g_lua.setGlobal("coin");
        EXPECT_EQ(probe("coin:getMeanPrice()"), row.mean) << row.id;
    }
}

TEST_F(ThingTypeApi, SaleEntriesAndMarketDataAreTables)
{
    m_type->setSales({10, 15});
    EXPECT_EQ(probe("t:getNpcSaleData()"),
              "{{\"buyPrice\"=10,\"currencyObjectTypeId\"=0,\"currencyQuestFlagDisplayName\"=\"\",\"location\"=\"town\","
              "\"name\"=\"trader\",\"salePrice\"=5},{\"buyPrice\"=15,\"currencyObjectTypeId\"=0,"
              "\"currencyQuestFlagDisplayName\"=\"\",\"location\"=\"town\",\"name\"=\"trader\",\"salePrice\"=7}}");
    EXPECT_EQ(probe("t:getMarketData()"),
              "{\"category\"=0,\"name\"=\"\",\"requiredLevel\"=0,\"restrictVocation\"=0,\"showAs\"=0,\"tradeAs\"=0}");
    EXPECT_EQ(probe("t:getSprites()"), "{}");
    EXPECT_EQ(probe("ThingType.create(1, 2):getCategory()"), "4");
}

// A call on nil is skipped with a warning and gives the default of its result type, which is not
// zero throughout: a size is -1 by -1 and a light has colour 215.
TEST_F(ThingTypeApi, NilObjectsAnswerTheDefaultsAndOtherValuesAreRefused)
{
    const struct
    {
        const char* call;
        const char* result;
    } rows[] = {
        {"ThingType.getSize(nil)", "{\"height\"=-1,\"width\"=-1}"},
        {"ThingType.getWidth(nil)", "0"},
        {"ThingType.getCategory(nil)", "0"},
        {"ThingType.getDisplacement(nil)", "{\"x\"=0,\"y\"=0}"},
        {"ThingType.getLight(nil)", "{\"color\"=215,\"intensity\"=0}"},
        {"ThingType.getMarketData(nil)",
         "{\"category\"=0,\"name\"=\"\",\"requiredLevel\"=0,\"restrictVocation\"=0,\"showAs\"=0,\"tradeAs\"=0}"},
        {"ThingType.getNpcSaleData(nil)", "{}"},
        {"ThingType.getRestrictVocation(nil)", "{}"},
        {"ThingType.getName(nil)", "\"\""},
        {"ThingType.isContainer(nil)", "false"},
        {"ThingType.getDefaultAction(nil)", "0"},
    };
    for (const auto& row : rows) {
        // The log keeps the warnings of the earlier rows, so the row is judged by the increase of
        // one and not by the total.
        const int warnings = loggedCount("member function call skipped because the passed object is nil");
        EXPECT_EQ(probe(row.call), row.result) << row.call;
        if (std::string(row.call).find("(nil)") != std::string::npos) {
            EXPECT_EQ(loggedCount("member function call skipped because the passed object is nil"), warnings + 1)
                << row.call;
        }
    }
    // A number is refused, where nil was merely skipped. The type name in the message comes from
    // demangle_type, as its spelling can differ between compilers.
    EXPECT_EQ(probe("ThingType.getSize(5)"), "refused number as " + demangle_type<ThingTypePtr>());
}

} // namespace
