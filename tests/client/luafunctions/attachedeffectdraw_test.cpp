// Child effects that scripts attach to an attached effect, drawn into the pools of a real GL context.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/attachedeffectmanager.h"
#include "framework/luaengine/luavaluecasts.h"
#include "support/logcapture.h"
#include "thingdrawluatest.h"

namespace {

constexpr const char* NotAnEffect =
    "AttachedEffect::attachEffect: the child is not an attached effect; nothing attached.";
constexpr const char* HoldsItself =
    "AttachedEffect::attachEffect: the child is this effect or contains it; nothing attached.";

// Effect 1: one solid sprite; a Lua state with the program's script API.
class AttachedEffectChildrenApi : public ThingDrawLuaTest
{
protected:
    void SetUp() override
    {
        ThingDrawLuaTest::SetUp();
        writeSprites({{10, 20, 30, 255}});
        assets::DatGroup group;
        group.sprites = {1};
        ASSERT_TRUE(load(ThingCategoryEffect, {thing(group)})) << m_log.all();
    }
    void TearDown() override
    {
        lua("a, b, c, d = nil");
        g_lua.collectGarbage();
        g_attachedEffects.clear();
        ThingDrawLuaTest::TearDown();
    }
    static AttachedEffectPtr global(const char* name)
    {
        g_lua.getGlobal(name);
        return std::dynamic_pointer_cast<AttachedEffect>(g_lua.popValue<LuaObjectPtr>());
    }
    // The rectangles one draw of the effect and its children queued; the light pass runs as well.
    static std::size_t drawn(const AttachedEffectPtr& effect)
    {
        LightView light;
        light.setInUse(true);
        return fill([&] {
                   effect->draw(Point(100, 100), false, nullptr);
                   effect->drawLight(Point(100, 100), &light);
               })
            .size();
    }
};

TEST_F(AttachedEffectChildrenApi, RefusedChildrenAreNotStoredAndTheEffectStillDraws)
{
    const struct
    {
        const char* name;
        const char* script;
        const char* warning;
        const char* children; // of a, b and c afterwards
        std::size_t drawn;    // rectangles of a with its children
    } rows[] = {
        {"nil", "a:attachEffect(nil)", NotAnEffect, "0 0 0", 1},
        {"no argument", "a:attachEffect()", NotAnEffect, "0 0 0", 1},
        {"an object of another class", "a:attachEffect(UIWidget.create())", NotAnEffect, "0 0 0", 1},
        {"itself", "a:attachEffect(a)", HoldsItself, "0 0 0", 1},
        {"a cycle of two", "b:attachEffect(a) a:attachEffect(b)", HoldsItself, "0 1 0", 1},
        {"a cycle of three", "c:attachEffect(a) b:attachEffect(c) a:attachEffect(b)", HoldsItself, "0 1 1", 1},
        {"a clone that holds it", "a:attachEffect(b) d = a:clone() b:attachEffect(d)", HoldsItself, "1 0 0", 2},
        {"a child shared twice", "b:attachEffect(c) a:attachEffect(b) a:attachEffect(c) c:attachEffect(a)", HoldsItself,
         "2 1 0", 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        lua("a, b, c = AttachedEffect.create(1, 2), AttachedEffect.create(1, 2), AttachedEffect.create(1, 2)");
        LogCapture log;
        lua(row.script);
        EXPECT_THAT(log.messages(Fw::LogWarning), testing::ElementsAre(row.warning));
        const std::string children = std::to_string(global("a")->getChildren().size()) + " " +
                                     std::to_string(global("b")->getChildren().size()) + " " +
                                     std::to_string(global("c")->getChildren().size());
        EXPECT_EQ(children, row.children);
        EXPECT_EQ(drawn(global("a")), row.drawn);
    }

    // The client goes on: a valid child still attaches and draws, and a clone copies only it.
    lua("a, b = AttachedEffect.create(1, 2), AttachedEffect.create(1, 2)"
        " a:attachEffect(nil) a:attachEffect(b) a:attachEffect(a) d = a:clone()");
    EXPECT_THAT(global("d")->getChildren(), testing::ElementsAre(global("b")));
    EXPECT_EQ(drawn(global("d")), 2u);
}

} // namespace
