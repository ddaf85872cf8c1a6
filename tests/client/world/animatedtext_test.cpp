/*
 * Checks rising number texts on a clock that the tests move by hand: their position, fading,
 * clipping and merging, and how the map stacks and removes them. Single texts are drawn directly
 * and judged by the glyph quads they produce, while the map's tests add texts at one position and
 * let the text dispatcher run. Times are given relative to Start, and the normal duration is 1000
 * ms. The application's optimisation setting shortens that duration, so the fixture turns it off
 * and restores it afterwards.
 */
#include <gmock/gmock.h>

#include <optional>

#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/thingdrawfixture.h"
#include "client/world/animatedtext.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/fonts/fontfixture.h"
#include "framework/graphics/text/fontmanager.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr Position Place{100, 100, 7};
// Large enough to hold a text drawn at (100, 200) wherever it rises or drifts in these tests, so
// clipping matters only where a test passes its own rectangle.
const Rect Visible(0, 0, 1000, 1000);

// Texts in the glyph-grid font (the default once imported) on a driven clock with the text
// dispatcher, drawn into the light pool of the real GL context.
class AnimatedTextTest : public ThingDrawTest
{
protected:
    // The font files have to be written before the import, which names the font without its
    // extension.
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_textDispatcher.init(2);
        m_files.emplace();
        m_files->writeGrid();
        m_files->write("grid.klfont", fonts::klfont("grid", fonts::GridKeys));
        ASSERT_TRUE(g_fonts.importFont("/grid")) << m_log.all();
        g_app.optimize(false);
    }
    // The map, the application and the game features are globals that outlive the fixture, so
    // whatever a test changed in them is put back here, and the map drops its texts before their
    // dispatcher shuts down.
    void TearDown() override
    {
        g_map.cleanTexts();
        g_textDispatcher.shutdown();
        g_app.optimize(true);
        g_app.setMaxFps(0);
        g_game.setFeature(34, false);
        m_files.reset();
        ThingDrawTest::TearDown();
    }

    // The shared default colour lets two texts merge unless a test passes another one.
    static AnimatedTextPtr text(const std::string& value, uint8_t colour = 180)
    {
        return std::make_shared<AnimatedText>(value, colour);
    }
    // Where and in which colour a draw at (100, 200) put the text; none when it was skipped.
    static std::optional<Drawn> drawnAt(const AnimatedTextPtr& text, const Rect& visible = Visible)
    {
        const auto drawn = fill([&] { text->drawText(Point(100, 200), visible); });
        if (drawn.empty()) return std::nullopt;
        // The text's rectangle: the union of its glyph quads.
        Drawn whole = drawn.front();
        for (const auto& glyph : drawn) whole.dest = whole.dest.united(glyph.dest);
        return whole;
    }
    // Polls at each millisecond instead of jumping to the end, so every scheduled event runs at
    // its own time; a target that is not in the future does nothing.
    static void runTextsUntil(int64_t millis)
    {
        for (int64_t t = g_clock.millis() + 1; t <= millis; ++t) {
            setNow(t);
            g_textDispatcher.poll();
        }
    }

    std::optional<fonts::FontFiles> m_files;
};

TEST_F(AnimatedTextTest, TheTextRisesOverItsDurationAndDriftsWithTheFeature)
{
    const auto number = text("123");
    const int width = number->getCachedText().getTextSize().width();
    ASSERT_GT(width, 0);
    // The text is centred on x = 124 and the result truncated: a width of 15 gives 116.5, so 116.
    const int left = static_cast<int>(24 - width * 0.5 + 100);

    auto drawn = drawnAt(number);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->dest.topLeft(), Point(left, 208));
    // The text climbs 48 px in 1000 ms, so at 500 ms it has gone from 208 to 184.
    setNow(Start + 500);
    EXPECT_EQ(drawnAt(number)->dest.topLeft(), Point(left, 184)) << "24 px up at half the duration";

    g_game.setFeature(34, true);
    // x - (8 t^2 / D^2 + 4 t / D) = x - 4 at t = D / 2.
    EXPECT_EQ(drawnAt(number)->dest.topLeft(), Point(left - 4, 184));

    // The offset adds to both movements: -4 + 3 = -1 across and 184 - 12 = 172 down.
    number->setOffset(Point(3, -12));
    EXPECT_EQ(drawnAt(number)->dest.topLeft(), Point(left - 1, 172));
}

TEST_F(AnimatedTextTest, TheTextFadesOutInTheLastSixth)
{
    const auto number = text("7");
    // The last sixth starts at about 833 ms, so 800 is still opaque; at 900 the remaining 100 ms
    // of 166.7 give an alpha of 0.6.
    setNow(Start + 800);
    EXPECT_EQ(drawnAt(number)->color.a(), 255);
    setNow(Start + 900);
    EXPECT_NEAR(drawnAt(number)->color.aF(), 0.6f, 0.01f);
    EXPECT_EQ(drawnAt(number)->color.rgba() & 0xFFFFFF, Color::from8bit(180).rgba() & 0xFFFFFF);
}

