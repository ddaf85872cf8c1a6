/*
 * Drives speech bubbles through a hand-set clock and checks how long messages last, when they
 * merge, how they wrap, which colour they get and where they are drawn. Message expiry runs on the
 * main dispatcher, while the map's bubble list changes on the text dispatcher, so a test has to
 * move the clock and then poll before it looks at the result. The clock, the dispatchers, the map,
 * the configuration and the font manager are global, which is why the fixture sets them up and
 * puts them into a known state after each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/world/statictext.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/fonts/fontfixture.h"
#include "framework/graphics/coordsbuffer.h"
#include "support/logcapture.h"

namespace {

using namespace fonts;
using ::testing::ElementsAre;

// Bubbles on a driven clock with the logic and text dispatchers, 50 ms per
// character and a 3,000 ms minimum, and the glyph-grid font as the default font.
class StaticTextTest : public testing::Test
{
protected:
    static constexpr int64_t Start = 40'000'000;
    static constexpr Position Place{100, 100, 7};

    static void SetUpTestSuite() { FontFiles::startServices(); }
    static void TearDownTestSuite() { FontFiles::stopServices(); }

    void SetUp() override
    {
        // The dispatchers come up first because bubbles queue work on them. The font files must be
        // written before importFont reads them, and a failed import ends the test here, since text
        // sizes depend on the font.
        g_dispatcher.init(2);
        g_textDispatcher.init(2);
        m_files.writeGrid();
        m_files.write("grid.klfont", klfont("grid", GridKeys));
        ASSERT_TRUE(g_fonts.importFont("/grid"));
        g_gameConfig.setStaticDurationPerCharacter(50);
        g_gameConfig.setMinStaticTextDuration(3000);
        g_app.optimize(false);
        setNow(Start);
    }
    void TearDown() override
    {
        // Bubbles leave the map while the dispatchers still run. The configuration, the optimise
        // flag and the text scale are global, so values left behind here would change tests that
        // run later.
        g_map.cleanTexts();
        g_dispatcher.shutdown();
        g_textDispatcher.shutdown();
        g_gameConfig.setStaticDurationPerCharacter(60);
        g_gameConfig.setMinStaticTextDuration(3000);
        g_app.optimize(true);
        g_app.setStaticTextScale(1.0f);
    }

    // The clock is set in microseconds, while the tests count in milliseconds.
    static void setNow(int64_t millis) { g_clock.set(millis * 1000); }
    // Moves the clock and runs what is due on both dispatchers.
    static void runUntil(int64_t millis)
    {
        // The order matters: an expiry on the main dispatcher may post the bubble's removal to the
        // text dispatcher, so polling them in this order handles both in one call.
        setNow(millis);
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }

    static StaticTextPtr bubble(const std::string& name, uint8_t mode, const std::string& text)
    {
        auto bubble = StaticText::create();
        EXPECT_TRUE(bubble->addMessage(name, mode, text));
        return bubble;
    }

    // The leftmost glyph corner the last draw placed.
    static float drawnLeft(const StaticText& text)
    {
        // Coordinates lie as x, y pairs, so a step of two reads just the x values. With nothing
        // drawn the result stays 1e9 and fails the comparisons in the tests.
        const VertexArray& vertices = text.getCachedText().getCoords()->getVertexArray();
        float left = 1e9f;
        for (std::size_t i = 0; i < vertices.size(); i += 2) left = std::min(left, vertices.vertices()[i]);
        return left;
    }

    FontFiles m_files;
};

// The duration is length times 50 ms, raised to the 3,000 ms minimum, then doubled for some modes
// and halved when optimised. So 70 characters in mode 43 give 3,500 and then 7,000 ms, and the
// optimised yell ends at 100 * 50 * 2 / 2 = 5,000 ms.
TEST_F(StaticTextTest, MessagesExpireAfterTheirDuration)
{
    const struct
    {
        const char* name;
        std::size_t length;
        uint8_t mode;
        bool optimised;
        int64_t duration;
    } rows[] = {
        {"10-character say: the minimum", 10, 1, false, 3000},
        {"100-character say", 100, 1, false, 5000},
        {"100-character yell doubles", 100, 3, false, 10000},
        {"mode 35 doubles", 100, 35, false, 10000},
        {"mode 43 doubles", 70, 43, false, 7000},
        {"whisper does not double", 100, 2, false, 5000},
        {"optimised at a low frame rate: halved", 100, 3, true, 5000},
        {"optimised minimum", 10, 1, true, 1500},
    };
    for (const auto& row : rows) {
        setNow(Start);
        // The flag is set before the message is added, so the row's message gets its duration
        // under that setting.
        g_app.optimize(row.optimised);
        const StaticTextPtr text = bubble("A", row.mode, std::string(row.length, 'a'));
        // Probing one millisecond before the end and then at the end pins the duration exactly.
        runUntil(Start + row.duration - 1);
        EXPECT_EQ(text->getMessageCount(), 1u) << row.name;
        runUntil(Start + row.duration);
        EXPECT_EQ(text->getMessageCount(), 0u) << row.name;
    }
}

TEST_F(StaticTextTest, SaysOfOneSpeakerShareABubbleAndExpireOneByOne)
{
    const StaticTextPtr first = bubble("A", 1, "hello");
    g_map.addStaticText(first, Place);
    g_textDispatcher.poll();
    ASSERT_THAT(g_map.getStaticTexts(), ElementsAre(first));
    EXPECT_EQ(first->getPosition(), Place);

    // The second message arrives 1,000 ms later, so the two expire at 3,000 and 4,000 ms and can
    // be told apart.
    runUntil(Start + 1000);
    g_map.addStaticText(bubble("A", 1, "again"), Place);
    g_textDispatcher.poll();
    ASSERT_THAT(g_map.getStaticTexts(), ElementsAre(first)) << "merged into the bubble at the place";
    EXPECT_EQ(first->getText(), "A says:\nhello\nagain");
    EXPECT_EQ(first->getColor(), Color(239, 239, 0));

    runUntil(Start + 3000);
    EXPECT_EQ(first->getText(), "A says:\nagain");
    EXPECT_THAT(g_map.getStaticTexts(), ElementsAre(first));

    // The last expiry posts the removal to the text dispatcher.
    setNow(Start + 4000);
    // Polls the two dispatchers separately, unlike runUntil, to see the state in between: the
    // bubble has no messages left but is still on the map.
    g_dispatcher.poll();
    EXPECT_EQ(first->getMessageCount(), 0u);
    EXPECT_THAT(g_map.getStaticTexts(), ElementsAre(first));
    g_textDispatcher.poll();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
}

TEST_F(StaticTextTest, ABubbleRefusesAnotherModeOrSpeaker)
{
    const StaticTextPtr text = bubble("A", 1, "hello");
    // A bubble holds one speaker and one mode. A refused message returns false and leaves the text
    // as it was.
    EXPECT_FALSE(text->addMessage("A", 2, "psst"));
    EXPECT_FALSE(text->addMessage("B", 1, "hi"));
    EXPECT_EQ(text->getText(), "A says:\nhello");

    g_map.addStaticText(text, Place);
    g_map.addStaticText(bubble("A", 2, "psst"), Place);
    g_textDispatcher.poll();
    EXPECT_EQ(g_map.getStaticTexts().size(), 2u) << "a refused whisper gets its own bubble";
}

TEST_F(StaticTextTest, TheTwelfthMessageStandsAlone)
{
    const StaticTextPtr text = StaticText::create();
    for (int i = 1; i <= 11; ++i) ASSERT_TRUE(text->addMessage("A", 1, "m" + std::to_string(i)));
    EXPECT_EQ(text->getMessageCount(), 11u);

    // The gap separates the two deadlines: the first eleven messages would end at 3,000 ms, the
    // twelfth at 3,500 ms.
    runUntil(Start + 500);
    ASSERT_TRUE(text->addMessage("A", 1, "m12"));
    EXPECT_EQ(text->getText(), "A says:\nm12");

    // The dropped messages' expiry is cancelled: the new one keeps its own 3,000 ms.
    runUntil(Start + 3000);
    EXPECT_EQ(text->getMessageCount(), 1u);
    runUntil(Start + 3500);
    EXPECT_EQ(text->getMessageCount(), 0u);
}

TEST_F(StaticTextTest, ModesChooseTheFirstLineAndTheColour)
{
    const Color unchanged = Color::white;
    const struct
    {
        uint8_t mode;
        const char* text;
        Color color;
    } rows[] = {
        {1, "A says:\nhi", Color(239, 239, 0)},
        {2, "A whispers:\nhi", Color(239, 239, 0)},
        {3, "A yells:\nhi", Color(239, 239, 0)},
        {9, "hi", Color(254, 101, 0)},
        {34, "hi", Color(254, 101, 0)},
        {35, "hi", Color(254, 101, 0)},
        {43, "hi", Color(254, 101, 0)},
        {44, "hi", Color(254, 101, 0)},
        {10, "A says:\nhi", Color(95, 247, 247)},
        {51, "A says:\nhi", Color(95, 247, 247)},
        {7, "hi", unchanged},
    };
    for (const auto& row : rows) {
        // A new capture for each row keeps the log of mode 7 out of the other rows' checks.
        LogCapture log;
        const StaticTextPtr text = bubble("A", row.mode, "hi");
        EXPECT_EQ(text->getText(), row.text) << int(row.mode);
        EXPECT_EQ(text->getColor(), row.color) << int(row.mode);
        // Comparing the two booleans demands the log line for mode 7 and its absence for the
        // others. The cast prints the mode as a number, as a uint8_t would be printed as a
        // character.
        EXPECT_EQ(log.contains("Unknown speak type: 7"), row.mode == 7) << int(row.mode);
    }
}

TEST_F(StaticTextTest, LongSpeechWrapsAt275Pixels)
{
    std::string speech;
    for (int i = 0; i < 40; ++i) speech += "word ";
    const StaticTextPtr text = bubble("A", 1, speech);
    // The line break after the "A says:" header already counts as one, so more than one proves
    // that the speech itself was wrapped.
    EXPECT_GT(std::count(text->getText().begin(), text->getText().end(), '\n'), 1);
    EXPECT_LE(text->getCachedText().getTextSize().width(), 275);
}

TEST_F(StaticTextTest, DrawnBubblesStayInsideTheParentOnlyAtScaleOne)
{
    const StaticTextPtr text = bubble("A", 1, std::string(30, 'a'));
    const int width = text->getCachedText().getTextSize().width();
    // Over 40 pixels, the unshifted left edge computed below is at most -20 + 10 = -10, so staying
    // put and being moved to 0 give different results.
    ASSERT_GT(width, 40) << "wide enough to reach past the left edge";
    const Rect parent(0, 0, 400, 400);

    text->drawText(Point(0, 100), parent);
    EXPECT_EQ(drawnLeft(*text), 0.0f) << "moved right to the parent's left edge";

    // The same bubble, point and parent are used again, so the scale alone accounts for the
    // different left edge.
    g_app.setStaticTextScale(2.0f);
    text->drawText(Point(0, 100), parent);
    EXPECT_EQ(drawnLeft(*text), static_cast<float>(-width / 2 + 10)) << "left where it is";
}

} // namespace
