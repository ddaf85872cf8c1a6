/*
 * Checks how a widget draws its text: when the cached glyph coordinates are filled again, what
 * gets published to the foreground pool and in which colours, and where underlines land. A probe
 * derived from the widget exposes protected state, so a test can empty a buffer and read from its
 * vertex count whether the next draw filled it. The grid font fixture records draws as objects and
 * vertex counts. The TrueType fixture builds on it, renders the pools for real and reads pixels
 * back. Font, text and draw order are set in SetUp, before each test draws.
 */
#include <algorithm>
#include <utility>
#include <vector>

// Before the fixtures: X11 defines None, a display type name.
#include "framework/ui/uiwidget.h"

#include "framework/graphics/text/ttfloader.h"
#include "framework/stdext/thread.h"
#include "uifontdrawfixture.h"

namespace probes {

// Reaches the cached text coordinates, the atlas mark and the underline buffer.
class UITextDrawProbe : public UIWidget
{
public:
    void drawTextAt(const Rect& screen) { drawText(screen); }
    CoordsBuffer& coords() { return *m_textCoords; }
    // The widget's own address stands in as a mark that differs from the font's region, so the
    // next draw takes the atlas as changed.
    void forgetAtlasRegion() { m_textAtlasRegion = reinterpret_cast<const AtlasRegion*>(this); }
    void underline(const Rect& dash) { m_textDrawCoords->addRect(dash); }
    void dropFont() { m_font = nullptr; }
    // Writes the text member alone, without the update that setText brings, so the drawn text lags
    // behind until an update runs.
    void replaceTextQuietly(std::string text) { m_text = std::move(text); }
    // The box around the glyphs as the font draws the text into the widget's rect.
    Rect drawnGlyphBox() const
    {
        Rect box;
        for (const auto& [dest, source] : m_font->getDrawTextCoords(
                 m_drawText, m_textSize, static_cast<Fw::AlignmentFlag>(m_textAlign), m_rect, m_glyphsPositions))
            box = box.united(dest);
        return box;
    }
};

} // namespace probes

using probes::UITextDrawProbe;

namespace {

using namespace fonts;

class UIWidgetTextDrawTest : public GridFontDrawTest
{
protected:
    void SetUp() override
    {
        GridFontDrawTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked before the font is used.
        if (HasFatalFailure()) return;
        widget->setFont("grid");
        widget->setText("abc");
        // An order other than the first lets draw() notice a text draw that leaves its own order
        // set on the pool.
        widget->setTextDrawOrder(3);
    }

    // The vertex counts of what one text draw published.
    std::vector<int> draw(const Rect& screen)
    {
        const auto& objects = fill(DrawPoolType::ForegroundUI, [&] { widget->drawTextAt(screen); });
        EXPECT_EQ(g_drawPool.get(DrawPoolType::ForegroundUI)->getDrawOrder(), DrawOrder::First) << "order not reset";
        return vertexCounts(objects);
    }

