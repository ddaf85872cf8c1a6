/*
 * Draws a cached text through the creature-information pool and checks the geometry it records,
 * its reaction to a moved rectangle or atlas region, and its size before and after wrapping. The
 * fixture loads a TrueType font and gives the text the word Hello before each test. Two tests
 * empty the text's own coordinate buffer between draws, so that geometry from the next draw proves
 * a refill and an empty result proves reuse.
 */
#include <gtest/gtest.h>

#include "fontfixture.h"
#include "framework/drawpool/drawpoolfixture.h"
#include "framework/graphics/text/cachedtext.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/graphics/textureatlas.h"

namespace {

using namespace fonts;

// Cached texts recorded into the creature-information pool, which shares the foreground atlas.
class CachedTextTest : public DrawPoolTest
{
protected:
    static void SetUpTestSuite()
    {
        DrawPoolTest::SetUpTestSuite();
        g_resources.init(nullptr);
    }
    static void TearDownTestSuite() { g_resources.terminate(); }
    void SetUp() override
    {
        DrawPoolTest::SetUp();
        ASSERT_TRUE(TTFLoader::isInitialized()) << "graphics start-up initialises FreeType";
        // The copy has to be in the mounted directory first, because the loader looks the font up
        // by its virtual name.
        m_files.copyTrueType("DejaVuSans.ttf");
        m_font = TTFLoader::load("DejaVuSans.ttf", 12);
        ASSERT_NE(m_font, nullptr);
        m_text.setFont(m_font);
        m_text.setText("Hello");
    }

    // The geometry objects one fill of the pool published, with their vertex counts.
    std::vector<const DrawObject*> draw(const Rect& rect)
    {
        return geometry(fill(DrawPoolType::CreatureInformation, [&] { m_text.draw(rect, Color::white); }));
    }
    static std::vector<float> textureCoords(const DrawObject& object)
    {
        const VertexArray& array = object.coords->getTextureCoordArray();
        return {array.vertices(), array.vertices() + array.size()};
    }

    // Declared first and so destroyed last: its destructor clears the font and texture caches and
    // unmounts the directory after the text and font members have gone.
    FontFiles m_files;
    BitmapFontPtr m_font;
    CachedText m_text;
};

// Five letters, each drawn as two triangles of three vertices: 30.
constexpr int HelloVertices = 5 * 6;

TEST_F(CachedTextTest, SteadyTextIsOneAddAndRefillsOnlyWhenTheRectangleMoves)
{
    const Rect rect(10, 10, 100, 20);
    auto objects = draw(rect);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->coords->getVertexCount(), HelloVertices);
    EXPECT_EQ(objects[0]->state.color, Color::white);

    // Emptied behind the text's back: a second draw at the same place does not rebuild it.
    m_text.getCoords()->clear();
    EXPECT_TRUE(draw(rect).empty());

    objects = draw(rect.translated(1, 0));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->coords->getVertexCount(), HelloVertices);
}

TEST_F(CachedTextTest, AtlasPlaceChangeRefillsInAtlasCoordinates)
{
    const Rect rect(0, 0, 100, 20);
    const auto before = draw(rect);
    ASSERT_EQ(before.size(), 1u);
    const std::vector<float> plain = textureCoords(*before[0]);

    // With the rectangle unchanged and the buffer empty, only the new atlas region can bring the
    // geometry back.
    m_text.getCoords()->clear();
    AtlasRegion region;
    region.x = 100;
    region.y = 200;
    region.ready = true;
    m_font->getTexture()->setAtlasRegionAt(DrawPoolManager::ForegroundAtlasId, &region);
    const auto moved = draw(rect);
    // Detached before the assertions, since a failing ASSERT returns at once and would leave the
    // texture pointing at a dead local.
    m_font->getTexture()->setAtlasRegionAt(DrawPoolManager::ForegroundAtlasId, nullptr);

    ASSERT_EQ(moved.size(), 1u);
    const std::vector<float> shifted = textureCoords(*moved[0]);
    ASSERT_EQ(shifted.size(), plain.size());
    // Even entries are x and odd ones y, so a plain pair (4, 6) has to read (104, 206).
    for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(shifted[i], plain[i] + (i % 2 == 0 ? 100.0f : 200.0f)) << "coordinate " << i;
}

TEST_F(CachedTextTest, UpdateLaysOutAgainAndWrapBreaksLongSpeech)
{
    m_text.setAlign(Fw::AlignTopLeft);
    const Size oneLine = m_text.getTextSize();
    EXPECT_EQ(oneLine.height(), m_font->getYOffset() + m_font->getGlyphHeight());

    std::string speech;
    // One line of 74 characters without a line break, so the one found later can only come from
    // wrapText.
    for (int i = 0; i < 12; ++i) speech += "word" + std::to_string(i) + " ";
    m_text.setText(speech);
    EXPECT_GT(m_text.getTextSize().width(), CachedText::WrapWidth);
    m_text.wrapText();
    EXPECT_NE(m_text.getText().find('\n'), std::string::npos);
    EXPECT_LE(m_text.getTextSize().width(), CachedText::WrapWidth);
    EXPECT_GT(m_text.getTextSize().height(), oneLine.height());
}

TEST_F(CachedTextTest, WithoutFontNothingIsDrawn)
{
    CachedText bare;
    bare.setText("Hello");
    EXPECT_TRUE(
        geometry(fill(DrawPoolType::CreatureInformation, [&] { bare.draw(Rect(0, 0, 50, 50), Color::red); })).empty());
}

} // namespace
