/*
 * Writes glyph pictures and .klfont descriptions through FontFiles, loads them as BitmapFont
 * objects and compares the tables the font keeps per byte: size, texture rectangle, advance and
 * offset. Expected widths come from inkWidth(), which stands for the ink in the grid picture,
 * unless a description key overrides them. The services start once for the suite, before a test
 * loads anything. Faulty descriptions run as a parameterized test that expects a KLMLException,
 * whereas a missing picture only logs an error.
 */
#include <gtest/gtest.h>

#include "fontfixture.h"
#include "framework/graphics/texture.h"
#include "framework/klml/klmlexception.h"
#include "support/logcapture.h"

namespace {

using namespace fonts;

class BitmapFontTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { FontFiles::startServices(); }
    static void TearDownTestSuite() { FontFiles::stopServices(); }

    // GoogleTest builds a new fixture object for each test, so each test gets its own FontFiles
    // while the services are shared.
    FontFiles m_files;
};

TEST_F(BitmapFontTest, ConstructedFontHoldsTheEmptyTables)
{
    const BitmapFont font("empty");
    EXPECT_EQ(font.getName(), "empty");
    EXPECT_EQ(font.getGlyphSpacing(), Size(-1, -1));
    EXPECT_EQ(font.getTexture(), nullptr);
    for (int b : {0, 65, 255}) {
        EXPECT_EQ(font.getGlyphsSize()[b], Size(-1, -1)) << b;
        EXPECT_FALSE(font.getGlyphsTextureCoords()[b].isValid()) << b;
        EXPECT_EQ(font.getGlyphsAdvance()[b], 0) << b;
    }
}

TEST_F(BitmapFontTest, WidthsAreMeasuredFromTheInkOfTheGlyphRows)
{
    const BitmapFontPtr font = gridFont(m_files, "  y-offset: 3\n  spacing: 2 1\n");
    ASSERT_NE(font->getTexture(), nullptr);
    EXPECT_EQ(font->getGlyphHeight(), GlyphHeight);
    EXPECT_EQ(font->getYOffset(), 3);
    EXPECT_EQ(font->getFirstGlyph(), 32);
    EXPECT_EQ(font->getGlyphSpacing(), Size(2, 1));

    for (int b = 33; b < 256; ++b) {
        if (b == 127) continue;
        // The default first glyph is 32, so cells count from there: byte 65 is cell 33, in column
        // 33 % Columns and row 33 / Columns.
        const int i = b - 32;
        const int x = (i % Columns) * CellWidth;
        const int y = (i / Columns) * CellHeight;
        const int width = inkWidth(b);
        ASSERT_EQ(font->getGlyphsSize()[b], Size(width, GlyphHeight)) << "glyph " << b;
        // The rectangle is built from two corners that both belong to it, hence the - 1: a glyph 5
        // wide at x 16 ends at 20.
        ASSERT_EQ(font->getGlyphsTextureCoords()[b], Rect(Point(x, y), Point(x + width - 1, y + GlyphHeight - 1)))
            << "glyph " << b;
        ASSERT_EQ(font->getGlyphsAdvance()[b], width) << "glyph " << b;
        ASSERT_EQ(font->getGlyphsOffset()[b], Point(0, 0)) << "glyph " << b;
    }
    // Without "space-width" the space is a whole cell wide; byte 127 advances by one.
    EXPECT_EQ(font->getGlyphsSize()[32], Size(CellWidth, GlyphHeight));
    EXPECT_EQ(font->getGlyphsAdvance()[32], CellWidth);
    EXPECT_EQ(font->getGlyphsAdvance()[127], 1);
    // The newline lies below the first glyph and owns no cell, yet it has a size one pixel wide.
    // Byte 31 shows that such bytes keep an advance of 0.
    EXPECT_EQ(font->getGlyphsSize()['\n'], Size(1, GlyphHeight));
    EXPECT_EQ(font->getGlyphsAdvance()[31], 0);
}

