/*
 * Tests how GameConfig takes its values from the setup file, the public configuration and its
 * built-in defaults. A test writes its input files through the fixture, lets load() run loadSetup
 * on a fresh configuration, and then checks the logged errors and the getters. Font settings have
 * a second stage: loadSetup settles which text is used, and loadFonts turns that text into a font.
 * The public configuration is global, so a test loads it before loadSetup, and TearDown empties
 * its font names again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/game/gameconfig.h"
#include "framework/core/configmanager.h"
#include "framework/fonts/fontfixture.h"
#include "framework/graphics/text/ttfloader.h"
#include "support/logcapture.h"

namespace {

// Only the start of the message is fixed here, as the reason after it depends on how the reading
// fails. The tests look for it with rfind(SetupError, 0), which can match at index 0 alone and so
// works as a starts-with check.
constexpr const char* SetupError = "Failed to read config klml '/data/setup': ";

class GameConfigTest : public testing::Test
{
protected:
    // Runs once for the whole suite. The font services start before TTFLoader, and
    // TearDownTestSuite ends the two in the opposite order.
    static void SetUpTestSuite()
    {
        fonts::FontFiles::startServices();
        TTFLoader::init();
    }
    static void TearDownTestSuite()
    {
        TTFLoader::terminate();
        fonts::FontFiles::stopServices();
    }

    void TearDown() override
    {
        // The public configuration outlives a test; leave its font names empty again.
        files.write("config.ini", "[font]\nwidget=\nstatic-text=\nanimated-text=\ncreature-text=\nitem-count=\n");
        // Writing the file does not change what g_configs already holds; the reload replaces the
        // names left by the last test.
        g_configs.loadPublicConfig("config.ini");
    }

    void writeSetup(const std::string& text) { files.write("data/setup.klml", text); }

    // The errors logged while a fresh configuration reads the setup file.
    std::vector<std::string> load(GameConfig& config)
    {
        // The capture has to exist before loadSetup runs, or the errors of the read would be
        // missed.
        LogCapture log;
        config.loadSetup();
        return log.errors();
    }

    fonts::FontFiles files;
};

TEST_F(GameConfigTest, WithoutASetupFileTheDefaultsHoldAndOneErrorNamesIt)
{
    GameConfig config;
    const std::vector<std::string> errors = load(config);
    // Asserted rather than expected, because errors[0] and back() below need an element to read.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(SetupError, 0), 0u) << errors[0];
    EXPECT_EQ(errors[0].back(), '\'') << "the line keeps its closing quote";

    // The built-in defaults themselves are pinned where the game's tests check them.
    const GameConfig defaults;
    EXPECT_EQ(config.getSpriteSize(), defaults.getSpriteSize());
    EXPECT_EQ(config.getMapViewPort(), defaults.getMapViewPort());
    EXPECT_EQ(config.getMapMaxZ(), defaults.getMapMaxZ());
    EXPECT_EQ(config.getMinStaticTextDuration(), defaults.getMinStaticTextDuration());
    EXPECT_EQ(config.getCreatureTextFontSetting(), "verdana-11px-rounded");
    EXPECT_EQ(config.getAnimatedTextFontSetting(), "verdana-11px-rounded");
    EXPECT_EQ(config.getStaticTextFontSetting(), "verdana-11px-rounded");
    EXPECT_EQ(config.getWidgetFontSetting(), "verdana-11px-antialised");
    EXPECT_EQ(config.getItemCountFontSetting(), "verdana-8px-rounded");
    EXPECT_EQ(config.getWidgetTextFontName(), "") << "no font is loaded yet";
    EXPECT_EQ(config.getCreatureNameFontName(), "");
}

TEST_F(GameConfigTest, TheSetupFileSetsFieldsByNodeAndKey)
{
    // Two more spaces of indentation open a node's children, so viewport belongs to game, map. The
    // escapes leave \"dots\" inside a quoted value in the file, which has to come back as plain
    // quotes.
    writeSetup("game\n"
               "  sprite-size: 64\n"
               "  draw-typing: true\n"
               "  typing-icon: \"/images/typing \\\"dots\\\"\"\n"
               "  map\n"
               "    viewport: 10 7\n"
               "    max-z: 300\n"
               "    sea-floor: 6\n"
               "    extended-view-ui: true\n"
               "  tile\n"
               "    max-things: 12\n"
               "    max-things: 14\n"
               "  creature\n"
               "    diagonal-walk-speed: 2.5\n"
               "    shield-blink-ticks: 65537\n"
               "    draw-information-by-widget-beta: true\n"
               "  player\n"
               "    diagonal-walk-speed: 1.75\n"
               "  render\n"
               "    effect-ticks-per-frame: 50\n"
               "    min-static-text-duration: 2000\n"
               "  unknown-key: 5\n"
               "font\n"
               "  widget: my-widget-font\n"
               "  item-count: my-count-font\n");
    GameConfig config;
    // Neither the unknown key nor the values too large for their fields count as errors.
    EXPECT_TRUE(load(config).empty());
    EXPECT_EQ(config.getSpriteSize(), 64);
    EXPECT_TRUE(config.isDrawingTyping());
    EXPECT_EQ(config.getTypingIcon(), "/images/typing \"dots\"");
    EXPECT_EQ(config.getMapViewPort(), Size(10, 7));
    // 300 is 256 + 44, so 44 is left. The blink ticks below work the same way: 65537 is 65536 + 1,
    // which leaves 1.
    EXPECT_EQ(config.getMapMaxZ(), 44) << "300 keeps its low 8 bits";
    EXPECT_EQ(config.getMapSeaFloor(), 6);
    EXPECT_TRUE(config.isExtendedViewUI());
    EXPECT_EQ(config.getTileMaxThings(), 14) << "a repeated key ends with its last value";
    EXPECT_EQ(config.getShieldBlinkTicks(), 1) << "65537 keeps its low 16 bits";
    EXPECT_TRUE(config.isDrawingInformationByWidget());
    // The key diagonal-walk-speed stands under both creature and player, so the node decides which
    // field it sets. Both numbers are exact in binary, which is why a plain equality check works.
    EXPECT_EQ(config.getCreatureDiagonalWalkSpeed(), 2.5);
    EXPECT_EQ(config.getPlayerDiagonalWalkSpeed(), 1.75);
    EXPECT_EQ(config.getEffectTicksPerFrame(), 50);
    EXPECT_EQ(config.getMinStaticTextDuration(), 2000);
    EXPECT_EQ(config.getWidgetFontSetting(), "my-widget-font");
    EXPECT_EQ(config.getItemCountFontSetting(), "my-count-font");
    EXPECT_EQ(config.getStaticTextFontSetting(), "verdana-11px-rounded");
}

TEST_F(GameConfigTest, ABadValueEndsTheReadingAndKeepsWhatCameBefore)
{
    // The order of the lines matters: sprite-size and max-z stand before the bad sea-floor, while
    // underground-floor and the font node stand after it and must not be read.
    writeSetup("game\n"
               "  sprite-size: 48\n"
               "  map\n"
               "    max-z: 9\n"
               "    sea-floor: deep\n"
               "    underground-floor: 5\n"
               "font\n"
               "  widget: never-read\n");
    GameConfig config;
    const std::vector<std::string> errors = load(config);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(SetupError, 0), 0u) << errors[0];
    EXPECT_EQ(config.getSpriteSize(), 48);
    EXPECT_EQ(config.getMapMaxZ(), 9);
    // The field with the bad value keeps its default of 7, and the range below stays at 2 although
    // the file offers 5.
    EXPECT_EQ(config.getMapSeaFloor(), 7);
    EXPECT_EQ(config.getMapUndergroundFloorRange(), 2);
    EXPECT_EQ(config.getWidgetFontSetting(), "verdana-11px-antialised");
}

TEST_F(GameConfigTest, ThePublicConfigurationsFontNamesWin)
{
    writeSetup("font\n  widget: setup-widget\n  static-text: setup-static\n");
    files.write("config.ini", "[font]\nwidget=public-widget\nstatic-text=\n");
    // Has to come before load(), since loadSetup is where the public names are laid over those of
    // the setup file.
    g_configs.loadPublicConfig("config.ini");
    GameConfig config;
    EXPECT_TRUE(load(config).empty());
    EXPECT_EQ(config.getWidgetFontSetting(), "public-widget");
    EXPECT_EQ(config.getStaticTextFontSetting(), "setup-static") << "an empty public name overrides nothing";

    // The override also holds when there is no setup file to read.
    files.write("config.ini", "[font]\ncreature-text=public-creature\n");
    g_configs.loadPublicConfig("config.ini");
    // Empties the setup file, so that its two font names cannot reach the second configuration.
    // What this read logs is not checked.
    files.write("data/setup.klml", "");
    GameConfig second;
    load(second);
    EXPECT_EQ(second.getCreatureTextFontSetting(), "public-creature");
}

TEST_F(GameConfigTest, FontDescriptorsImportTrueTypeFontsAndBadOnesFallBack)
{
    files.writeGrid();
    files.write("grid.klfont", fonts::klfont("grid", fonts::GridKeys));
    // Imported beforehand so that the plain name grid in item-count has a loaded font to refer to.
    ASSERT_TRUE(g_fonts.importFont("/grid.klfont"));
    files.copyTrueType("fonts/DejaVuSans.ttf");
    files.write("config.ini", "[font]\n"
                              "widget=/fonts/DejaVuSans.ttf|12|-3\n"
                              "creature-text=f.ttf|0\n"
                              "animated-text=f.ttf|twelve\n"
                              "static-text=/fonts/DejaVuSans.ttf|10|2|no-such-colour\n"
                              "item-count=grid\n");
    g_configs.loadPublicConfig("config.ini");
    GameConfig config;
    load(config);

    // Turns each descriptor, written as path, size, stroke and colour between bars, into a font.
    // The setting of an imported font then becomes the font's name, such as DejaVuSans_12 for size
    // 12.
    config.loadFonts();

    EXPECT_EQ(config.getWidgetFontSetting(), "DejaVuSans_12") << "stroke -3 is no stroke, black";
    EXPECT_EQ(config.getWidgetTextFontName(), "DejaVuSans_12");
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), config.getWidgetTextFont()) << "new widgets start with it";
    // The name carries size 10, stroke 2 as s2, and the colour as 000000ff, so fonts that differ
    // in stroke or colour get different names.
    EXPECT_EQ(config.getStaticTextFontName(), "DejaVuSans_10_s2_000000ff") << "a bad colour keeps black";
    EXPECT_EQ(config.getCreatureTextFontSetting(), "f.ttf|0") << "a bad descriptor stays as written";
    EXPECT_EQ(config.getCreatureNameFont(), g_fonts.getDefaultFont());
    // The size twelve is not a number, so this descriptor ends with the default font just as size
    // 0 does.
    EXPECT_EQ(config.getAnimatedTextFont(), g_fonts.getDefaultFont());
    EXPECT_EQ(config.getItemCountFont()->getName(), "grid");

    config.terminate();
    EXPECT_EQ(config.getWidgetTextFont(), nullptr);
    EXPECT_EQ(config.getWidgetTextFontName(), "");
}

} // namespace
