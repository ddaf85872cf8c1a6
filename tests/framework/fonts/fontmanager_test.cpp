/*
 * Imports fonts through the Lua functions of g_fonts and checks the registry, the two default
 * fonts and the errors logged. A test writes descriptions or TrueType files into the temporary
 * directory, runs short scripts and reads the result back, partly from the C++ side. Resources,
 * dispatcher and FreeType live for the whole suite, while the FontFiles destructor clears the
 * registry, so fonts do not carry over from one test to the next.
 */
#include <gtest/gtest.h>

#include "fontfixture.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/luaengine/luatestfixture.h"
#include "framework/luafunctions/luafunctions.h"
#include "support/logcapture.h"

namespace {

using namespace fonts;

// g_fonts as the modules call it.
class FontManagerTest : public LuaTest
{
protected:
    static void SetUpTestSuite()
    {
        FontFiles::startServices();
        TTFLoader::init();
    }
    static void TearDownTestSuite()
    {
        TTFLoader::terminate();
        FontFiles::stopServices();
    }
    // The grid picture goes in for every test because the descriptions written by writeFont name
    // it as their texture. Binding g_fonts has to come before the first script that calls it.
    void SetUp() override
    {
        LuaTest::SetUp();
        luafunctions::registerFonts();
        m_files.writeGrid();
    }

    // Extra keys are appended after the grid keys, so they need the same two-space indent and a
    // closing line break to stay children of the Font node.
    void writeFont(const std::string& name, const std::string& keys = "")
    {
        m_files.write(name + ".klfont", klfont(name, GridKeys + keys));
    }
    static std::string nameOf(const BitmapFontPtr& font) { return font ? font->getName() : "(none)"; }

    FontFiles m_files;
};

TEST_F(FontManagerTest, DefaultsFollowTheImportOrderAndTheFlags)
{
    writeFont("first");
    writeFont("second");
    writeFont("third");
    writeFont("chosen", "  default: true\n");
    writeFont("widget", "  widget-default: true\n");

    // The rows build on one another: each import runs against the defaults left by the row before,
    // so their order matters.
    const struct
    {
        const char* import;
        const char* defaultFont;
        const char* widgetFont;
    } steps[] = {
        {"first", "first", "(none)"},   // the first font is the default, not the widget default
        {"second", "first", "second"},  // the next one fills the widget default
        {"third", "first", "second"},   // neither flag: nothing changes
        {"chosen", "chosen", "second"}, // "default" takes the default only
        {"widget", "chosen", "widget"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(runBool(std::string("return g_fonts.importFont('/") + step.import + "')")) << step.import;
        EXPECT_EQ(nameOf(g_fonts.getDefaultFont()), step.defaultFont) << "after " << step.import;
        EXPECT_EQ(nameOf(g_fonts.getDefaultWidgetFont()), step.widgetFont) << "after " << step.import;
    }
    EXPECT_EQ(g_fonts.getFonts().size(), 5u);
    EXPECT_TRUE(runBool("return g_fonts.fontExists('third')"));

    run("g_fonts.clearFonts()", 0);
    EXPECT_TRUE(g_fonts.getFonts().empty());
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), nullptr);
    LogCapture log;
    EXPECT_EQ(g_fonts.getFont("third"), nullptr);
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Font 'third' not found"});
}

TEST_F(FontManagerTest, ReimportReplacesTheEntryAndKeepsTheDefaultObject)
{
    writeFont("first");
    writeFont("second");
    run("g_fonts.importFont('/first.klfont') g_fonts.importFont('/second')", 0);
    // Holding the old font keeps its object alive, so the new one cannot get the same address and
    // the pointer comparisons below stay meaningful.
    const BitmapFontPtr old = g_fonts.getFont("first");

    // The requested size does not enter the name of a klfont font: the import still replaces
    // first, leaving two entries instead of three.
    ASSERT_TRUE(runBool("return g_fonts.importFontWithSize('/first', 40)"));
    EXPECT_EQ(g_fonts.getFonts().size(), 2u);
    EXPECT_NE(g_fonts.getFont("first"), old);
    EXPECT_EQ(g_fonts.getFonts().back(), g_fonts.getFont("first")) << "the new entry is appended";
    EXPECT_EQ(g_fonts.getDefaultFont(), old) << "until another import or clearFonts replaces it";
}

