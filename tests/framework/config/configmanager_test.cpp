/*
 * Checks who owns a configuration and when it reaches the disk. The manager hands out one shared
 * Config per file name until that name is unloaded; named configs are saved only on request, while
 * the settings are also saved at terminate. Public configuration is separate: it is read from an
 * ini file into plain fields that start with defaults. The tests compare file contents after
 * terminate, because that is where an unwanted write would show.
 */
#include "framework/core/configmanager.h"

#include "configfixture.h"

class ConfigManagerTest : public ConfigFixture
{
protected:
    // The manager goes first: its terminate can still save the settings, which needs g_resources
    // and the directory that the base class takes down.
    void TearDown() override
    {
        m_configs.terminate();
        ConfigFixture::TearDown();
    }

    ConfigManager m_configs;
};

// The file changes between the two loads to prove that the second one returns the object in
// memory. After unload the caller's pointer stays valid but the config reports that it is not
// loaded.
TEST_F(ConfigManagerTest, LoadReturnsTheSameConfigAndUnloadsOnce)
{
    writeFile("named.klml", "k: v\n");
    const auto first = m_configs.load("/named.klml");
    ASSERT_TRUE(first);
    writeFile("named.klml", "k: changed\n");
    EXPECT_EQ(m_configs.load("/named.klml"), first);
    EXPECT_EQ(first->getValue("k"), "v") << "the file is read once";
    EXPECT_EQ(m_configs.get("/named.klml"), first);

    EXPECT_TRUE(m_configs.unload("/named.klml"));
    EXPECT_FALSE(m_configs.unload("/named.klml"));
    EXPECT_FALSE(m_configs.get("/named.klml"));
    EXPECT_FALSE(first->isLoaded());

    // A missing file just gives null; of these two calls only the empty name logs an error.
    EXPECT_FALSE(m_configs.load("/missing.klml"));
    EXPECT_FALSE(m_configs.load(""));
    EXPECT_EQ(errors(), (std::vector<std::string>{"Must provide a configuration file to load."}));
}

// The new file holds a lone line break, the text of an empty document. Creating the name again
// returns the same config, edits included.
TEST_F(ConfigManagerTest, CreateWritesAMissingFile)
{
    const auto config = m_configs.create("/new.klml");
    ASSERT_TRUE(config);
    EXPECT_EQ(readFile("new.klml"), "\n");
    EXPECT_EQ(m_configs.get("/new.klml"), config);
    config->setValue("a", "1");
    EXPECT_TRUE(config->save());
    EXPECT_EQ(readFile("new.klml"), "a: 1\n");
    EXPECT_EQ(m_configs.create("/new.klml"), config);
}

// The caller still gets a config to work with, but neither save nor terminate may replace a file
// that could not be parsed.
TEST_F(ConfigManagerTest, CreateLeavesABrokenFileAlone)
{
    const std::string broken = "\tkey: value\n";
    writeFile("broken.klml", broken);
    const auto config = m_configs.create("/broken.klml");
    ASSERT_TRUE(config);
    EXPECT_EQ(readFile("broken.klml"), broken);
    EXPECT_EQ(errors().size(), 1u) << "the parse error is logged once";
    config->setValue("key", "other");
    EXPECT_FALSE(config->save());
    m_configs.terminate();
    EXPECT_EQ(readFile("broken.klml"), broken);
}

// There is no explicit save here, so the 70 in the file must come from terminate, which also lets
// go of the settings.
TEST_F(ConfigManagerTest, SettingsAreSavedAtTerminate)
{
    m_configs.init();
    writeFile("settings.klml", "volume: 50\n");
    const auto settings = m_configs.loadSettings("/settings.klml");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings, m_configs.getSettings());
    settings->setValue("volume", "70");
    m_configs.terminate();
    EXPECT_EQ(readFile("settings.klml"), "volume: 70\n");
    EXPECT_FALSE(m_configs.getSettings());
    EXPECT_FALSE(m_configs.loadSettings("")) << "no settings and no name";
}

// The load reports failure, yet getSettings still returns an object that can be edited. Both the
// explicit save and the one at terminate must leave the file as it was.
TEST_F(ConfigManagerTest, BrokenSettingsSurviveTerminate)
{
    const std::string broken = "window\n    size: 1 2\n";
    writeFile("settings.klml", broken);
    m_configs.init();
    EXPECT_FALSE(m_configs.loadSettings("/settings.klml"));
    m_configs.getSettings()->setValue("volume", "10");
    m_configs.saveSettings();
    m_configs.terminate();
    EXPECT_EQ(readFile("settings.klml"), broken);
}

