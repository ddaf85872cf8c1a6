// What a script gets from `<Class>.create()` with no arguments, and a minimap block nobody has seen.
#include <gtest/gtest.h>

#include <vector>

#include "client/map/minimap.h"
#include "client/ui/uicreature.h"
#include "client/ui/uigraph.h"
#include "client/ui/uiprogressrect.h"
#include "client/ui/uisprite.h"
#include "client/ui/widgetfixture.h"

namespace {

using ClientWidgetInitialState = ClientWidgetTest;

// Defaults are read straight after creation, before a setter, style or rectangle has touched the
// widget, so a changed initial value shows up here by itself.
TEST_F(ClientWidgetInitialState, NewWidgetsAndBlocksStartEmptyAndShowingEverything)
{
    const auto sprite = UISprite::create();
    EXPECT_FALSE(sprite->hasSprite());
    EXPECT_EQ(sprite->getSpriteId(), 0);
    EXPECT_EQ(sprite->getSpriteColor(), Color::white);
    EXPECT_TRUE(sprite->isSpriteVisible());

    const auto creature = UICreature::create();
    EXPECT_TRUE(creature->isCentered());
    EXPECT_EQ(creature->getCreature(), nullptr);
    EXPECT_EQ(creature->getCreatureSize(), 0);
    EXPECT_EQ(creature->getDirection(), Qel::InvalidDirection) << "no creature to face anywhere yet";

    const auto progress = UIProgressRect::create();
    EXPECT_EQ(progress->getPercent(), 0.0f);
    EXPECT_EQ(progress->getDuration(), 0u);
    EXPECT_FALSE(progress->isPercentReverse());
    EXPECT_FALSE(progress->isRunning());

    // A graph keeps its newest 100 values until a script asks for another capacity.
    const auto graph = UIGraph::create();
    // No graph exists until createGraph is called, and the labels stay empty until an update has
    // computed them.
    EXPECT_EQ(graph->getGraphsCount(), 0u);
    EXPECT_EQ(graph->getMinLabel(), "");
    graph->createGraph();
    // Of the values 1 to 150 this collects 51 to 150, the 100 newest, so the comparison fixes both
    // the default capacity and which end is trimmed.
    std::vector<int> newest;
    for (int value = 1; value <= 150; ++value) {
        graph->addValue(1, value);
        if (value > 50) newest.push_back(value);
    }
    EXPECT_EQ(graph->getValues(1), newest);

    // The block is built without a map. It has to start out asking for an update because it has no
    // texture yet to show.
    const MinimapBlock block;
    EXPECT_TRUE(block.mustUpdate()) << "a new block draws its picture at the first draw";
    EXPECT_FALSE(block.wasSeen());
    EXPECT_EQ(block.getTexture(), nullptr);
}

} // namespace