TEST_F(BitmapFontTest, FixedGlyphWidthSparesTheSpaceAndByte127)
{
    const BitmapFontPtr font = gridFont(m_files, "  fixed-glyph-width: 7\n  space-width: 4\n");
    for (int b = 33; b < 256; ++b)
        if (b != 127) ASSERT_EQ(font->getGlyphsSize()[b], Size(7, GlyphHeight)) << "glyph " << b;
    // The space takes its own key, 4, instead of the fixed 7, in size, advance and texture
    // rectangle alike. Byte 127 stays one wide.
    EXPECT_EQ(font->getGlyphsSize()[32].width(), 4);
    EXPECT_EQ(font->getGlyphsAdvance()[32], 4);
    EXPECT_EQ(font->getGlyphsTextureCoords()[32].width(), 4);
    EXPECT_EQ(font->getGlyphsSize()[127].width(), 1);
}

TEST_F(BitmapFontTest, FirstGlyph33LeavesTheSpaceWithoutAdvance)
{
    const BitmapFontPtr font = gridFont(m_files, "  first-glyph: 33\n  space-width: 5\n");
    // With the first glyph at 33, byte 32 has no cell in the picture, so it gets neither an
    // advance nor a texture rectangle. Its size still comes from "space-width".
    EXPECT_EQ(font->getGlyphsAdvance()[32], 0);
    EXPECT_EQ(font->getGlyphsSize()[32].width(), 5) << "wrapping still measures the space";
    EXPECT_FALSE(font->getGlyphsTextureCoords()[32].isValid());
    // Byte 33 now owns the first cell, whose ink is that of byte 32 in the picture.
    EXPECT_EQ(font->getGlyphsTextureCoords()[33].topLeft(), Point(0, 0));
    EXPECT_EQ(font->getGlyphsSize()[33].width(), inkWidth(32));
}

TEST_F(BitmapFontTest, TextureIsFoundBesideTheDescriptionOrByAbsolutePath)
{
    m_files.writeGrid("fonts/art/grid.png");
    // A relative path starts at the folder of the description, so art/grid.png means
    // /fonts/art/grid.png here. The second description names the same picture with a leading
    // slash.
    m_files.write("fonts/near.klfont", klfont("near", "  texture: art/grid.png\n  glyph-size: 8 10\n  height: 8\n"));
    m_files.write("fonts/far.klfont",
                  klfont("far", "  texture: /fonts/art/grid.png\n  glyph-size: 8 10\n  height: 8\n"));
    for (const char* file : {"/fonts/near.klfont", "/fonts/far.klfont"}) {
        const BitmapFontPtr font = loadKlfont(file);
        ASSERT_NE(font->getTexture(), nullptr) << file;
        EXPECT_EQ(font->getGlyphsSize()['D'].width(), inkWidth('D')) << file;
    }
}

TEST_F(BitmapFontTest, MissingTextureKeepsTheConstructedTables)
{
    m_files.write("lost.klfont", klfont("lost", "  texture: nowhere.png\n  glyph-size: 8 10\n  height: 8\n"));
    // Created before the load so that it receives the message logged there.
    LogCapture log;
    const BitmapFontPtr font = loadKlfont("/lost.klfont");
    EXPECT_EQ(font->getTexture(), nullptr);
    // The height comes from the description and is kept, while the glyph sizes stay at -1 because
    // there was no picture to measure.
    EXPECT_EQ(font->getGlyphHeight(), 8);
    EXPECT_EQ(font->getGlyphsSize()['D'], Size(-1, -1));
    EXPECT_TRUE(log.contains("Unable to load texture")) << log.all();
}