TEST_F(AnimatedTextTest, ATextLeavingTheVisibleRectangleAnywhereIsSkipped)
{
    const auto number = text("123");
    // The clock stands still, so each draw lands on this same rectangle; moving the left edge in
    // by one pixel, or dropping the bottom row, is enough to skip the text.
    const Rect placed = drawnAt(number)->dest;
    EXPECT_TRUE(drawnAt(number, placed)) << "edges included";
    EXPECT_FALSE(drawnAt(number, Rect(placed.left() + 1, placed.top(), placed.width(), placed.height())));
    EXPECT_FALSE(drawnAt(number, Rect(placed.left(), placed.top(), placed.width(), placed.height() - 1)));
}

TEST_F(AnimatedTextTest, OnlyYoungIntegersOfTheSameLookMerge)
{
    struct Row
    {
        const char* receiver;
        const char* other;
        bool merged;
        const char* result;
    };
    // Both sides must be whole integers that fit: a lone sign, an inner minus or twenty digits
    // refuse and leave the receiver unchanged, while an empty receiver takes over the number.
    for (const Row& row : {Row{"12", "30", true, "42"}, Row{"-5", "7", true, "2"}, Row{"12", "x", false, "12"},
                           Row{"-", "3", false, "-"}, Row{"1-2", "3", false, "1-2"},
                           Row{"99999999999999999999", "1", false, "99999999999999999999"}, Row{"", "4", true, "4"}}) {
        const auto receiver = text(row.receiver);
        EXPECT_EQ(receiver->merge(text(row.other)), row.merged) << row.receiver << " + " << row.other;
        EXPECT_EQ(receiver->getText(), row.result) << row.receiver << " + " << row.other;
    }

    const auto young = text("1");
    EXPECT_FALSE(young->merge(text("2", 30))) << "another colour";
    // The argument is created at the moment of the call, so it is the receiver's age that reaches
    // the limit: 0.4 * 1000 = 400 ms still merges, 401 does not.
    setNow(Start + 400);
    EXPECT_TRUE(young->merge(text("2")));
    setNow(Start + 401);
    EXPECT_FALSE(young->merge(text("2"))) << "older than 0.4 of the duration";
    EXPECT_EQ(young->getText(), "3");
}

TEST_F(AnimatedTextTest, TheMapMergesStacksAndRemovesItsTexts)
{
    const auto first = text("10");
    g_map.addAnimatedText(first, Place);
    g_map.addAnimatedText(text("5"), Place);
    g_textDispatcher.poll();
    EXPECT_THAT(g_map.getAnimatedTexts(), ElementsAre(first));
    EXPECT_EQ(first->getText(), "15");

    // The first text is now 500 ms old, past the merging age, so the new one is listed separately.
    setNow(Start + 500);
    const auto late = text("2");
    g_map.addAnimatedText(late, Place);
    g_textDispatcher.poll();
    EXPECT_THAT(g_map.getAnimatedTexts(), ElementsAre(first, late));
    EXPECT_EQ(late->getOffset(), Point(0, 0)) << "an older text leaves the new one in place";

    // The text "hit" is no number and cannot merge with the 100 ms old one, which has risen 4.8
    // px; 4.8 - 12 = -7.2 truncates to -7, hence 7 px down.
    setNow(Start + 600);
    const auto word = text("hit");
    g_map.addAnimatedText(word, Place);
    g_textDispatcher.poll();
    EXPECT_EQ(word->getOffset(), Point(0, 7)) << "stacked on the young text: -int(100 * 48 / 1000 - 12)";

    // Each text lives 1000 ms from its own start: the first ends at 1000, the second at 1500 and
    // the word at 1600.
    runTextsUntil(Start + 999);
    EXPECT_THAT(g_map.getAnimatedTexts(), ElementsAre(first, late, word));
    runTextsUntil(Start + 1000);
    EXPECT_THAT(g_map.getAnimatedTexts(), ElementsAre(late, word));
    runTextsUntil(Start + 1600);
    EXPECT_THAT(g_map.getAnimatedTexts(), IsEmpty());
}

TEST_F(AnimatedTextTest, ATextOnASlowOptimisedScreenLastsHalfAsLong)
{
    // Optimisation, a frame limit and a measured rate below it together halve the duration to 500
    // ms, so they are in place before the text is added.
    g_app.optimize(true);
    g_app.setMaxFps(60);
    // The measured rate is the application's; a fresh one has measured 0, below 58.
    ASSERT_LT(g_app.getFps(), 58);
    const auto number = text("1");
    g_map.addAnimatedText(number, Place);
    g_textDispatcher.poll();
    runTextsUntil(Start + 499);
    EXPECT_THAT(g_map.getAnimatedTexts(), ElementsAre(number));
    runTextsUntil(Start + 500);
    EXPECT_THAT(g_map.getAnimatedTexts(), IsEmpty());
}

} // namespace