TEST_F(FontManagerTest, FailedReimportLeavesNeitherFont)
{
    writeFont("first");
    writeFont("second");
    run("g_fonts.importFont('/first') g_fonts.importFont('/second')", 0);
    const BitmapFontPtr old = g_fonts.getFont("first");

    // Rewritten without the height key, which the load requires, while the name stays that of the
    // registered font.
    m_files.write("first.klfont", klfont("first", "  texture: glyphs.png\n  glyph-size: 8 10\n"));
    LogCapture log;
    EXPECT_FALSE(runBool("return g_fonts.importFont('/first')"));
    ASSERT_EQ(log.errors().size(), 1u) << log.all();
    EXPECT_TRUE(log.errors()[0].starts_with("Unable to load font from file '/first.klfont': ")) << log.all();
    EXPECT_TRUE(log.contains("child node with tag 'height' not found")) << log.all();
    EXPECT_FALSE(runBool("return g_fonts.fontExists('first')")) << "the old font went before the load failed";
    ASSERT_EQ(g_fonts.getFonts().size(), 1u);
    EXPECT_EQ(nameOf(g_fonts.getFonts().front()), "second");
    EXPECT_EQ(g_fonts.getDefaultFont(), old) << "the default keeps its object";
}

TEST_F(FontManagerTest, BrokenDescriptionRegistersNothing)
{
    // No font of this name was loaded before, so what is tested here is that a failed load adds no
    // entry.
    m_files.write("broken.klfont", klfont("broken", "  texture: glyphs.png\n  glyph-size: 8 10\n"));
    LogCapture log;
    EXPECT_FALSE(runBool("return g_fonts.importFont('/broken')"));
    EXPECT_TRUE(log.contains("child node with tag 'height' not found")) << log.all();
    EXPECT_FALSE(runBool("return g_fonts.fontExists('broken')"));
    EXPECT_TRUE(g_fonts.getFonts().empty());

    log.restart();
    EXPECT_FALSE(runBool("return g_fonts.importFont('/absent')"));
    EXPECT_TRUE(log.contains("Unable to load font from file '/absent.klfont'")) << log.all();
}

TEST_F(FontManagerTest, TrueTypeFilesImportAtSize12)
{
    m_files.copyTrueType("DejaVuSans.ttf");
    m_files.copyTrueType("fonts.ttf.d/Serif.ttf");
    EXPECT_TRUE(runBool("return g_fonts.importFont('DejaVuSans.ttf')"));
    EXPECT_TRUE(runBool("return g_fonts.fontExists('DejaVuSans_12')"));
    EXPECT_EQ(nameOf(g_fonts.getDefaultFont()), "DejaVuSans_12");
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), nullptr) << "a TrueType import leaves the widget default";

    // The size is part of the name, so the same file at 16 becomes a second entry beside
    // DejaVuSans_12.
    EXPECT_TRUE(runBool("return g_fonts.importFontWithSize('DejaVuSans.ttf', 16)"));
    EXPECT_TRUE(runBool("return g_fonts.fontExists('DejaVuSans_16')"));

    // ".ttf" anywhere in the name picks the TrueType loader, which appends the extension.
    EXPECT_TRUE(runBool("return g_fonts.importFont('fonts.ttf.d/Serif')"));
    EXPECT_TRUE(runBool("return g_fonts.fontExists('Serif_12')"));

    // The name gets the third argument after an s and the colour as eight hex digits, alpha last,
    // which keeps this entry apart from plain DejaVuSans_12 and makes four in all.
    EXPECT_EQ(g_fonts.importTTFFont("DejaVuSans.ttf", 12, 1, Color::black), "DejaVuSans_12_s1_000000ff");
    EXPECT_EQ(g_fonts.getFonts().size(), 4u);
}

TEST_F(FontManagerTest, MissingTrueTypeFileLogsBothLines)
{
    // This file exists but is not a font, so it passes the lookup and fails in the loader.
    m_files.write("x.ttf", std::string("\x91\x04\xee random bytes \x01", 18));
    LogCapture log;
    EXPECT_FALSE(runBool("return g_fonts.importFont('missing.ttf')"));
    EXPECT_EQ(log.errors(), (std::vector<std::string>{
                                "TTF font file not found: missing.ttf (searched in /data/fonts/ and other locations)",
                                "Failed to load TTF font: missing.ttf"}));

    log.restart();
    EXPECT_FALSE(runBool("return g_fonts.importFontWithSize('x.ttf', 12)"));
    // The lookup message is absent here and the load failure is logged twice; comparing the exact
    // list fixes both.
    EXPECT_EQ(log.errors(),
              (std::vector<std::string>{"Failed to load TTF font: x.ttf", "Failed to load TTF font: x.ttf"}));
    EXPECT_TRUE(g_fonts.getFonts().empty());
}

} // namespace