    // Created with the fixture object, so it exists before SetUp runs, but it has the grid font
    // only afterwards.
    const std::shared_ptr<UITextDrawProbe> widget = std::make_shared<UITextDrawProbe>();
};

TEST_F(UIWidgetTextDrawTest, CoordinatesAreFilledOncePerRectOrAtlasChange)
{
    const Rect screen(10, 10, 60, 20);
    EXPECT_EQ(draw(screen), std::vector<int>{18}) << "three glyphs of six vertices";

    // What the next draws fill shows in the emptied buffer.
    widget->coords().clear();
    // Same rect and same atlas: the buffer emptied above has to stay at 0 vertices.
    draw(screen);
    EXPECT_EQ(widget->coords().getVertexCount(), 0) << "refilled at the same rect";

    // Moving the rect by 5 pixels makes the cached coordinates stale, so all 18 vertices come
    // back.
    draw(screen.translated(5, 0));
    EXPECT_EQ(widget->coords().getVertexCount(), 18) << "not refilled after a move";
    widget->coords().clear();
    draw(screen.translated(5, 0));
    EXPECT_EQ(widget->coords().getVertexCount(), 0);

    widget->forgetAtlasRegion();
    draw(screen.translated(5, 0));
    EXPECT_EQ(widget->coords().getVertexCount(), 18) << "not refilled after the atlas moved the font";
}

TEST_F(UIWidgetTextDrawTest, AnAtlasChangeOnAWorkerPostsTheTextUpdate)
{
    const Rect screen(10, 10, 60, 20);
    draw(screen);
    // The stored text now has four letters while the laid out glyphs still belong to "abc". The 18
    // vertices expected below are those three glyphs, where four would give 24.
    widget->replaceTextQuietly("abcd");
    widget->forgetAtlasRegion();
    widget->coords().clear();
    // This thread stands for a pool worker while the logic thread waits.
    g_luaThreadId = static_cast<int16_t>(stdext::getThreadId() + 1);
    draw(screen);
    // Put back before the poll, so that the posted update runs with the thread id no longer
    // pointing at another thread.
    g_luaThreadId = -1;
    EXPECT_EQ(widget->coords().getVertexCount(), 18) << "the frame refills with the glyphs it has";
    EXPECT_EQ(widget->getDrawnText(), "abc") << "laid out on the drawing thread";
    // Polling runs the posted update on this thread, and only then does the fourth letter reach
    // the drawn text.
    g_dispatcher.poll();
    EXPECT_EQ(widget->getDrawnText(), "abcd");
}

TEST_F(UIWidgetTextDrawTest, NothingIsDrawnWithoutTextColourOrFont)
{
    const Rect screen(10, 10, 60, 20);
    widget->setColor(Color(255, 255, 255, 0));
    EXPECT_TRUE(draw(screen).empty());
    // The colour is restored before the text is emptied, and the text before the font is dropped,
    // so each empty draw has a single cause.
    widget->setColor(Color::white);
    widget->setText("");
    EXPECT_TRUE(draw(screen).empty());
    widget->setText("abc");
    widget->dropFont();
    EXPECT_TRUE(draw(screen).empty());
}

TEST_F(UIWidgetTextDrawTest, ColouredTextDrawsOneBufferPerColourAndUnderlinesInTheTextColour)
{
    // "ab" gives 2 * 6 = 12 red vertices, "d" gives 6 green ones, and "c", outside the braces,
    // takes the widget's white for its 6.
    widget->setColoredText("{ab, red}c{d, #00ff00}");
    const Rect screen(10, 10, 60, 20);
    // The pool replays by draw order: the text at its own, the underline at the first.
    std::vector<std::pair<int, uint32_t>> drawn;
    for (const DrawObject* shape : geometry(fill(DrawPoolType::ForegroundUI, [&] { widget->drawTextAt(screen); })))
        drawn.emplace_back(shape->coords->getVertexCount(), shape->state.color.rgba());
    // Sorting by vertex count and then by colour value makes the comparison independent of the
    // order in which the buffers were published.
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<std::pair<int, uint32_t>>{
                         {6, Color::green.rgba()}, {6, Color::white.rgba()}, {12, Color::red.rgba()}}));

    widget->setColor(Color::blue);
    widget->setText("abc");
    widget->underline(Rect(Point(10, 19), Point(11, 20)));
    const auto shapes = geometry(fill(DrawPoolType::ForegroundUI, [&] { widget->drawTextAt(screen); }));
    ASSERT_EQ(shapes.size(), 2u);
    // The underline is one rect of 6 vertices and the text has 18, so the count tells them apart.
    // If neither shape has 6, the second is taken and the next check fails.
    const DrawObject* underline = shapes[0]->coords->getVertexCount() == 6 ? shapes[0] : shapes[1];
    const DrawObject* text = underline == shapes[0] ? shapes[1] : shapes[0];
    EXPECT_EQ(underline->coords->getVertexCount(), 6);
    EXPECT_EQ(underline->state.color, Color::blue);
    EXPECT_EQ(text->state.color, Color::blue);
    EXPECT_TRUE(underline->state.texture == nullptr && underline->state.textureId == 0) << "underlines are filled";
    EXPECT_TRUE(text->state.texture != nullptr || text->state.textureId != 0);
}

// A TrueType glyph is drawn at its own offset from the pen, and "p" reaches lower
// than "a": the event's dotted underline runs along the bottom of the drawn glyphs.
class UIWidgetTrueTypeDrawTest : public UIWidgetTextDrawTest
{
protected:
    // Hides the base's static function of the same name, so the base has to be called explicitly.
    // Teardown runs in reverse, ending the loader before the base's state.
    static void SetUpTestSuite()
    {
        UIWidgetTextDrawTest::SetUpTestSuite();
        TTFLoader::init();
    }
    static void TearDownTestSuite()
    {
        TTFLoader::terminate();
        UIWidgetTextDrawTest::TearDownTestSuite();
    }
};

TEST_F(UIWidgetTrueTypeDrawTest, AnEventIsUnderlinedAlongTheBottomOfItsDrawnGlyphs)
{
    // The font file has to be in place before setTTFFont opens it by path.
    files.copyTrueType("DejaVuSans.ttf");
    const Rect rect(10, 10, 70, 40);
    widget->setRect(rect);
    widget->setTTFFont("/DejaVuSans.ttf", 24, 0, Color::black);
    widget->setEventListener(EVENT_TEXT_CLICK);
    // Red glyphs, the underline in the white text colour.
    widget->setColoredText("{[text-event]ap[/text-event], #ff0000}");
    resetPools();
    fill(DrawPoolType::ForegroundUI, [&] { widget->drawTextAt(rect); });
    // Renders what the pool holds, since the checks below read pixels and not draw objects.
    g_drawPool.draw();

    const Rect box = widget->drawnGlyphBox();
    ASSERT_TRUE(box.isValid());
    ASSERT_EQ(widget->getTextEventAreas().size(), 1u);
    EXPECT_EQ(widget->getTextEventAreas()[0].rect, box);
    int underlined = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            // Red glyphs have no green component and the white underline has it in full, so a
            // green value of 128 or more marks an underline pixel.
            if (Color(pixelAt(x, y)).g() < 128) continue;
            ++underlined;
            // The underline may cover just the last two rows of the box: with a bottom at 30, rows
            // 29 and 30.
            EXPECT_TRUE(y >= box.bottom() - 1 && y <= box.bottom() && x >= box.left() && x <= box.right())
                << "underline at (" << x << ", " << y << "), glyphs in (" << box.left() << ", " << box.top() << ")-("
                << box.right() << ", " << box.bottom() << ")";
        }
    // Without this, a missing underline would pass, as the loop would have no pixel to check.
    EXPECT_GT(underlined, 0);
}

} // namespace
