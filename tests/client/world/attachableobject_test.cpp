/*
 * Checks how things own attached effects, widgets and particle effects, and in which order the C++
 * hooks and Lua events report attaching and detaching. Both kinds of report go into one global
 * list, so a test can compare their exact sequence. Attaching an effect calls the C++ hook at
 * once, while the announcement to scripts waits for the next dispatcher poll; detaching reports at
 * once. Widgets are also entered in the map's registry, which ties each to a single owner. Tests
 * usually poll and empty the list after setting up, so that only the step under test is left in
 * it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/attachedeffectmanager.h"
#include "client/map/map.h"
#include "client/world/item.h"
#include "client/world/thing.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luatestfixture.h"
#include "framework/platform/tempdir.h"
#include "framework/ui/uiwidget.h"
#include "support/logcapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Written by the hooks, the destructor of HookedThing and the Lua function record. It is global
// because owners held by Lua can end after the test body has finished.
std::vector<std::string> g_events;

// An owner that reports its three hooks into the same list as the script events.
class HookedThing : public Thing
{
public:
    // The name identifies the owner in the reports, both from C++ and, through getName, from Lua.
    explicit HookedThing(std::string name) : m_name(std::move(name)) {}
    // Reports the real end of the owner, which comes only when the last reference is gone,
    // including those Lua holds.
    ~HookedThing() override { g_events.push_back("destroyed " + m_name); }

    const std::string& getName() const { return m_name; }
    // This one runs inside attachEffect; the dispatched hook follows on the next poll, just before
    // the script's onAttach.
    void onAttachEffect(const AttachedEffectPtr& effect) override { hook("attach", effect); }
    void onAttachEffectDispatched(const AttachedEffectPtr& effect) override { hook("dispatched", effect); }
    void onDetachEffect(const AttachedEffectPtr& effect) override { hook("detach", effect); }

private:
    // Builds lines such as "attach hook glow", which differ from the script events' "onAttach glow
    // owner".
    void hook(const std::string& what, const AttachedEffectPtr& effect)
    {
        g_events.push_back(what + " hook " + effect->getName());
    }
    std::string m_name;
};

// Lua with the owner, effect and widget classes and recording event fields, the logic
// dispatcher driven by the test, and the clock set by it.
class AttachableObjectTest : public LuaTest
{
protected:
    static constexpr int64_t Start = 70'000;

    // The fixture binds only what the event scripts need; a test that calls more from Lua binds it
    // itself.
    void SetUp() override
    {
        LuaTest::SetUp();
        // The previous test's teardown may have added "destroyed" lines when its owners were
        // collected.
        g_events.clear();
        g_dispatcher.init(2);
        setNow(Start);
        // Base classes are registered before the classes that name them, from AttachableObject
        // down to HookedThing and Item.
        g_lua.registerClass<AttachableObject>();
        g_lua.registerClass<Thing, AttachableObject>();
        g_lua.registerClass<HookedThing, Thing>();
        g_lua.registerClass<Item, Thing>();
        g_lua.registerClass<AttachedEffect>();
        g_lua.registerClass<UIWidget>();
        // Only HookedThing gets a getName among the owners, so the script's name() falls back to
        // the class name for an Item.
        g_lua.bindClassMemberFunction<HookedThing>("getName", &HookedThing::getName);
        g_lua.bindClassMemberFunction<AttachedEffect>("getName", &AttachedEffect::getName);
        g_lua.bindClassMemberFunction<UIWidget>("getId", &UIWidget::getId);
        g_lua.bindClassMemberFunction<UIWidget>("isDestroyed", &UIWidget::isDestroyed);
        g_lua.bindGlobalFunction("record", [](const std::string& event) { g_events.push_back(event); });
        // The handlers sit on the class tables, so every effect and widget finds them without
        // setup of its own, and a test can replace them by defining them again. The suffix "
        // destroyed" shows whether a widget was already destroyed when its event came.
        run(R"(
local function name(owner) return owner.getName and owner:getName() or owner:getClassName() end
function AttachedEffect.onAttach(self, owner) record('onAttach ' .. self:getName() .. ' ' .. name(owner)) end
function AttachedEffect.onDetach(self, owner) record('onDetach ' .. self:getName() .. ' ' .. name(owner)) end
function UIWidget.onAttached(self, owner) record('onAttached ' .. self:getId() .. ' ' .. name(owner)) end
function UIWidget.onDetached(self, owner)
    record('onDetached ' .. self:getId() .. ' ' .. name(owner) .. (self:isDestroyed() and ' destroyed' or ''))
end
)");
    }
    // Events still due run first, while everything they refer to is alive; the dispatcher and Lua
    // shut down last.
    void TearDown() override
    {
        g_dispatcher.poll();
        // Owners that scripts saw go first, detaching their widgets through the map.
        g_lua.collectGarbage();
        // Once the scripts have let go, the map and the effect manager drop what is still
        // registered, so the next test can use the same ids again.
        g_map.clean();
        g_attachedEffects.clear();
        g_dispatcher.shutdown();
        LuaTest::TearDown();
    }

    // The clock is set in microseconds, while the tests count in milliseconds.
    static void setNow(int64_t millis) { g_clock.set(millis * 1000); }
    // The clock moves before the poll, so an event due exactly at that time runs in it.
    static void pollAt(int64_t millis)
    {
        setNow(millis);
        g_dispatcher.poll();
    }

    static std::shared_ptr<HookedThing> owner(const std::string& name = "owner")
    {
        return std::make_shared<HookedThing>(name);
    }
    // A registered effect of that id and name (the name shows in the events).
    static AttachedEffectPtr effect(uint16_t id, const std::string& name, uint16_t duration = 0, bool hides = false)
    {
        // A duration of 0 sets no end: such an effect is still attached after a poll. The id has
        // to be unique within a test, since lookups and detaching by id rely on it.
        g_attachedEffects.registerByThing(id, name, 0, ThingCategoryEffect);
        AttachedEffectPtr made = g_attachedEffects.getById(id);
        made->setDuration(duration);
        made->setHideOwner(hides);
        return made;
    }
    // The id appears in the events and is the key for finding or detaching the widget by id.
    static UIWidgetPtr widget(const std::string& id)
    {
        const UIWidgetPtr made = UIWidget::create();
        made->setId(id);
        return made;
    }
};

TEST_F(AttachableObjectTest, ATimedEffectIsAnnouncedNextTurnAndDetachedWhenItsTimeIsUp)
{
    const auto thing = owner();
    const auto timed = effect(1, "glow", 500);
    thing->attachEffect(timed);
    EXPECT_THAT(g_events, ElementsAre("attach hook glow"));
    EXPECT_THAT(thing->getAttachedEffects(), ElementsAre(timed));

    // The clock has not moved, so this poll runs just the announcement, with the C++ hook ahead of
    // the script event.
    pollAt(Start);
    EXPECT_THAT(g_events, ElementsAre("attach hook glow", "dispatched hook glow", "onAttach glow owner"));
    // The 500 ms count from the attach at Start: at 499 the three earlier entries are still the
    // only ones, at 500 the effect goes.
    pollAt(Start + 499);
    EXPECT_EQ(g_events.size(), 3u);
    pollAt(Start + 500);
    EXPECT_THAT(g_events, ElementsAre("attach hook glow", "dispatched hook glow", "onAttach glow owner",
                                      "detach hook glow", "onDetach glow owner"));
    EXPECT_THAT(thing->getAttachedEffects(), IsEmpty());
}

TEST_F(AttachableObjectTest, HidingEffectsHideTheOwnerUntilAllHaveLeft)
{
    const auto thing = owner();
    const auto first = effect(1, "a", 0, true), second = effect(2, "b", 0, true), plain = effect(3, "c");
    thing->attachEffect(first);
    thing->attachEffect(plain);
    thing->attachEffect(second);
    // Only the two hiding effects count, not the plain one. The count falls to 1 with the first,
    // stays there when the plain one leaves, and reaches 0 with the second.
    EXPECT_EQ(thing->getOwnerHiddenCount(), 2);
    EXPECT_TRUE(thing->detachEffect(first));
    EXPECT_TRUE(thing->isOwnerHidden());
    EXPECT_TRUE(thing->detachEffectById(3));
    EXPECT_TRUE(thing->isOwnerHidden());
    EXPECT_TRUE(thing->detachEffectById(2));
    EXPECT_FALSE(thing->isOwnerHidden());
    // Detaching an effect that is no longer listed returns false, by handle as well as by id.
    EXPECT_FALSE(thing->detachEffect(first)) << "already gone";
    EXPECT_FALSE(thing->detachEffectById(2));
}

TEST_F(AttachableObjectTest, ClearingEffectsRunsTheHooksAndOptionallyTheEvents)
{
    const auto thing = owner();
    thing->attachEffect(effect(1, "a", 0, true));
    thing->attachEffect(effect(2, "b"));
    // Lets the pending onAttach events out before the list is emptied; otherwise they could mix
    // with the detach reports.
    g_dispatcher.poll();
    g_events.clear();

    // The argument true silences the script events, but the C++ hooks still run and the hidden
    // count still returns to zero.
    thing->clearAttachedEffects(true);
    EXPECT_THAT(g_events, ElementsAre("detach hook a", "detach hook b"));
    EXPECT_THAT(thing->getAttachedEffects(), IsEmpty());
    EXPECT_FALSE(thing->isOwnerHidden());

    g_events.clear();
    thing->attachEffect(effect(3, "c"));
    g_dispatcher.poll();
    g_events.clear();
    thing->clearAttachedEffects(false);
    EXPECT_THAT(g_events, ElementsAre("detach hook c", "onDetach c owner"));
}

TEST_F(AttachableObjectTest, TemporaryEffectsLeaveThePermanentOnesInOrder)
{
    const auto thing = owner();
    const auto a = effect(1, "a"), b = effect(2, "b"), c = effect(3, "c"), d = effect(4, "d");
    b->setPermanent(true);
    d->setPermanent(true);
    // Permanent and temporary effects alternate, so the removal has to skip entries in the middle
    // and at the end of the list.
    for (const auto& e : {a, b, c, d}) thing->attachEffect(e);
    g_dispatcher.poll();
    g_events.clear();

    thing->clearTemporaryAttachedEffects();
    // Each effect completes its hook and its event before the next one is touched, in the order of
    // attaching.
    EXPECT_THAT(g_events, ElementsAre("detach hook a", "onDetach a owner", "detach hook c", "onDetach c owner"));
    EXPECT_THAT(thing->getAttachedEffects(), ElementsAre(b, d));
    // The remaining effects have moved up in the list and must still be found by their ids.
    EXPECT_EQ(thing->getAttachedEffectById(4), d);
    EXPECT_FALSE(thing->getAttachedEffectById(1));
}

TEST_F(AttachableObjectTest, AFinishedEffectIsDetachedOnTheNextTurnNotDuringTheDraw)
{
    const auto thing = owner();
    const auto finished = effect(1, "done"), running = effect(2, "running");
    // With no loops left the effect counts as finished, which the draw below notices.
    finished->setLoop(0);
    thing->attachEffect(finished);
    thing->attachEffect(running);
    g_dispatcher.poll();
    g_events.clear();

    // The draw leaves the list as it was and raises no event; the detach is queued, and the next
    // poll carries it out for the finished effect alone.
    thing->drawAttachedEffect(Point(10, 10), Point(10, 10), nullptr, false);
    EXPECT_THAT(thing->getAttachedEffects(), ElementsAre(finished, running));
    EXPECT_THAT(g_events, IsEmpty());
    g_dispatcher.poll();
    EXPECT_THAT(thing->getAttachedEffects(), ElementsAre(running));
    EXPECT_THAT(g_events, ElementsAre("detach hook done", "onDetach done owner"));
}

TEST_F(AttachableObjectTest, ObjectsWithoutAttachmentsAnswerEmpty)
{
    const auto thing = owner();
    EXPECT_THAT(thing->getAttachedEffects(), IsEmpty());
    EXPECT_THAT(thing->getAttachedWidgets(), IsEmpty());
    EXPECT_FALSE(thing->getAttachedEffectById(1));
    EXPECT_FALSE(thing->getAttachedWidgetById("w"));
    EXPECT_FALSE(thing->detachEffectById(1));
    EXPECT_FALSE(thing->detachWidgetById("w"));
    EXPECT_FALSE(thing->detachParticleEffectByName("fire"));
    // Null is accepted and ignored, for effects and widgets alike, so the list stays empty.
    thing->attachEffect(nullptr);
    thing->attachWidget(nullptr);
    EXPECT_THAT(thing->getAttachedEffects(), IsEmpty());
}

TEST_F(AttachableObjectTest, AttachedWidgetsLeaveTheTreeAndRegisterWithTheMap)
{
    const auto thing = owner();
    const UIWidgetPtr parent = widget("parent");
    const UIWidgetPtr label = widget("label");
    parent->addChild(label);
    // Draggable is set on purpose, to show below that attaching switches it off.
    label->setDraggable(true);

    // Attaching takes the widget out of its parent, so from here on the owner and the map's
    // registry keep track of it instead of the widget tree.
    thing->attachWidget(label);
    LogCapture quiet;
    thing->attachWidget(label);
    EXPECT_TRUE(quiet.empty()) << "the second attach is ignored: " << quiet.all();
    EXPECT_THAT(g_events, ElementsAre("onAttached label owner"));
    EXPECT_THAT(thing->getAttachedWidgets(), ElementsAre(label));
    EXPECT_FALSE(label->getParent());
    EXPECT_FALSE(parent->hasChild(label));
    EXPECT_FALSE(label->isDraggable());
    EXPECT_TRUE(g_map.isWidgetAttached(label));
    EXPECT_EQ(thing->getAttachedWidgetById("label"), label);

    // Attaching to the same owner again is silent, but a second owner is refused with an error,
    // and its list stays empty.
    LogCapture log;
    const auto other = owner("other");
    other->attachWidget(label);
    EXPECT_THAT(log.errors(), ElementsAre("Failed to attach widget label, this widget is already attached to map."));
    EXPECT_THAT(other->getAttachedWidgets(), IsEmpty());
    // The label is no longer a child of this parent, so destroying the parent does not reach it.
    parent->destroy();
}

TEST_F(AttachableObjectTest, DetachingAWidgetDestroysIt)
{
    const auto thing = owner();
    const UIWidgetPtr byWidget = widget("a"), byId = widget("b");
    thing->attachWidget(byWidget);
    thing->attachWidget(byId);
    g_events.clear();

    // Both ways detach and destroy the widget; a second try, or an unknown id, returns false.
    EXPECT_TRUE(thing->detachWidget(byWidget));
    EXPECT_TRUE(thing->detachWidgetById("b"));
    EXPECT_FALSE(thing->detachWidgetById("unknown"));
    EXPECT_FALSE(thing->detachWidget(byWidget));
    // By handle the event comes while the widget lives; by id the map has destroyed it already.
    EXPECT_THAT(g_events, ElementsAre("onDetached a owner", "onDetached b owner destroyed"));
    EXPECT_TRUE(byWidget->isDestroyed());
    EXPECT_TRUE(byId->isDestroyed());
    EXPECT_FALSE(g_map.isWidgetAttached(byWidget));
    EXPECT_FALSE(g_map.isWidgetAttached(byId));
    EXPECT_THAT(thing->getAttachedWidgets(), IsEmpty());
}

TEST_F(AttachableObjectTest, ADestroyedWidgetIsDetachedFromItsOwner)
{
    const auto thing = owner();
    const UIWidgetPtr label = widget("label");
    thing->attachWidget(label);
    g_events.clear();

    // Destruction starts at the widget here, not at the owner, yet it still clears the owner's
    // list and the map's entry. The event comes after the widget has been marked destroyed.
    label->destroy();
    EXPECT_THAT(thing->getAttachedWidgets(), IsEmpty());
    EXPECT_THAT(g_events, ElementsAre("onDetached label owner destroyed"));
    EXPECT_FALSE(g_map.isWidgetAttached(label));
}

TEST_F(AttachableObjectTest, ClearingWidgetsRaisesTheEventsOnlyWhenAsked)
{
    const auto thing = owner();
    const UIWidgetPtr a = widget("a"), b = widget("b");
    thing->attachWidget(a);
    thing->attachWidget(b);
    g_events.clear();
    // The flag has the opposite sense to the one of clearAttachedEffects: here true raises the
    // script events and false keeps them quiet. The widgets are destroyed and leave the map in
    // both cases.
    thing->clearAttachedWidgets(false);
    EXPECT_THAT(g_events, IsEmpty());
    EXPECT_TRUE(a->isDestroyed() && b->isDestroyed());
    EXPECT_FALSE(g_map.isWidgetAttached(a) || g_map.isWidgetAttached(b));

    const UIWidgetPtr c = widget("c");
    thing->attachWidget(c);
    g_events.clear();
    // The event carries no " destroyed" suffix, so the handler can still use the widget;
    // destruction follows it.
    thing->clearAttachedWidgets(true);
    EXPECT_THAT(g_events, ElementsAre("onDetached c owner")) << "raised while the widget lives";
    EXPECT_TRUE(c->isDestroyed());
}

TEST_F(AttachableObjectTest, DetachHandlersStillSeeTheirObjectListedAndADetachFromThemDoesNothing)
{
    using A = AttachableObject;
    // The functions are bound on the base class, so scripts can call them on the HookedThing that
    // the events pass as owner.
    g_lua.bindClassMemberFunction<A>("getAttachedEffects", &A::getAttachedEffects);
    g_lua.bindClassMemberFunction<A>("detachEffect", &A::detachEffect);
    g_lua.bindClassMemberFunction<A>("detachEffectById", &A::detachEffectById);
    g_lua.bindClassMemberFunction<A>("getAttachedWidgets", &A::getAttachedWidgets);
    g_lua.bindClassMemberFunction<A>("detachWidget", &A::detachWidget);
    g_lua.bindClassMemberFunction<A>("detachWidgetById", &A::detachWidgetById);
    g_lua.bindClassMemberFunction<AttachedEffect>("getId", &AttachedEffect::getId);
    // These definitions replace the fixture's handlers. Each one tries to detach its own object
    // again, by handle and by id, and records both answers joined together, so "falsefalse" means
    // that neither try did anything. It also counts how often the object is still listed.
    run(R"(
local function listed(list, object)
    local n = 0
    for _, o in ipairs(list) do if o == object then n = n + 1 end end
    return n
end
function AttachedEffect.onDetach(self, owner)
    local again = tostring(owner:detachEffect(self)) .. tostring(owner:detachEffectById(self:getId()))
    record('onDetach ' .. self:getName() .. ' listed ' .. listed(owner:getAttachedEffects(), self) .. ' again ' .. again)
end
function UIWidget.onDetached(self, owner)
    local again = tostring(owner:detachWidget(self)) .. tostring(owner:detachWidgetById(self:getId()))
    record('onDetached ' .. self:getId() .. ' listed ' .. listed(owner:getAttachedWidgets(), self) .. ' alive ' ..
           tostring(not self:isDestroyed()) .. ' again ' .. again)
end
)");
    const auto thing = owner();
    // Four effects and three widgets give each way of detaching an object of its own: by handle,
    // by id and by the clearing functions.
    const auto a = effect(1, "a"), b = effect(2, "b"), c = effect(3, "c"), d = effect(4, "d");
    for (const auto& e : {a, b, c, d}) thing->attachEffect(e);
    const UIWidgetPtr x = widget("x"), y = widget("y"), z = widget("z");
    for (const auto& w : {x, y, z}) thing->attachWidget(w);
    g_dispatcher.poll();
    g_events.clear();

    EXPECT_TRUE(thing->detachEffect(a));
    EXPECT_TRUE(thing->detachEffectById(2));
    EXPECT_THAT(thing->getAttachedEffects(), ElementsAre(c, d));
    // With c made permanent, clearing the temporary effects removes only d, and c is left for the
    // full clear.
    c->setPermanent(true);
    thing->clearTemporaryAttachedEffects();
    EXPECT_THAT(thing->getAttachedEffects(), ElementsAre(c));
    thing->clearAttachedEffects(false);
    EXPECT_THAT(thing->getAttachedEffects(), IsEmpty());
    EXPECT_TRUE(thing->detachWidget(x));
    // By id the map destroys the widget first, so its handler finds it neither listed nor alive:
    // "listed 0 alive false". The widgets detached by handle and by clearing are still listed once
    // and alive.
    EXPECT_TRUE(thing->detachWidgetById("y"));
    thing->clearAttachedWidgets(true);
    EXPECT_THAT(thing->getAttachedWidgets(), IsEmpty());
    EXPECT_THAT(g_events, ElementsAre("detach hook a", "onDetach a listed 1 again falsefalse", "detach hook b",
                                      "onDetach b listed 1 again falsefalse", "detach hook d",
                                      "onDetach d listed 1 again falsefalse", "detach hook c",
                                      "onDetach c listed 1 again falsefalse",
                                      "onDetached x listed 1 alive true again "
                                      "falsefalse",
                                      "onDetached y listed 0 alive false again falsefalse",
                                      "onDetached z listed 1 alive true again falsefalse"));
    EXPECT_TRUE(x->isDestroyed() && y->isDestroyed() && z->isDestroyed());
}

TEST_F(AttachableObjectTest, TheOwnersEndDestroysItsWidgetsAndDetachesItsEffectsQuietly)
{
    auto thing = owner();
    const UIWidgetPtr label = widget("label");
    thing->attachWidget(label);
    thing->attachEffect(effect(1, "glow", 0, true));
    // This poll runs onAttach, which passes the owner to Lua and so creates the second reference
    // that the collection below has to release.
    g_dispatcher.poll();
    g_events.clear();

    // The attach event handed the owner to Lua, which lets go of it at its next collection.
    thing.reset();
    // The collection drops the last reference and the owner ends here. No onDetach or onDetached
    // line appears, although the widget is destroyed and leaves the map.
    g_lua.collectGarbage();
    EXPECT_THAT(g_events, ElementsAre("destroyed owner"));
    EXPECT_TRUE(label->isDestroyed());
    EXPECT_FALSE(g_map.isWidgetAttached(label));
}

TEST_F(AttachableObjectTest, ClonedItemsShareTheEffectsButNotTheWidgetsNorTheLists)
{
    const auto item = Item::create(0);
    // The effect hides its owner, so the copy can show that the hidden state comes along with the
    // shared effect.
    const auto glow = effect(1, "glow", 0, true);
    const UIWidgetPtr label = widget("label");
    item->attachEffect(glow);
    item->attachWidget(label);
    item->setTooltip("tip");
    item->setCountOrSubType(7);
    item->setMarked("red");
    item->setPosition(Position(5, 6, 7));

    // The matcher compares pointers, so the copy lists the very same effect object, not a
    // duplicate of it.
    const ItemPtr copy = item->clone();
    EXPECT_THAT(copy->getAttachedEffects(), ElementsAre(glow));
    // A widget has one owner in the map's registry: the original keeps it.
    EXPECT_THAT(copy->getAttachedWidgets(), IsEmpty());
    EXPECT_THAT(item->getAttachedWidgets(), ElementsAre(label));
    EXPECT_TRUE(copy->isOwnerHidden());
    EXPECT_EQ(copy->getTooltip(), "tip");
    EXPECT_EQ(copy->getCountOrSubType(), 7);
    EXPECT_TRUE(copy->isMarked());
    EXPECT_EQ(copy->getPosition(), Position(5, 6, 7));

    // Emptying the copy's list must not touch the original's, even though both hold the same
    // effect.
    copy->clearAttachedEffects(true);
    EXPECT_THAT(item->getAttachedEffects(), ElementsAre(glow)) << "the lists are the copy's own";
    // An item that never had attachments can be cloned as well, and the copy answers with an empty
    // list.
    EXPECT_THAT(Item::create(0)->clone()->getAttachedEffects(), IsEmpty());
}

TEST_F(AttachableObjectTest, ParticleEffectsAttachByTypeName)
{
    // The directory is declared first, so it is removed last, after the resource manager has been
    // terminated at the end of the test.
    testing_fs::TempDir dir;
    testing_fs::writeText(dir / "effects.klps", "Effect\n  name: fire\nEffect\n  name: smoke\n");
    // Particle types come from a file, so the resource manager and its search path must be ready
    // before the import, which names the file without its extension.
    g_resources.init("test_client");
    ASSERT_TRUE(g_resources.addSearchPath(dir.path().string(), true));
    ASSERT_TRUE(g_particles.importParticle("/effects"));

    const auto thing = owner();
    thing->attachParticleEffect("fire");
    thing->attachParticleEffect("smoke");
    // The same type may be attached more than once, and each detach by name removes one: with two
    // "fire" attached, two calls succeed and the third finds none.
    thing->attachParticleEffect("fire");
    LogCapture log;
    thing->attachParticleEffect("unknown");
    EXPECT_FALSE(log.empty()) << "the particle manager reports the unknown type";
    EXPECT_TRUE(thing->detachParticleEffectByName("fire"));
    EXPECT_TRUE(thing->detachParticleEffectByName("fire"));
    EXPECT_FALSE(thing->detachParticleEffectByName("fire"));
    // "smoke" is still attached, so the owner has particles until the clear.
    EXPECT_TRUE(thing->hasAttachedParticles());
    thing->clearAttachedParticlesEffect();
    EXPECT_FALSE(thing->hasAttachedParticles());

    // The fixture does not start these two managers, so the test that uses them ends them itself,
    // particles before the resources they were loaded from.
    g_particles.terminate();
    g_resources.terminate();
}

} // namespace