struct BadDescription
{
    // Also becomes the end of the test's name, so it must be unique among the rows and hold only
    // characters that GoogleTest accepts there.
    const char* name;
    // The lines placed in the description, each with its indentation and line break.
    std::string keys;
    // A part of the expected message, searched for with find(), so the rest of the text may
    // change.
    const char* error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadDescription. Without it a failing row would be printed as raw bytes.
void PrintTo(const BadDescription& row, std::ostream* out)
{
    *out << row.name;
}

class BadDescriptions : public BitmapFontTest, public testing::WithParamInterface<BadDescription>
{
};

TEST_P(BadDescriptions, RaiseAKlmlErrorNamingTheFile)
{
    // The picture itself is valid, so the load can fail only because of the keys in the row.
    m_files.writeGrid();
    m_files.write("bad.klfont", klfont("bad", GetParam().keys));
    try {
        loadKlfont("/bad.klfont");
        // Reached only when nothing was thrown. An exception of another type is not caught below
        // and GoogleTest reports it as a failure.
        FAIL() << "loaded";
    } catch (const KLMLException& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(GetParam().error), std::string::npos) << what;
        EXPECT_NE(what.find("bad.klfont"), std::string::npos) << what;
    }
}

// The numeric rows sit at or just past a limit: 256 and -1 on either side of the range 0 to 255
// for first-glyph, 0 and -1 for a cell side that must be positive.
INSTANTIATE_TEST_SUITE_P(
    BitmapFont, BadDescriptions,
    testing::Values(BadDescription{"MissingHeight", "  texture: glyphs.png\n  glyph-size: 8 10\n",
                                   "child node with tag 'height' not found"},
                    BadDescription{"MissingTexture", "  glyph-size: 8 10\n  height: 8\n",
                                   "child node with tag 'texture' not found"},
                    BadDescription{"HeightNotANumber", "  texture: glyphs.png\n  glyph-size: 8 10\n  height: tall\n",
                                   "failed to cast node value"},
                    BadDescription{"ZeroCellWidth", "  texture: glyphs.png\n  glyph-size: 0 10\n  height: 8\n",
                                   "glyph-size must be positive"},
                    BadDescription{"NegativeCellHeight", "  texture: glyphs.png\n  glyph-size: 8 -1\n  height: 8\n",
                                   "glyph-size must be positive"},
                    BadDescription{"CellWiderThanTheTexture",
                                   "  texture: glyphs.png\n  glyph-size: 200 10\n  height: 8\n",
                                   "narrower than one glyph cell"},
                    BadDescription{"FirstGlyphAbove255",
                                   "  texture: glyphs.png\n  glyph-size: 8 10\n  height: 8\n  first-glyph: 256\n",
                                   "first-glyph must lie within 0 and 255"},
                    BadDescription{"FirstGlyphNegative",
                                   "  texture: glyphs.png\n  glyph-size: 8 10\n  height: 8\n  first-glyph: -1\n",
                                   "first-glyph must lie within 0 and 255"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BitmapFontTest, InkScanStaysInsideThePicture)
{
    // Rows of cells past the picture's bottom, and glyph rows taller than a cell: nothing is
    // read outside the image, and cells with no pixels count as empty.
    const BitmapFontPtr font = gridFont(m_files, "  first-glyph: 0\n", "tall");
    // Counting from 0 puts byte 255 in cell 255 instead of cell 255 - 32 = 223, which is past the
    // picture. A cell without ink gets the full cell width.
    EXPECT_EQ(font->getGlyphsSize()[255].width(), CellWidth);

    m_files.write("deep.klfont", klfont("deep", "  texture: glyphs.png\n  glyph-size: 8 10\n  height: 500\n"));
    const BitmapFontPtr deep = loadKlfont("/deep.klfont");
    // A glyph height of 500 makes the scan of upper cells run on into the cells below them. The
    // last row has nothing beneath it, so its width is still that of its own ink.
    EXPECT_EQ(deep->getGlyphsSize()[255].width(), inkWidth(255)) << "the last row of cells ends the scan";
}

} // namespace