// The edit is lost on purpose: without a call to save, a named config is simply dropped.
TEST_F(ConfigManagerTest, TerminateDoesNotSaveNamedConfigs)
{
    writeFile("named.klml", "a: 1\n");
    const auto config = m_configs.load("/named.klml");
    config->setValue("a", "2");
    m_configs.terminate();
    EXPECT_EQ(readFile("named.klml"), "a: 1\n");
    EXPECT_FALSE(m_configs.get("/named.klml"));
}

TEST_F(ConfigManagerTest, PublicConfigValuesDefaultsAndClamps)
{
    struct Case
    {
        const char* name;
        std::string ini;
        uint16_t maxAtlas;
        int16_t mapAtlas;
        int16_t foregroundAtlas;
    };
    // Numbers follow C notation, so 0x4000 is 16384 and 010 is 8. The minimum of 2048 applies to
    // the number as read, before it is cut to 16 bits: -5 is raised to 2048, but 65537 passes and
    // is stored as 65537 - 65536 = 1. In the signed field -70000 becomes -70000 + 65536 = -4464.
    const std::vector<Case> cases{
        {"defaults", "", 8192, 0, 2048},
        {"raised to the minimum", "[graphics]\nmaxAtlasSize=1024\n", 2048, 0, 2048},
        {"any case", "[GRAPHICS]\nMAXATLASSIZE=4096\n", 4096, 0, 2048},
        {"hex and octal", "[graphics]\nmaxAtlasSize=0x4000\nmapAtlasSize=010\n", 16384, 8, 2048},
        {"not a number keeps the default", "[graphics]\nforegroundAtlasSize=big\n", 8192, 0, 2048},
        // Stored in 16 bits as read: the low 16 bits of the number.
        {"kept in 16 bits", "[graphics]\nmaxAtlasSize=65537\nmapAtlasSize=65536\nforegroundAtlasSize=-70000\n", 1, 0,
         -4464},
        {"huge numbers", "[graphics]\nmaxAtlasSize=99999999999999999999\n", 65535, 0, 2048},
        {"negative maximum", "[graphics]\nmaxAtlasSize=-5\nmapAtlasSize=-1\n", 2048, -1, 2048},
        {"bad line does not stop reading", "[graphics]\nnonsense\nmapAtlasSize=512\n", 8192, 512, 2048},
    };
    for (const auto& c : cases) {
        // A new manager for each case, so that a value from the previous file cannot pass for a
        // default.
        ConfigManager configs;
        writeFile("config.ini", c.ini);
        configs.loadPublicConfig("/config.ini");
        const auto& pub = configs.getPublicConfig();
        EXPECT_EQ(pub.maxAtlasSize, c.maxAtlas) << c.name;
        EXPECT_EQ(pub.mapAtlasSize, c.mapAtlas) << c.name;
        EXPECT_EQ(pub.foregroundAtlasSize, c.foregroundAtlas) << c.name;
    }
}

// Spaces around the equals sign are dropped and the line starting with a semicolon is skipped. A
// file without font entries leaves the names empty.
TEST_F(ConfigManagerTest, PublicConfigFonts)
{
    writeFile("config.ini", "; fonts\n[Font]\nwidget = verdana-11px\nstatic-text=terminus\nanimated-text=a\n"
                            "creature-text=c\nitem-count=i\n");
    m_configs.loadPublicConfig("/config.ini");
    const auto& pub = m_configs.getPublicConfig();
    EXPECT_EQ(pub.widgetFont, "verdana-11px");
    EXPECT_EQ(pub.staticTextFont, "terminus");
    EXPECT_EQ(pub.animatedTextFont, "a");
    EXPECT_EQ(pub.creatureTextFont, "c");
    EXPECT_EQ(pub.itemCountFont, "i");

    ConfigManager noFonts;
    writeFile("config.ini", "[graphics]\nmapAtlasSize=1\n");
    noFonts.loadPublicConfig("/config.ini");
    EXPECT_EQ(noFonts.getPublicConfig().widgetFont, "");
    EXPECT_EQ(noFonts.getPublicConfig().itemCountFont, "");
}

// A missing file is logged once and the fields keep their defaults. Only the start of the message
// is compared, so its ending may vary.
TEST_F(ConfigManagerTest, MissingPublicConfigKeepsDefaults)
{
    m_configs.loadPublicConfig("/config.ini");
    EXPECT_EQ(m_configs.getPublicConfig().maxAtlasSize, 8192);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].starts_with("Failed to parse public config '/config.ini': unable to open file"))
        << errors()[0];
}
