/*
 * Checks the item and sprite widgets against real sprite and thing files: their texts, events,
 * style attributes and what they draw. The fixture writes three sprites and three items, loads
 * them, and exposes one item widget to Lua, where a handler counts item changes. Tests then change
 * the widget and look at its text, the counter, or the draw commands and pixels it produces.
 * Sprites and item types are global state that the widget draws from, so they are loaded before it
 * is made and unloaded after it is released.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Before the context header: X11 defines None, a display type name.
#include "client/ui/uiitem.h"
#include "client/ui/uisprite.h"
#include "client/world/item.h"
#include "framework/core/eventdispatcher.h"
#include "framework/ui/uitestfixture.h"

#include "client/thingdrawfixture.h"
#include "framework/texmgr/uipoolfixture.h"
#include "widgetpixels.h"

namespace {

// Item 100 stackable, 101 plain, each one solid sprite; 102 red on its left half only; the widget "w" logs
// "onItemChange" into `log`.
class UIItemTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_dispatcher.init(2);
        luafunctions::registerUIWidget();
        g_lua.registerClass<Item>();
        g_lua.registerClass<UIItem, UIWidget>();
        g_lua.registerClass<UISprite, UIWidget>();
        // Alpha 0 makes a pixel transparent in the written sprite, so just columns 0 to 15 get
        // colour.
        std::vector<assets::Rgba> leftHalf(32 * 32, {0, 0, 0, 0});
        for (int i = 0; i < 32 * 32; ++i)
            if (i % 32 < 16) leftHalf[i] = {200, 10, 10, 255};
        // The position in this list sets the sprite id, starting at 1, which the groups below
        // refer to.
        writeSpriteRecords({sprite(std::vector<assets::Rgba>(32 * 32, {200, 10, 10, 255})),
                            sprite(std::vector<assets::Rgba>(32 * 32, {10, 200, 10, 255})), sprite(leftHalf)});
        assets::DatGroup first;
        first.sprites = {1};
        assets::DatGroup second;
        second.sprites = {2};
        std::array<std::vector<assets::DatThing>, 4> things;
        assets::DatGroup third;
        third.sprites = {3};
        // The position sets the item id, starting at 100.
        things[ThingCategoryItem] = {thing(first, assets::attr(ThingAttrStackable)), thing(second), thing(third)};
        useLayout(assets::DatLayout{});
        ASSERT_TRUE(loadDat(assets::datFile(1, things, assets::DatLayout{}))) << m_log.all();

        widget = UIItem::create();
        widget->setId("w");
        widget->setRect(Rect(0, 0, 32, 32));
        push_luavalue(UIWidgetPtr(widget));
        g_lua.setGlobal("w");
        run("log = 0 function w:onItemChange() log = log + 1 end");
    }
    void TearDown() override
    {
        // The test's hold on the widget goes first, then events still queued are run while the
        // dispatcher and the loaded things exist.
        widget.reset();
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        ThingDrawTest::TearDown();
    }
    static void run(std::string_view code)
    {
        g_lua.loadBuffer(code, "test chunk");
        g_lua.safeCall(0, 0);
    }
    static int changes()
    {
        // getGlobal pushes the value and popInteger takes it off, which leaves the Lua stack as it
        // was.
        g_lua.getGlobal("log");
        return g_lua.popInteger();
    }
    std::vector<const DrawObject*> draw() const
    {
        return uipool::record([this] { widget->drawSelf(DrawPoolType::ForegroundUI); });
    }

    std::shared_ptr<UIItem> widget;
};

TEST_F(UIItemTest, CountAndDurationTexts)
{
    struct Case
    {
        int id;
        int count;
        int displayCount;
        std::string text;
    };
    // A count shows for a stackable item from 2 up, and thousands are cut, not rounded: 25999
    // gives 25K. A display count above 0 takes precedence, even for a single item or one that does
    // not stack.
    const std::vector<Case> counts{{100, 1, 0, ""},        {100, 2, 0, "2"},       {100, 1500, 0, "1,500"},
                                   {100, 10000, 0, "10K"}, {100, 25999, 0, "25K"}, {100, 1, 1, "1"},
                                   {101, 5, 0, ""},        {101, 5, 3, "3"}};
    for (const Case& test : counts) {
        widget->setItemId(test.id);
        widget->setItemCount(test.count);
        widget->setDisplayCount(test.displayCount);
        EXPECT_EQ(widget->countText(), test.text) << test.id << " " << test.count << " " << test.displayCount;
    }
    widget->setShowCount(false);
    EXPECT_EQ(widget->countText(), "");

    // Just the two largest units are shown: 3661 seconds are 1 h 1 min 1 s, and the last second is
    // left out.
    const std::vector<std::pair<uint32_t, std::string>> durations{{3661, "1h01m"}, {61, "1m01"}, {59, "59s"}, {0, ""}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(UIItem::formatDuration(seconds), text) << seconds;
}

TEST_F(UIItemTest, ItemChangesRaiseTheEvent)
{
    widget->setItemId(100);
    ASSERT_TRUE(widget->getItem());
    EXPECT_EQ(widget->getItemId(), 100);
    // Out of range ids give an item of id 0.
    widget->setItemId(500);
    EXPECT_EQ(widget->getItemId(), 0);
    // Id 0 removes the item, unlike 500, which leaves an item behind. Both count as changes, so
    // with the first call there are three.
    widget->setItemId(0);
    EXPECT_FALSE(widget->getItem());
    EXPECT_EQ(changes(), 3);

    widget->setItem(Item::create(101));
    // A display count raises no event, so just the two setItem calls add to the three before. Nor
    // does it give any text once the item is gone.
    widget->setDisplayCount(4);
    widget->setItem(nullptr);
    EXPECT_EQ(widget->getItemId(), 0);
    EXPECT_EQ(widget->countText(), "");
    EXPECT_EQ(changes(), 5);
}

TEST_F(UIItemTest, DrawingLeavesTheSharedItemAlone)
{
    const ItemPtr shared = Item::create(100);
    widget->setItem(shared);
    widget->setColor(Color(255, 0, 0, 255));
    // The server turns the world item into another.
    shared->setId(101);
    // The widget's red tint and the id it was given must not be written back to an item that
    // others hold too.
    EXPECT_FALSE(draw().empty());
    EXPECT_EQ(shared->getId(), 101u);
    EXPECT_EQ(shared->getColor(), Color::white);
}

TEST_F(UIItemTest, AFlipMirrorsTheItem)
{
    widget->setRect(Rect(0, 0, 64, 64));
    widget->setItemId(102);
    // The 32-pixel sprite is drawn at twice its size, so its 16 red columns cover 32 pixels.
    EXPECT_EQ(widgetpixels::redBounds(widgetpixels::redPixels(widget)), Rect(0, 0, 32, 64));
    widget->setFlipDirection(1);
    EXPECT_EQ(widgetpixels::redBounds(widgetpixels::redPixels(widget)), Rect(32, 0, 32, 64));
}

TEST_F(UIItemTest, HiddenItemDrawsNothing)
{
    widget->setItemId(100);
    // A count of 5 adds a text to the sprite, so the empty result below shows that hiding drops
    // both.
    widget->setItemCount(5);
    EXPECT_FALSE(draw().empty());
    widget->setItemVisible(false);
    EXPECT_TRUE(draw().empty());
}

TEST_F(UIItemTest, StyleReadsItemAttributesAndStopsAtABadValue)
{
    widget->applyStyle(uitest::parseStyle("I\n  item-id: 101\n  flip-direction: 1\n  virtual: true\n"));
    EXPECT_EQ(widget->getItemId(), 101);
    EXPECT_EQ(widget->getFlipDirection(), 1);
    EXPECT_TRUE(widget->isVirtual());

    // The bad id comes first, so item-visible after it is not reached and the item stays visible.
    widget->applyStyle(uitest::parseStyle("I\n  item-id: x\n  item-visible: false\n"));
    EXPECT_NE(m_log.all().find("failed to cast node value 'x' to type 'int'"), std::string::npos) << m_log.all();
    EXPECT_TRUE(widget->isItemVisible());
}

TEST_F(UIItemTest, SpriteWaitsForTheSpritesAndDrawsTinted)
{
    const auto sprite = UISprite::create();
    sprite->setRect(Rect(0, 0, 32, 32));
    sprite->setSpriteColor(Color(0, 0, 255, 255));
    sprite->setSpriteId(1);
    ASSERT_TRUE(sprite->hasSprite());
    EXPECT_EQ(sprite->getSpriteId(), 1);
    const auto objects = uipool::record([&] { sprite->drawSelf(DrawPoolType::ForegroundUI); });
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->state.color, Color(0, 0, 255, 255));

    // The failed load is used to empty the sprite manager for the steps below.
    EXPECT_FALSE(g_sprites.loadSpr("/missing")) << "a failed load leaves no sprites loaded";
    sprite->clearSprite();
    // With no sprites loaded, neither the clearing nor the new id takes effect, and the widget
    // keeps sprite 1.
    sprite->setSpriteId(2);
    EXPECT_TRUE(sprite->hasSprite());
    EXPECT_EQ(sprite->getSpriteId(), 1);
}

} // namespace
