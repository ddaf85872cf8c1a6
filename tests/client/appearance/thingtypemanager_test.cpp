/*
 * Checks how g_things fills its per-category type tables from dat files, asset catalogues, KLML
 * overrides and static data, and what stays in place when a load fails. The tests write small
 * files under m_dir, hand a loader the matching path with a leading slash, and compare the tables,
 * g_spriteAppearances and the messages caught by m_log. g_things, g_game and g_spriteAppearances
 * are shared globals, so a feature has to be switched on before the load or lookup that depends on
 * it. Pointers taken before a later load let a test tell a type changed in place from a rebuilt
 * table.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/thingfixture.h"
#include "framework/stdext/exception.h"

namespace pb = lumora::protobuf::appearances;
namespace sd = lumora::protobuf::staticdata;
using assets::AssetFiles;
using assets::CatalogEntry;
using assets::DatThing;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

constexpr uint64_t bit(int n)
{
    return uint64_t(1) << n;
}

// Builds a catalogue from bare ids. An object uses its own id as its only sprite id, so object 100
// needs a sheet that holds sprite 100. Objects sit in the message in argument order, which is why
// tests reach them by index: with {100, 102}, mutable_object(1) is id 102.
pb::Appearances catalogue(std::initializer_list<uint32_t> objects, std::initializer_list<uint32_t> outfits = {},
                          std::initializer_list<uint32_t> effects = {}, std::initializer_list<uint32_t> missiles = {})
{
    pb::Appearances all;
    for (const uint32_t id : objects) *all.add_object() = assets::appearance(id, 1, 1, 1, 1, {id});
    for (const uint32_t id : outfits) *all.add_outfit() = assets::appearance(id, 4, 1, 1, 1, {1, 2, 3, 4});
    for (const uint32_t id : effects) *all.add_effect() = assets::appearance(id, 1, 1, 1, 1, {id});
    for (const uint32_t id : missiles) *all.add_missile() = assets::appearance(id, 3, 3, 1, 1, {1});
    return all;
}

// One sheet covers sprites 1 to 144, so objects with ids in that range find their sprite there.
AssetFiles withObjects(std::initializer_list<uint32_t> objects)
{
    AssetFiles files;
    files.appearances = catalogue(objects);
    files.sheets = {{"sprite", "sheet-1.bmp.lzma", 1, 144, 0}};
    return files;
}

class ThingTypeManagerTest : public ThingFilesTest
{
protected:
    // Two items (100 full ground, 101 plain), one creature.
    void loadSmallDat()
    {
        // The layout has to match the version passed to datFile below, since a dat does not read
        // the same under another layout.
        useLayout({.clientVersion = 1100});
        DatThing fullGround;
        // Attribute 31 is what makes isFullGround() true for item 100; KlmlOverrides relies on 100
        // having it and 101 lacking it.
        fullGround.attributes = assets::attr(31);
        fullGround.groups[0].sprites = {1};
        DatThing plain;
        plain.groups[0].sprites = {2};
        // Items are numbered from 100 and creatures from 1, so the two lists become items 100 and
        // 101 and creature 1. ASSERT_TRUE can be used here because the function returns void.
        ASSERT_TRUE(loadDat(assets::datFile(7, {{{fullGround, plain}, {plain}, {}, {}}}, {.clientVersion = 1100})))
            << m_log.all();
    }
};

// Separates the quiet answer for id 0 in a real category from the logged answers for ids past the
// end of a table and for a category that does not exist.
TEST_F(ThingTypeManagerTest, LookupsAfterInit)
{
    EXPECT_EQ(g_things.getThingType(0, ThingCategoryItem), g_things.getNullThingType());
    EXPECT_TRUE(g_things.getNullThingType()->isNull());
    EXPECT_TRUE(m_log.empty()) << m_log.all();

    // With only slot 0 in the item table, id 1 is already out of range. getThingType falls back to
    // the null type, while getRawThingType gives nullptr; both log the miss.
    EXPECT_EQ(g_things.getThingType(1, ThingCategoryItem), g_things.getNullThingType());
    EXPECT_EQ(g_things.getRawThingType(3, ThingCategoryMissile), nullptr);
    EXPECT_EQ(g_things.getThingType(0, ThingInvalidCategory), g_things.getNullThingType());
    EXPECT_THAT(m_log.errors(), ElementsAre("Invalid thing type client id 1 in category 0",
                                            "Invalid thing type client id 3 in category 3",
                                            "Invalid thing type client id 0 in category 4"));
    // The single entry is the null type in slot 0, which is why id 0 could be looked up above
    // without an error.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(g_things.getThingTypes(ThingCategory(c)).size(), 1u);
    try {
        // Asking for a whole table of category 4 throws, unlike the lookup of a single type, which
        // logs and returns the null type.
        g_things.getThingTypes(ThingInvalidCategory);
        FAIL() << "category 4 must throw";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "invalid thing type category 4");
    }
}

// Splits the state of g_things into what terminate() drops (the tables, the null type, the
// proficiencies and the cached catalogue) and what outlives it (the loaded flag, signature, hash
// and races).
TEST_F(ThingTypeManagerTest, TerminateEmptiesTheTablesAndKeepsTheLoadedState)
{
    // A dat for the signature, then a catalogue with a hash, races and a proficiencies file over it.
    loadSmallDat();
    const uint32_t signature = g_things.getDatSignature();
    // A signature of 0 would make the later comparison pass even if terminate() had reset it.
    ASSERT_NE(signature, 0u);
    AssetFiles files = withObjects({100});
    files.staticData.emplace();
    files.staticData->add_monsters()->set_raceid(21);
    files.extraEntries = {{"proficiencies", "proficiencies.json"}};
    writeAssets("assets", files);
    testing_fs::writeText(m_dir / "assets/proficiencies.json", "[]");
    // Feature 135 must be on before resolveProficienciesFile(), which returns false without it.
    g_game.enableFeature(135);
    ASSERT_TRUE(g_things.loadStaticData("/assets/")) << m_log.all();
    ASSERT_TRUE(g_things.loadAppearances("/assets/")) << m_log.all();
    ASSERT_TRUE(g_things.resolveProficienciesFile("/assets/"));
    ASSERT_TRUE(g_things.isDatLoaded());
    const std::string hash = g_things.getAppearancesHash();
    ASSERT_FALSE(hash.empty());
    ASSERT_EQ(g_things.getRaceData(21).raceId, 21u);

    g_things.terminate();
    EXPECT_EQ(g_things.getNullThingType(), nullptr);
    // After terminate() even slot 0 is gone, so the tables are empty rather than of size 1 as
    // after init.
    for (int c = 0; c < 4; ++c) EXPECT_THAT(g_things.getThingTypes(ThingCategory(c)), IsEmpty());
    EXPECT_EQ(g_things.getProficienciesFile(), "");
    EXPECT_THAT(g_things.getProficiencyThings(), IsEmpty());
    // Only loadDat clears these.
    EXPECT_TRUE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getDatSignature(), signature);
    // The content revision is the low 16 bits of the signature; a signature of 0x00012345 would
    // give 0x2345.
    EXPECT_EQ(g_things.getContentRevision(), signature & 0xFFFF);
    EXPECT_EQ(g_things.getAppearancesHash(), hash);
    EXPECT_EQ(g_things.getRaceData(21).raceId, 21u);

    // The cached catalogue went too: the same directory is read again.
    testing_fs::writeText(m_dir / "assets/catalog-content.json", R"([{"type": "staticdata", "file": "x"}])");
    g_things.init();
    EXPECT_EQ(g_things.getCatalog("/assets/").size(), 1u);
}

// Overrides change the existing type objects in place: full and plain are fetched before
// loadKlml() and show the new values without another lookup. The loader adds the .klml extension
// to the path itself.
TEST_F(ThingTypeManagerTest, KlmlOverrides)
{
    loadSmallDat();
    const ThingTypePtr full = g_things.getThingType(100, ThingCategoryItem);
    const ThingTypePtr plain = g_things.getThingType(101, ThingCategoryItem);
    ASSERT_TRUE(full->isFullGround());
    // Both full-ground values are the reverse of what one would expect from the item's state: 100
    // starts with the flag and gets "true", 101 starts without it and gets "false", so both end up
    // flipped. The creature's "shape" tag is there to show that it does not make the load fail.
    testing_fs::writeText(
        m_dir / "things.klml",
        assets::klmlOverrides({{"items", "100", {{"opacity", "0.5"}, {"full-ground", "true"}}},
                               {"items", "101", {{"image", "/images/door"}, {"full-ground", "false"}}},
                               {"creatures", "1", {{"opacity", "0.25"}, {"shape", "round"}}}}));
    ASSERT_TRUE(g_things.loadKlml("/things")) << m_log.all();
    EXPECT_FLOAT_EQ(full->getOpacity(), 0.5f);
    EXPECT_FALSE(full->isFullGround()) << "true clears the flag";
    EXPECT_TRUE(plain->isFullGround()) << "false sets it";
    EXPECT_EQ(plain->getCustomImage(), "/images/door");
    EXPECT_FLOAT_EQ(g_things.getThingType(1, ThingCategoryCreature)->getOpacity(), 0.25f);

    // Rows run in order against the same loaded types, so a change made by one row is still there
    // for the next. The first row depends on this: it sets item 100 to 0.75 before it fails on the
    // fourth line of its text.
    const struct
    {
        const char* name;
        std::string text;
        // Compared as a substring of the last error only, so most rows can leave out the common
        // prefix with the file name.
        std::string error;
        // Filled when the type lookup logs an error of its own before the loader does. Id 5000
        // lies past the end of the table and gets that extra message; id 99 lies inside it, in a
        // slot holding the null type, so only the loader complains.
        std::string loggedBefore = "";
    } bad[] = {
        {"an unknown category", "items\n  100\n    opacity: 0.75\nnpcs\n  1\n    opacity: 1\n",
         "Failed to read dat klml '/bad': KLML error in '/bad.klml:4': not a valid thing category'"},
        {"an unknown id", "items\n  5000\n    opacity: 1\n", "thing not found'",
         "Invalid thing type client id 5000 in category 0"},
        {"a null type", "items\n  99\n    opacity: 1\n", "thing not found'"},
        {"an id that is no number", "items\n  door\n    opacity: 1\n", "failed to cast value'"},
        {"an opacity that is no number", "items\n  100\n    opacity: half\n", "failed to cast node value 'half'"},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.name);
        testing_fs::writeText(m_dir / "bad.klml", row.text);
        // Clears the messages of the row before, since the number of errors is checked exactly.
        m_log.restart();
        EXPECT_FALSE(g_things.loadKlml("/bad"));
        const auto errors = m_log.errors();
        ASSERT_EQ(errors.size(), row.loggedBefore.empty() ? 1u : 2u) << m_log.all();
        EXPECT_THAT(errors.back(), HasSubstr(row.error));
        if (!row.loggedBefore.empty()) {
            EXPECT_EQ(errors.front(), row.loggedBefore);
        }
    }
    // The value comes from the first row. The last row names item 100 too, but its "half" fails to
    // convert and leaves the opacity as it was.
    EXPECT_FLOAT_EQ(full->getOpacity(), 0.75f) << "changes before the failure stay";
}

// Loads a catalogue with gaps in its ids and three sheets of different kinds, then checks table
// sizes, the link from an item to its sheet, and the sheet lookup by sprite id.
TEST_F(ThingTypeManagerTest, AppearancesFillTheTablesAndTheSheetList)
{
    AssetFiles files;
    files.appearances = catalogue({100, 102}, {1, 3}, {2}, {7});
    files.appearances->mutable_object(0)->mutable_flags()->set_take(true);
    // The sheets cover three cases: 1 to 50 is only partly filled, 1000 to 2000 claims more than
    // the 144 sprites layout 0 can hold, and 100 to 171 is a layout 1 sheet of 72 sprites. They
    // are not listed in id order.
    files.sheets = {{"sprite", "small.bmp.lzma", 1, 50, 0},
                    {"sprite", "over.bmp.lzma", 1000, 2000, 0},
                    {"sprite", "tall.bmp.lzma", 100, 171, 1}};
    // An entry of a type that loadAppearances() has no use for must not make it fail.
    files.extraEntries = {{"map", "world.otbm"}};
    writeAssets("assets", files);

    ASSERT_TRUE(g_things.loadAppearances("/assets/")) << m_log.all();
    EXPECT_TRUE(g_things.isDatLoaded());
    // A table reaches up to its highest id and includes slot 0, so the size is the highest id plus
    // one: 102 gives 103 items, and creature 3 gives 4 slots although only 1 and 3 are defined.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 103u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 4u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryEffect).size(), 3u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryMissile).size(), 8u);
    // Id 101 was skipped in the catalogue, and its slot holds the null type.
    EXPECT_EQ(g_things.getThingType(101, ThingCategoryItem), g_things.getNullThingType());
    const ThingTypePtr item = g_things.getThingType(100, ThingCategoryItem);
    EXPECT_EQ(item->getCategory(), ThingCategoryItem);
    EXPECT_TRUE(item->isPickupable());
    // Item 100 uses sprite 100, the first one of tall.bmp.lzma; small.bmp.lzma ends at 50. The
    // size of 1 by 2 therefore comes from layout 1 of that sheet, not from the appearance.
    EXPECT_EQ(item->getSize(), Size(1, 2)) << "sprite 100 lies in the first sheet that holds it";
    EXPECT_EQ(g_things.getThingType(3, ThingCategoryCreature)->getNumPatternX(), 4);
    EXPECT_EQ(g_things.getThingType(7, ThingCategoryMissile)->getCategory(), ThingCategoryMissile);
    EXPECT_EQ(g_things.getAppearancesHash(), "0123456789abcdef");

    // 1000 + 144 - 1: a sheet holds no more sprites than its layout has room for.
    const SpriteSheetPtr over = g_spriteAppearances.getSheetBySpriteId(1143);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->file, "over.bmp.lzma");
    EXPECT_EQ(over->lastId, 1143);
    // The id just past the shortened range finds no sheet, although the catalogue entry claimed
    // ids up to 2000.
    EXPECT_EQ(g_spriteAppearances.getSheetBySpriteId(1144), nullptr);
    // The count is the highest sprite id plus one, taken after the range was shortened: 1143 + 1.
    // Gaps such as 51 to 99 are not subtracted.
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 1144);
    EXPECT_EQ(g_spriteAppearances.getPath(), "/assets/");
    EXPECT_EQ(g_spriteAppearances.getSheetBySpriteId(150)->file, "tall.bmp.lzma");
}

// Covers three rules of catalogue reading: a repeated "appearances" entry, the cache per
// directory, and a hash file that may be absent.
TEST_F(ThingTypeManagerTest, CatalogueEntries)
{
    // Two "appearances" entries: the second wins.
    AssetFiles files = withObjects({100});
    files.extraEntries = {{"appearances", "second.dat"}};
    writeAssets("two", files);
    // Highest id 200 gives 201 item slots; had the first file won, its highest id 100 would have
    // given 101.
    assets::writeBytes(m_dir.path() / "two/second.dat", catalogue({100, 200}).SerializeAsString());
    ASSERT_TRUE(g_things.loadAppearances("/two/")) << m_log.all();
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 201u);

    // The catalogue of a directory is parsed once.
    testing_fs::writeText(m_dir / "two/catalog-content.json", "this is no JSON");
    EXPECT_TRUE(g_things.loadAppearances("/two/")) << m_log.all();
    // The three cached entries are the appearances file, the sheet and the second appearances
    // file.
    EXPECT_EQ(g_things.getCatalog("/two/").size(), 3u);

    // No hash file: a fixed text and a warning, and the load goes on.
    AssetFiles unhashed = withObjects({100});
    unhashed.hash.reset();
    writeAssets("unhashed", unhashed);
    // Drops the messages of the loads above, so the single warning counted below belongs to this
    // load.
    m_log.restart();
    EXPECT_TRUE(g_things.loadAppearances("/unhashed/"));
    EXPECT_EQ(g_things.getAppearancesHash(), "appearancesHash");
    const auto warnings = m_log.messages(Fw::LogWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("Cannot load asset hash identifier from assets.json.sha256: "));
    EXPECT_THAT(m_log.errors(), IsEmpty());
}

// A failed loadAppearances() must leave g_things and g_spriteAppearances exactly as the last good
// load left them. Every row breaks one thing, expects one error, and then checks that state again.
TEST_F(ThingTypeManagerTest, BadCataloguesKeepTheEarlierTypesAndSheets)
{
    writeAssets("good", withObjects({100, 101}));
    ASSERT_TRUE(g_things.loadAppearances("/good/")) << m_log.all();
    // Keeping the pointers allows identity checks below: a rebuilt table or sheet list with equal
    // contents would still hold different objects.
    const ThingTypePtr item = g_things.getThingType(101, ThingCategoryItem);
    const SpriteSheetPtr sheet = g_spriteAppearances.getSheetBySpriteId(5);
    ASSERT_TRUE(sheet);

    // Puts the given file name into an otherwise well-formed catalogue, so the name is the only
    // reason for the failure.
    const auto catalogText = [](const std::string& file) {
        return assets::catalogJson({{"appearances", file}, {"sprite", "other.bmp.lzma", 1, 144, 3}});
    };
    const struct
    {
        const char* name;
        // Without a value, writeAssets() makes the regular catalogue and the fault lies in
        // appearanceBytes. The row with a NUL passes a length of 17 to std::string (15 characters,
        // the NUL and the x); without it the text would end at the NUL and turn into a valid name.
        std::optional<std::string> catalog;
        // Replaces the appearances file when not empty. The id row uses 65536, one more than the
        // largest value 16 bits can hold, next to a valid 100, so one bad id rejects the whole
        // file.
        std::string appearanceBytes;
        std::string error;
    } bad[] = {
        {"an unparsable appearance file", std::nullopt, "\xFF\xFF\xFF\xFF", "Couldn't parse appearances lib."},
        {"malformed JSON", "[{\"type\": \"appearances\", \"file\": ", "", "parse error"},
        {"a non-object entry", "[{\"type\": \"appearances\", \"file\": \"appearances.dat\"}, 5]", "",
         "catalog entry is not an object: 5"},
        {"a file name that is no string", "[{\"type\": \"appearances\", \"file\": 5}]", "", "type must be string"},
        {"a catalogue that is no list", "{\"type\": \"appearances\", \"file\": \"appearances.dat\"}", "",
         "catalog-content is not a list of entries"},
        {"an absolute name", catalogText("/good/appearances.dat"), "",
         "catalog entry 'appearances' names an unsafe file '/good/appearances.dat'"},
        {"a name that climbs", catalogText("../good/appearances.dat"), "", "names an unsafe file '../good"},
        {"a backslash", catalogText("sub\\appearances.dat"), "", "names an unsafe file 'sub\\appearances.dat'"},
        {"a NUL", catalogText(std::string("appearances.dat\0x", 17)), "", "names an unsafe file"},
        {"a sheet outside", assets::catalogJson({{"appearances", "appearances.dat"}, {"sprite", "../x", 1, 2, 0}}), "",
         "catalog entry 'sprite' names an unsafe file '../x'"},
        {"a missing sheet field", "[{\"type\": \"sprite\", \"file\": \"a\", \"firstspriteid\": 1}]", "",
         "lastspriteid"},
        {"an id past 16 bits", std::nullopt, catalogue({100, 65536}).SerializeAsString(),
         "appearance id 65536 is out of range"},
    };
    int n = 0;
    for (const auto& row : bad) {
        SCOPED_TRACE(row.name);
        // Each row needs a directory of its own, because a catalogue read once is cached under its
        // path.
        const std::string dir = "bad" + std::to_string(n++);
        // Contents differ from the good load on purpose: had these objects been taken over, the
        // item table would shrink from 102 slots to 101.
        AssetFiles files = withObjects({100});
        files.catalog = row.catalog;
        writeAssets(dir, files);
        if (!row.appearanceBytes.empty())
            assets::writeBytes(m_dir.path() / dir / "appearances.dat", row.appearanceBytes);
        m_log.restart();
        EXPECT_FALSE(g_things.loadAppearances("/" + dir + "/"));
        const auto errors = m_log.errors();
        ASSERT_EQ(errors.size(), 1u) << m_log.all();
        EXPECT_THAT(errors[0], HasSubstr("Failed to load '/" + dir + "/' (Appearances): "));
        EXPECT_THAT(errors[0], HasSubstr(row.error));

        // Nothing may be replaced until the whole load has succeeded. The 145 is the last sprite
        // id 144 of the good sheet plus one, and the path still names the good directory.
        EXPECT_EQ(g_things.getThingType(101, ThingCategoryItem), item);
        EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 102u);
        EXPECT_EQ(g_spriteAppearances.getSheetBySpriteId(5), sheet);
        EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 145);
        EXPECT_EQ(g_spriteAppearances.getPath(), "/good/");
    }
}

TEST_F(ThingTypeManagerTest, FeatureHundredMergesFlagsIntoTheFileTypes)
{
    loadSmallDat();
    const ThingTypePtr item = g_things.getThingType(101, ThingCategoryItem);
    g_game.enableFeature(Qel::GameLoadSprInsteadProtobuf);
    // Id 101 exists in the small dat; 300 lies past the end of its table and is there to show that
    // an unknown id is logged and skipped while the load still succeeds.
    pb::Appearances flags = catalogue({101, 300});
    flags.mutable_object(0)->mutable_flags()->set_take(true);
    flags.mutable_object(0)->mutable_flags()->mutable_market()->set_name("door");
    assets::writeBytes(m_dir.path() / "things/1100/appearances.dat", flags.SerializeAsString());

    ASSERT_TRUE(g_things.loadAppearances("/things/1100/appearances")) << m_log.all();
    EXPECT_EQ(g_things.getThingType(101, ThingCategoryItem), item) << "the tables stay";
    EXPECT_TRUE(item->isPickupable());
    EXPECT_EQ(item->getMarketData().name, "door");
    // The sprite stays 2, as in the dat. The catalogue names sprite 101 for this item, so taking
    // over more than the flags would show here.
    EXPECT_THAT(item->getSprites(), ElementsAre(2));
    EXPECT_THAT(m_log.errors(), ElementsAre("Invalid thing type client id 300 in category 0"));

    // The same path is used again and the new bytes are seen, so in this mode the file is read on
    // each of the two calls.
    assets::writeBytes(m_dir.path() / "things/1100/appearances.dat", "\xFF\xFF");
    m_log.restart();
    EXPECT_FALSE(g_things.loadAppearances("/things/1100/appearances"));
    EXPECT_THAT(m_log.errors(), ElementsAre("Failed to load '/things/1100/appearances' (Appearances): Couldn't "
                                            "parse appearances.dat."));
}

// Follows races from the static data message to RaceType, including a race id used twice, optional
// fields and outfits made from an item.
TEST_F(ThingTypeManagerTest, StaticDataRaces)
{
    sd::Staticdata data;
    auto* rat = data.add_monsters();
    rat->set_raceid(21);
    rat->set_name("Cave Rat");
    rat->set_category(3);
    rat->mutable_outfit()->set_looktype(56);
    rat->mutable_outfit()->set_lookaddons(2);
    rat->mutable_outfit()->mutable_colors()->set_head(19);
    rat->mutable_outfit()->mutable_colors()->set_legs(0);
    auto* chest = data.add_monsters();
    chest->set_raceid(22);
    chest->set_name("Mimic");
    chest->mutable_outfit()->set_looktype(9);
    // Has both a look type and a look item; the item wins, so type ends as 0 and auxType as 2472,
    // as checked below.
    chest->mutable_outfit()->set_lookitem(2472);
    auto* boss = data.add_bosses();
    // Shares race id 21 with the rat. Lookup by id returns the monster, while lookup by name still
    // finds both.
    boss->set_raceid(21);
    boss->set_name("Rat King");
    AssetFiles files = withObjects({100});
    files.staticData = data;
    writeAssets("static", files);

    ASSERT_TRUE(g_things.loadStaticData("/static/")) << m_log.all();
    const RaceType& first = g_things.getRaceData(21);
    EXPECT_EQ(first.name, "Cave Rat");
    EXPECT_FALSE(first.boss);
    // Only the rat sets a category. hasCategory records whether the field was present, so a reader
    // need not guess from the number.
    EXPECT_EQ(first.category, 3u);
    EXPECT_TRUE(first.hasCategory);
    EXPECT_EQ(first.outfit.type, 56);
    EXPECT_EQ(first.outfit.addons, 2);
    EXPECT_EQ(first.outfit.head, 19);
    EXPECT_EQ(first.outfit.headColor, getOutfitColor(19));
    EXPECT_EQ(first.outfit.legs, 0);
    EXPECT_EQ(first.outfit.legsColor, Color::white);

    const RaceType& mimic = g_things.getRaceData(22);
    EXPECT_EQ(mimic.outfit.type, 0);
    EXPECT_EQ(mimic.outfit.auxType, 2472);
    EXPECT_FALSE(mimic.hasCategory);

    // An unknown id gives an empty race with raceId 0, which callers can test for, instead of an
    // error.
    const RaceType& unknown = g_things.getRaceData(99);
    EXPECT_EQ(unknown.raceId, 0u);
    EXPECT_EQ(unknown.name, "");

    const auto names = [](const std::vector<RaceType>& races) {
        std::vector<std::string> out;
        for (const auto& r : races) out.push_back(r.name + (r.boss ? " (boss)" : ""));
        return out;
    };
    // An empty search text matches all three races, with the monsters before the bosses.
    EXPECT_THAT(names(g_things.getRacesByName("")), ElementsAre("Cave Rat", "Mimic", "Rat King (boss)"));
    // The text may stand anywhere in the name: at the end of "Cave Rat", at the start of "Rat
    // King".
    EXPECT_THAT(names(g_things.getRacesByName("Rat")), ElementsAre("Cave Rat", "Rat King (boss)"));
    EXPECT_THAT(names(g_things.getRacesByName("rat")), IsEmpty()) << "case-sensitive";

    writeAssets("static2", files);
    // writeAssets() has just written valid static data, so only this file is replaced and the
    // catalogue that leads to it stays readable.
    assets::writeBytes(m_dir.path() / "static2/staticdata.dat", "\x0A\xFF");
    m_log.restart();
    EXPECT_FALSE(g_things.loadStaticData("/static2/"));
    EXPECT_THAT(m_log.errors(), ElementsAre("Failed to load '/static2/' (StaticData): Couldn't parse staticdata lib."));
    EXPECT_EQ(g_things.getRacesByName("").size(), 3u) << "a failed load keeps the races";
}

// Checks the lists and names worked out from loaded types, and how feature 135 controls the
// proficiencies file.
TEST_F(ThingTypeManagerTest, DerivedListsAndNames)
{
    g_game.enableFeature(135);
    AssetFiles files;
    // Indexes 0 to 3 below stand for ids 100 to 103. Item 100 gets a proficiency and the take
    // flag, 102 only a proficiency, 103 only the take flag and 101 nothing, so the two lists
    // differ and both have to skip something.
    files.appearances = catalogue({100, 101, 102, 103});
    auto* sword = files.appearances->mutable_object(0);
    sword->set_name("sword");
    sword->mutable_flags()->mutable_market()->set_name("ignored without 100");
    sword->mutable_flags()->mutable_proficiency()->set_proficiency_id(5);
    sword->mutable_flags()->set_take(true);
    auto* axe = files.appearances->mutable_object(2);
    axe->set_name("axe");
    axe->mutable_flags()->mutable_proficiency()->set_proficiency_id(6);
    files.appearances->mutable_object(3)->mutable_flags()->set_take(true);
    files.extraEntries = {{"proficiencies", "proficiencies.json"}};
    writeAssets("derived", files);
    testing_fs::writeText(m_dir / "derived/proficiencies.json", "[]");
    ASSERT_TRUE(g_things.loadAppearances("/derived/")) << m_log.all();

    const auto ids = [](const std::vector<ThingTypePtr>& types) {
        std::vector<int> out;
        for (const auto& t : types) out.push_back(t->getId());
        return out;
    };
    EXPECT_THAT(ids(g_things.getProficiencyThings()), ElementsAre(100, 102));
    EXPECT_THAT(ids(g_things.findThingTypeByAttr(ThingAttrPickupable, ThingCategoryItem)), ElementsAre(100, 103));
    // No item here has attribute 38, and an invalid category gives an empty list as well rather
    // than the exception getThingTypes() throws.
    EXPECT_THAT(g_things.findThingTypeByAttr(ThingAttr(38), ThingCategoryItem), IsEmpty());
    EXPECT_THAT(g_things.findThingTypeByAttr(ThingAttrPickupable, ThingInvalidCategory), IsEmpty());

    EXPECT_EQ(g_things.getCyclopediaItemName(100), "sword") << "without 100 the market name is the catalogue name";
    EXPECT_EQ(g_things.getCyclopediaItemName(102), "axe");
    EXPECT_EQ(g_things.getCyclopediaItemName(50), "");
    // 65636 cut to 16 bits would be 100 and return "sword", so the id has to be checked at its
    // full width.
    EXPECT_EQ(g_things.getCyclopediaItemName(65536 + 100), "") << "no wrap onto item 100";

    EXPECT_TRUE(g_things.resolveProficienciesFile("/derived/"));
    EXPECT_EQ(g_things.getProficienciesFile(), "/derived/proficiencies.json");
    // Order matters from here on. Switching 135 off only hides the path, but resolving while it is
    // off clears the stored value, so switching it on again does not bring the path back.
    g_game.disableFeature(135);
    EXPECT_EQ(g_things.getProficienciesFile(), "");
    EXPECT_FALSE(g_things.resolveProficienciesFile("/derived/"));
    g_game.enableFeature(135);
    EXPECT_EQ(g_things.getProficienciesFile(), "") << "resolving without 135 cleared it";
    // A directory without a catalogue gives a plain false; the check below makes sure no error is
    // logged for it.
    EXPECT_FALSE(g_things.resolveProficienciesFile("/nowhere/"));
    EXPECT_THAT(m_log.errors(), IsEmpty()) << m_log.all();
}

// The other half of the name rule: with the feature on, the market name merged from the flags file
// is what the cyclopedia shows.
TEST_F(ThingTypeManagerTest, CyclopediaNamePrefersTheMarketName)
{
    loadSmallDat();
    g_game.enableFeature(Qel::GameLoadSprInsteadProtobuf);
    // Only item 100 is in the flags, and the dat itself gives no names, so item 101 is left with
    // an empty one.
    pb::Appearances flags = catalogue({100});
    flags.mutable_object(0)->mutable_flags()->mutable_market()->set_name("marble floor");
    assets::writeBytes(m_dir.path() / "merge.dat", flags.SerializeAsString());
    ASSERT_TRUE(g_things.loadAppearances("/merge")) << m_log.all();
    EXPECT_EQ(g_things.getCyclopediaItemName(100), "marble floor");
    EXPECT_EQ(g_things.getCyclopediaItemName(101), "") << "no market name and no catalogue name";
}

} // namespace
