/*
 * Loads TrueType fonts through TTFLoader and checks the bitmap fonts that come back: their names,
 * metrics, offsets and the pixels of their atlas. The fixture starts the services and the loader
 * once per suite and gives each test its own font files, so a test that shuts the loader down has
 * to start it again. Pixel checks fetch the atlas with atlasOf and count painted, white and dark
 * pixels with inkIn over a glyph's rectangle. A table of rows covers the files that must give no
 * font and exactly one logged error.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fontfixture.h"
#include "framework/graphics/image.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/graphics/texture.h"
#include "support/logcapture.h"

namespace {

using namespace fonts;

// Failures derives from this class but is a suite of its own, so the static set-up and tear-down
// run for it as well.
class TTFLoaderTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FontFiles::startServices();
        TTFLoader::init();
    }
    static void TearDownTestSuite()
    {
        // The reverse of the set-up order: the loader goes before the services that were started
        // ahead of it.
        TTFLoader::terminate();
        FontFiles::stopServices();
    }
    void SetUp() override { m_files.copyTrueType("DejaVuSans.ttf"); }

    FontFiles m_files;
};

// The atlas pixels, read from the texture's image before anything uploads it.
const Image& atlasOf(const BitmapFont& font)
{
    // The result refers to an image that the texture holds, so callers keep the font in a local
    // for as long as they read pixels. A missing image throws, which fails the test in place of
    // dereferencing null.
    const ImagePtr& image = font.getTexture()->getImage();
    if (!image) throw std::runtime_error("the texture holds no image");
    return *image;
}

// Pixel counts for one rectangle. White and dark are subsets of painted; a grey blend between fill
// and outline counts in painted alone.
struct Ink
{
    int painted{0};
    int white{0};
    int dark{0};
};

// Both bounds are inclusive, and the image must have four bytes per pixel. The row offset is
// computed in size_t, so the multiplication is not done in int.
Ink inkIn(const Image& image, const Rect& rect)
{
    Ink ink;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const uint8_t* p = image.getPixelData() + (static_cast<std::size_t>(y) * image.getWidth() + x) * 4;
            if (p[3] == 0) continue;
            ++ink.painted;
            // Alpha is ignored here, so a half-covered edge pixel of a white glyph still counts as
            // white.
            ink.white += p[0] == 255 && p[1] == 255 && p[2] == 255;
            // Dark asks for full alpha too: (0, 0, 0, 255) counts, while (0, 0, 0, 128) is painted
            // only.
            ink.dark += p[3] == 255 && p[0] < 64 && p[1] < 64 && p[2] < 64;
        }
    }
    return ink;
}

TEST_F(TTFLoaderTest, NamesCarryTheSizeAndTheStroke)
{
    const BitmapFontPtr twelve = TTFLoader::load("DejaVuSans.ttf", 12);
    const BitmapFontPtr fourteen = TTFLoader::load("DejaVuSans.ttf", 14);
    const BitmapFontPtr stroked = TTFLoader::load("DejaVuSans.ttf", 12, 1, Color::black);
    ASSERT_TRUE(twelve && fourteen && stroked);
    EXPECT_EQ(twelve->getName(), "DejaVuSans_12");
    EXPECT_EQ(fourteen->getName(), "DejaVuSans_14");
    // The stroke adds its width and its colour as eight hex digits, red first and alpha last.
    // Fonts that differ only in the stroke thus get different names.
    EXPECT_EQ(stroked->getName(), "DejaVuSans_12_s1_000000ff");
    // The directory goes, although it contains ".ttf" itself, and only the final extension is cut.
    // Each channel keeps two digits: 255, 16, 1, 128 become ff, 10, 01, 80.
    EXPECT_EQ(TTFLoader::fontName("fonts.ttf.d/Serif.otf", 9, 3, Color(255, 16, 1, 128)), "Serif_9_s3_ff100180");
    EXPECT_GT(fourteen->getGlyphHeight(), twelve->getGlyphHeight());
}

TEST_F(TTFLoaderTest, GlyphsSitInTheirCellsOfASixteenBySixteenGrid)
{
    const BitmapFontPtr font = TTFLoader::load("DejaVuSans.ttf", 12);
    ASSERT_NE(font, nullptr);
    const Image& atlas = atlasOf(*font);
    // The cell size is found by dividing by 16, so a remainder would make every position below
    // meaningless.
    ASSERT_EQ(atlas.getWidth() % 16, 0);
    ASSERT_EQ(atlas.getHeight() % 16, 0);
    const int cellWidth = atlas.getWidth() / 16;
    const int cellHeight = atlas.getHeight() / 16;
    int widest = 0;
    int tallest = 0;
    // Starts after the space, which has no pixels. The byte value picks the cell: 'W' is 87, so it
    // sits in column 87 % 16 = 7 and row 87 / 16 = 5.
    for (int b = 33; b < 256; ++b) {
        const Rect& rect = font->getGlyphsTextureCoords()[b];
        const Size& size = font->getGlyphsSize()[b];
        // Byte 127 keeps its rows but is given a width of 1.
        tallest = std::max(tallest, size.height());
        // The height was taken before this skip, so byte 127 counts towards the tallest glyph but
        // not towards the widest.
        if (!rect.isValid() || b == 127) continue;
        EXPECT_EQ(rect.topLeft(), Point((b % 16) * cellWidth, (b / 16) * cellHeight)) << b;
        EXPECT_EQ(rect.size(), size) << b;
        widest = std::max(widest, size.width());
    }
    // The width is only bounded from below, while the height must be the tallest glyph plus 2
    // exactly.
    EXPECT_LE(widest + 2, cellWidth);
    EXPECT_EQ(tallest + 2, cellHeight);
    EXPECT_EQ(font->getFirstGlyph(), 32);
    EXPECT_EQ(font->getGlyphSpacing(), Size(0, 0));
    EXPECT_TRUE(font->getTexture()->isSmooth());

    // Nothing drawn for bytes 0..31: the first two rows of cells stay clear.
    EXPECT_EQ(inkIn(atlas, Rect(0, 0, atlas.getWidth(), 2 * cellHeight)).painted, 0);
}

TEST_F(TTFLoaderTest, PlainGlyphsAreWhiteCoverage)
{
    const BitmapFontPtr font = TTFLoader::load("DejaVuSans.ttf", 12);
    ASSERT_NE(font, nullptr);
    const Ink ink = inkIn(atlasOf(*font), font->getGlyphsTextureCoords()['W']);
    EXPECT_GT(ink.painted, 10);
    // Equal counts mean that no painted pixel has a tinted or grey colour; the shading of the
    // edges is in alpha alone.
    EXPECT_EQ(ink.white, ink.painted);
}

// Compares two fonts of equal size, so that each difference comes from the stroke of 2.
TEST_F(TTFLoaderTest, StrokeOutlinesInItsColourAndWidensEveryAdvance)
{
    const BitmapFontPtr plain = TTFLoader::load("DejaVuSans.ttf", 12);
    const BitmapFontPtr stroked = TTFLoader::load("DejaVuSans.ttf", 12, 2, Color::black);
    ASSERT_TRUE(plain && stroked);
    for (int b = 32; b < 256; ++b) {
        if (b == 127) continue;
        // The advance grows by the stroke width once, by 2, and not once for each side.
        ASSERT_EQ(stroked->getGlyphsAdvance()[b], plain->getGlyphsAdvance()[b] + 2) << "byte " << b;
    }
    const Size& outline = stroked->getGlyphsSize()['O'];
    const Size& fill = plain->getGlyphsSize()['O'];
    // A stroke of 2 on both sides would add 4; asking for 3 leaves one pixel for rounding.
    EXPECT_GE(outline.width(), fill.width() + 3);
    EXPECT_GE(outline.height(), fill.height() + 3);

    const Ink ink = inkIn(atlasOf(*stroked), stroked->getGlyphsTextureCoords()['O']);
    EXPECT_GT(ink.dark, 10) << "opaque black outline";
    EXPECT_GT(ink.white, 0) << "white fill inside it";
}

// Also covers the other bytes with special metrics: 127 and the line feed, which gets a size one
// pixel wide and a full line high but moves the pen by nothing.
TEST_F(TTFLoaderTest, SpaceAdvancesWithoutDrawing)
{
    const BitmapFontPtr font = TTFLoader::load("DejaVuSans.ttf", 14);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getGlyphsSize()[32], Size(0, 0));
    EXPECT_EQ(font->getGlyphsOffset()[32], Point(0, 0));
    EXPECT_GT(font->getGlyphsAdvance()[32], 0);
    EXPECT_EQ(font->getGlyphsAdvance()[127], 1);
    EXPECT_EQ(font->getGlyphsSize()['\n'], Size(1, font->getGlyphHeight()));
    EXPECT_EQ(font->getGlyphsAdvance()['\n'], 0);

    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions(" ", Fw::AlignTopLeft, positions, &box);
    // The 100 by 100 target leaves ample room, so the empty result comes from the space having no
    // pixels and not from clipping.
    EXPECT_TRUE(font->getDrawTextCoords(" ", box, Fw::AlignTopLeft, Rect(0, 0, 100, 100), positions).empty());
}

TEST_F(TTFLoaderTest, ByteValue233IsTheAccentedE)
{
    const BitmapFontPtr font = TTFLoader::load("DejaVuSans.ttf", 12);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(inkIn(atlasOf(*font), font->getGlyphsTextureCoords()[233]).painted, 0);
    // The accent stays within the letter's width, so only the height may differ from a plain 'e'.
    EXPECT_EQ(font->getGlyphsSize()[233].width(), font->getGlyphsSize()['e'].width());
    EXPECT_GT(font->getGlyphsSize()[233].height(), font->getGlyphsSize()['e'].height()) << "the accent adds rows";
}

TEST_F(TTFLoaderTest, GlyphsAreShiftedBelowTheBoxTop)
{
    // An outline reaches above the ascender line, which pushes every glyph down.
    bool shifted = false;
    // The stroke grows with the size: 8, 12 and 20 give strokes of 2, 3 and 5.
    for (int size : {8, 12, 20}) {
        const BitmapFontPtr font = TTFLoader::load("DejaVuSans.ttf", size, size / 4, Color::black);
        ASSERT_NE(font, nullptr);
        // Starts far above any real offset, so the first measured glyph replaces it.
        int highest = 1 << 20;
        int lowest = 0;
        for (int b = 33; b < 256; ++b) {
            if (font->getGlyphsSize()[b].height() <= 0 || b == 127) continue;
            highest = std::min(highest, font->getGlyphsOffset()[b].y);
            lowest = std::max(lowest, font->getGlyphsOffset()[b].y + font->getGlyphsSize()[b].height());
        }
        EXPECT_GE(highest, 0) << size;
        // With a shift in force the highest glyph must touch row 0 exactly. If it would start at
        // -2, for example, a shift of 3 would leave it at 1 and fail.
        if (font->getYOffset() > 0) {
            EXPECT_EQ(highest, 0) << "the shift is just enough, size " << size;
        }
        EXPECT_LE(lowest, font->getGlyphHeight()) << size;
        shifted = shifted || font->getYOffset() > 0;
    }
    // Without at least one shifted size the exact check in the loop would never have run.
    EXPECT_TRUE(shifted);
}

TEST_F(TTFLoaderTest, CandidatePaths)
{
    m_files.copyTrueType("data/fonts/ttf/Moved.ttf");
    m_files.copyTrueType("caps/Loud.TTF");
    EXPECT_NE(TTFLoader::load("DejaVuSans", 12), nullptr) << "\".ttf\" appended";
    EXPECT_NE(TTFLoader::load("Moved", 12), nullptr) << "found under data/fonts/ttf/";
    const BitmapFontPtr loud = TTFLoader::load("caps/Loud.TTF", 12);
    ASSERT_NE(loud, nullptr) << "a capital extension gets nothing appended";
    // The name loses the directory and the capital extension as well.
    EXPECT_EQ(loud->getName(), "Loud_12");
    EXPECT_NE(TTFLoader::load("/DejaVuSans.ttf", 12), nullptr);
}

// One file that must not load, with the whole text of the error it logs.
struct Failure
{
    const char* name;
    const char* file;
    std::string contents; // written as the file unless empty and absent
    // False leaves the file absent; true with empty contents makes a file of zero bytes, which
    // fails with another message.
    bool write;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
// bytes of the struct.
void PrintTo(const Failure& row, std::ostream* out)
{
    *out << row.name;
}

class Failures : public TTFLoaderTest, public testing::WithParamInterface<Failure>
{
};

TEST_P(Failures, LogAndGiveNoFont)
{
    const Failure& row = GetParam();
    if (row.write) m_files.write(row.file, row.contents);
    // Made after the file is written, so it captures what the load logs. Comparing whole vectors
    // also rejects a second error.
    LogCapture log;
    EXPECT_EQ(TTFLoader::load(row.file, 12), nullptr);
    EXPECT_EQ(log.errors(), std::vector<std::string>{row.message});
}

// The garbage row passes its length, 14, because the bytes contain a zero at which a plain C
// string would end. The last argument turns each row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    TTFLoader, Failures,
    testing::Values(Failure{"Missing", "nothing.ttf", "", false,
                            "TTF font file not found: nothing.ttf (searched in /data/fonts/ and other locations)"},
                    Failure{"MissingAbsolute", "/nothing", "", false,
                            "TTF font file not found: /nothing (searched in /data/fonts/ and other locations)"},
                    Failure{"Empty", "empty.ttf", "", true, "Failed to read TTF file: empty.ttf"},
                    Failure{"NotAFont", "x.ttf", std::string("\x13\x9a\xfe\x01garbage\x00\x7f", 14), true,
                            "Failed to load TTF font: x.ttf"}),
    [](const auto& info) { return std::string(info.param.name); });

// The loader's state is shared by the suite. The checks before init() are EXPECTs, which go on
// after a failure, so the later tests still get a running loader.
TEST_F(TTFLoaderTest, LoadBeforeInitIsRefusedAndInitCanRunAgain)
{
    TTFLoader::terminate();
    EXPECT_FALSE(TTFLoader::isInitialized());
    LogCapture log;
    EXPECT_EQ(TTFLoader::load("DejaVuSans.ttf", 12), nullptr);
    EXPECT_EQ(log.errors(), std::vector<std::string>{"FreeType library not initialized. Call TTFLoader::init() first"});
    TTFLoader::init();
    // A second init() on a running loader must leave it able to load.
    TTFLoader::init();
    EXPECT_NE(TTFLoader::load("DejaVuSans.ttf", 12), nullptr);
}

} // namespace
