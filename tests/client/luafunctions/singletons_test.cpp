// The appearance, sprite, map, minimap, satellite-map and registry tables as scripts call them,
// on files written by the test-asset writers.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "client/appearance/attachedeffectmanager.h"
#include "client/appearance/paperdollmanager.h"
#include "client/appearance/spriteappearances.h"
#include "client/appearance/spritemanager.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/luafunctions/clientcasts.h"
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/map/satellitemap.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "clientluatest.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "support/gametestaccess.h"
#include "support/minimapassets.h"
#include "support/spriteassets.h"
#include "support/thingassets.h"

namespace {

// Item 100 is a walkable ground, 101 a plain item; one creature, effect and missile type.
assets::Bytes thingFile()
{
    assets::DatThing ground;
    // Attribute 0 with the value 100 is set on this type alone, which is how findThingTypeByAttr
    // can tell it from the plain item.
    ground.attributes = assets::attrU16(0, 100);
    ground.groups[0].sprites = {1};
    assets::DatThing plain;
    plain.groups[0].sprites = {1};
    // The four lists are the categories 0 to 3: items, creatures, effects and missiles. Item ids
    // start at 100, so the two entries of the first list become 100 and 101.
    return assets::datFile(0x4a10beef, {{{ground, plain}, {plain}, {plain}, {plain}}}, {});
}

// Fixture for tests that work on the client's global objects. Since those outlive a test, SetUp
// prepares them and TearDown empties them again. Files are written through write and seen by
// scripts under the same name with a leading slash. The thing file is written for each test but
// loaded only by tests that call loadThings or load it from a script.
class Singletons : public ClientLuaTest
{
protected:
    // The two dispatchers run for the whole suite instead of being started anew for each test.
    static void SetUpTestSuite()
    {
        g_dispatcher.init(2);
        g_textDispatcher.init(2);
    }
    static void TearDownTestSuite()
    {
        g_dispatcher.shutdown();
        g_textDispatcher.shutdown();
    }

    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so Lua is there for as long as the
        // client objects are in use.
        ClientLuaTest::SetUp();
        g_resources.init("test_client");
        // The directory is created before it is named as the search path and the write directory.
        std::filesystem::create_directories(work());
        ASSERT_TRUE(g_resources.addSearchPath(work().string(), true));
        ASSERT_TRUE(g_resources.setWriteDir(work().string()));
        GameTestAccess::setClientVersion(1100);
        // The layout the writers use: 16-bit sprite ids, no animation blocks, one frame group.
        g_game.setFeature(Qel::GameSpritesU32, false);
        g_game.setFeature(59, false);
        g_game.setFeature(71, false);
        g_things.init();
        g_map.init();
        g_minimap.init();
        // The minimap is emptied at the start as well as at the end, so colours left by earlier
        // code cannot reach a test.
        g_minimap.clean();
        write("things.dat", thingFile());
    }
    void TearDown() override
    {
        // The central position and the text drawing switch are plain settings that single tests
        // change, so they are put back along with the contents.
        g_map.clean();
        g_map.setCentralPosition(Position());
        g_app.setDrawTexts(true);
        g_minimap.clean();
        g_satelliteMap.clear();
        g_attachedEffects.clear();
        g_paperdolls.clear();
        g_sprites.unload();
        g_spriteAppearances.unload();
        g_things.terminate();
        GameTestAccess::setClientVersion(0);
        g_resources.terminate();
        ClientLuaTest::TearDown();
    }

    // The search path and write directory, one level below the temporary directory.
    std::filesystem::path work() const { return m_dir.path() / "work"; }
    void write(const std::string& name, const assets::Bytes& bytes)
    {
        testing_fs::writeText(work() / name, assets::asString(bytes));
    }
    // The path has no extension. The loader adds .dat, as the path reported to onLoadDat shows.
    void loadThings() { ASSERT_TRUE(g_things.loadDat("/things")) << lastLog(); }

    // Gives the result of a Lua expression as a C++ value. It is used where a test must compare
    // the object itself, while probe turns the result into text.
    template <typename T> T eval(const std::string& expression)
    {
        run("return " + expression, 1);
        return g_lua.popValue<T>();
    }
    static void place(const ThingPtr& thing, const Position& position) { g_map.addThing(thing, position, -1); }
    // Being known to the map and standing on a tile are two separate steps, and the spectator
    // tests need the creature to have gone through both.
    static CreaturePtr creature(uint32_t id, const Position& position)
    {
        const CreaturePtr creature = Creature::create();
        creature->setId(id);
        g_map.addCreature(creature);
        place(creature, position);
        return creature;
    }
    // The order is kept, so a comparison with a list of ids also checks the order in which the map
    // returned the creatures.
    static std::vector<uint32_t> idsOf(const std::vector<CreaturePtr>& creatures)
    {
        std::vector<uint32_t> ids;
        for (const auto& creature : creatures) ids.push_back(creature->getId());
        return ids;
    }

    // Files live in a subdirectory of this one, so a path that climbs one level up still ends
    // inside the temporary directory, where a test can look for it.
    testing_fs::TempDir m_dir;
};

TEST_F(Singletons, EveryTableHoldsItsFunctions)
{
    run(R"(
        function functions(t)
            local n = 0
            for _, v in pairs(t) do if type(v) == "function" then n = n + 1 end end
            return n
        end
    )",
        0);
    // The counts are exact, so adding or dropping a function in one of these tables means changing
    // its number here. They are strings because probe answers with text.
    const std::pair<const char*, const char*> tables[] = {
        {"g_things", "16"},          {"g_sprites", "5"},      {"g_spriteAppearances", "2"},
        {"g_map", "35"},             {"g_minimap", "5"},      {"g_satelliteMap", "6"},
        {"g_attachedEffects", "5"},  {"g_paperdolls", "4"},   {"g_gameConfig", "12"},
        {"g_client", "6"},
    };
    for (const auto& [table, count] : tables) EXPECT_EQ(probe(std::string("functions(") + table + ")"), count) << table;
    EXPECT_EQ(probe("type(g_sounds.getDebugSnapshot().channels)"), "\"table\"");
}

TEST_F(Singletons, SpriteFilesLoadAndUnload)
{
    // The file holds one sprite, and its signature 0x1234abcd is the 305441741 expected below.
    write("sprites.spr", assets::sprFile(0x1234abcd, {assets::sprRecord({assets::run(0, {{1, 2, 3, 255}})}, false)},
                                         false));
    // Scripts receive the event by storing a function under this name in the table. The handler
    // gets the path with its extension.
    run("events = {} function g_sprites.onLoadSpr(path) events[#events + 1] = path end", 0);

    EXPECT_EQ(probe("g_sprites.loadSpr('/sprites')"), "true");
    EXPECT_EQ(probe("{g_sprites.isLoaded(), g_sprites.getSpritesCount(), g_sprites.getSprSignature()}"),
              "{true,1,305441741}");
    // Unloading sets the count and the signature to 0.
    run("g_sprites.unload()", 0);
    EXPECT_EQ(probe("{g_sprites.isLoaded(), g_sprites.getSpritesCount(), g_sprites.getSprSignature()}"), "{true,0,0}")
        << "the loaded flag is left as it was";

    // Lua evaluates the entries from left to right, so the third one reads the flag after the
    // failed load.
    EXPECT_EQ(probe("{g_sprites.loadSpr('/sprites'), g_sprites.loadSpr('/missing'), g_sprites.isLoaded()}"),
              "{true,false,false}")
        << "a failed load clears the flag of the earlier one";
    EXPECT_EQ(probe("events"), "{\"/sprites.spr\",\"/sprites.spr\"}") << "only the successful loads raise the event";
}

TEST_F(Singletons, ThingTypesFromADatFile)
{
    run("events = {} function g_things.onLoadDat(path) events[#events + 1] = path end", 0);
    // The failed load comes first, with the handler already in place. The single entry in events
    // below therefore shows that it raised no event.
    EXPECT_EQ(probe("g_things.loadDat('/missing')"), "false");
    EXPECT_EQ(probe("{g_things.loadDat('/things'), g_things.isDatLoaded()}"), "{true,true}");
    EXPECT_EQ(probe("events"), "{\"/things.dat\"}");
    // The signature 0x4a10beef is 1242611439 in decimal, and the revision is its low 16 bits:
    // 0xbeef, or 48879.
    EXPECT_EQ(probe("{g_things.getDatSignature(), g_things.getContentRevision()}"), "{1242611439,48879}");

    // Id 0 gives the shared null type and no error.
    EXPECT_EQ(eval<ThingTypePtr>("g_things.getThingType(0, 0)"), g_things.getNullThingType());
    EXPECT_EQ(eval<ThingTypePtr>("g_things.getThingType(101, 0)"), g_things.getThingType(101, ThingCategoryItem));
    // An unknown id still gives scripts a ThingType object instead of nil, and one line in the
    // log.
    EXPECT_EQ(probe("g_things.getThingType(500, 0):getClassName()"), "\"ThingType\"");
    EXPECT_EQ(loggedCount("Invalid thing type client id 500 in category 0"), 1);

    // The list is indexed by id from 0 to 101, which makes 102 entries although the file defines
    // only two items. Scripts see each id one place higher, since Lua counts from 1.
    const auto items = eval<std::vector<ThingTypePtr>>("g_things.getThingTypes(0)");
    ASSERT_EQ(items.size(), 102u);
    EXPECT_EQ(items[0], g_things.getNullThingType()) << "index 1 is the null entry";
    // The categories end at 3. Only the start of the message is compared, because more text
    // follows after the line break.
    const std::string badCategory = probe("g_things.getThingTypes(4)");
    EXPECT_TRUE(badCategory.starts_with("error: C++ call failed: invalid thing type category 4\n")) << badCategory;

    // Only the ground type carries the attribute. With 9 as the second argument the result is an
    // empty table, where getThingTypes raises an error for a bad category.
    EXPECT_EQ(eval<std::vector<ThingTypePtr>>("g_things.findThingTypeByAttr(0, 0)"),
              std::vector{g_things.getThingType(100, ThingCategoryItem)});
    EXPECT_EQ(probe("g_things.findThingTypeByAttr(0, 9)"), "{}");
}

TEST_F(Singletons, RacesOfTheStaticData)
{
    assets::AssetFiles files;
    files.staticData.emplace();
    // Two of the three names contain "Rat" and one does not, which lets the searches below tell a
    // match from a miss.
    for (const auto& [id, name] : {std::pair<uint32_t, const char*>{21, "Cave Rat"}, {22, "Mimic"}, {23, "Rat King"}}) {
        auto* race = files.staticData->add_monsters();
        race->set_raceid(id);
        race->set_name(name);
    }
    assets::writeAssetDirectory(work() / "static", files);
    ASSERT_EQ(probe("g_things.loadStaticData('/static/')"), "true") << lastLog();

    run("function names(races) local out = {} for i, r in ipairs(races) do out[i] = r.name end return out end", 0);
    // An unknown id gives an empty race with id 0, not nil. The name search finds a part of the
    // name anywhere and minds upper and lower case: "Rat" finds "Cave Rat" and "Rat King", "rat"
    // finds neither.
    const std::pair<const char*, const char*> cases[] = {
        {"g_things.getRaceData(22).name", "\"Mimic\""},
        {"{g_things.getRaceData(99).raceId, g_things.getRaceData(99).name}", "{0,\"\"}"},
        {"names(g_things.getRacesByName('Rat'))", "{\"Cave Rat\",\"Rat King\"}"},
        {"names(g_things.getRacesByName('rat'))", "{}"},
        {"#g_things.getRacesByName('')", "3"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(probe(expression), expected) << expression;
}

TEST_F(Singletons, MapTilesItemsAndPaths)
{
    // The items below are created by ids from this file, so it is loaded first.
    loadThings();
    g_map.setCentralPosition(Position(100, 100, 7));
    // A square of nine ground tiles on floor 7. One more tile is placed on floor 6 so that the
    // floors can be told apart.
    for (int x = 99; x <= 101; ++x)
        for (int y = 99; y <= 101; ++y) place(Item::create(100), Position(x, y, 7));
    place(Item::create(100), Position(100, 100, 6));
    const ItemPtr first = Item::create(101);
    place(first, Position(99, 99, 7));
    place(Item::create(101), Position(101, 101, 7));

    // Floor -1 means every floor, here 9 + 1 = 10 tiles. Floor 16 gives an empty list and no
    // error.
    EXPECT_EQ(probe("{#g_map.getTiles(-1), #g_map.getTiles(7), #g_map.getTiles(6), #g_map.getTiles(16)}"),
              "{10,9,1,0}");
    EXPECT_EQ(eval<TilePtr>("g_map.getTile({x = 100, y = 100, z = 6})"), g_map.getTile(Position(100, 100, 6)));
    EXPECT_EQ(probe("g_map.getTile({x = 5, y = 5, z = 7})"), "nil");

    // The second argument limits how many items are returned. The result is keyed by position, so
    // its entries have to be counted with pairs; the # operator would not count them.
    run("found = g_map.findItemsById(101, 1) entries = 0 for k, v in pairs(found) do entries = entries + 1 key = k "
        "item = v end",
        0);
    EXPECT_EQ(probe("entries"), "1");
    const auto key = eval<Position>("key");
    // Two items match and the limit is one. Which of them is found is not fixed, so either
    // position is accepted.
    EXPECT_TRUE(key == Position(99, 99, 7) || key == Position(101, 101, 7)) << probe("key");
    EXPECT_EQ(eval<ItemPtr>("item"), g_map.getTile(key)->getTopThing());
    // With a limit above the number of matches, both items are returned.
    EXPECT_EQ(probe("(function() local n = 0 for _ in pairs(g_map.findItemsById(101, 5)) do n = n + 1 end "
                    "return n end)()"),
              "2");

    // The braces collect both results, the list of steps and a result code. A path from a tile to
    // itself has no steps and the code 1.
    EXPECT_EQ(probe("{g_map.findPath({x = 100, y = 100, z = 7}, {x = 100, y = 100, z = 7}, 100, 0)}"), "{{},1}");
    // Going from x 99 to x 101 takes two steps in direction 1, and the code 0 reports a path that
    // was found.
    EXPECT_EQ(probe("{g_map.findPath({x = 99, y = 99, z = 7}, {x = 101, y = 99, z = 7}, 100, 0)}"), "{{1,1},0}");
}

TEST_F(Singletons, EveryPathIsKeyedByPositionText)
{
    loadThings();
    g_map.setCentralPosition(Position(100, 100, 7));
    for (int x = 99; x <= 101; ++x)
        for (int y = 99; y <= 101; ++y) place(Item::create(100), Position(x, y, 7));
    run("paths = g_map.findEveryPath({x = 100, y = 100, z = 7}, 1, {})", 0);
    // The start tile has no tile before it, so its direction is -1 and its previous position is
    // empty.
    EXPECT_EQ(probe("paths['100,100,7']"), "{0,0,-1,\"\"}");
    // The neighbour at x 101 is reached in direction 1 from the start, whose position text is the
    // fourth field. Following that field from tile to tile leads back to the start. The first
    // field is left out of the comparison.
    EXPECT_EQ(probe("{paths['101,100,7'][2], paths['101,100,7'][3], paths['101,100,7'][4]}"), "{1,1,\"100,100,7\"}");

    // A part that is not a number raises an error, while a position with too few parts or a
    // negative number is accepted and leaves the start entry unchanged.
    const std::pair<const char*, const char*> options[] = {
        {"{destination = '1,x,7'}", "failed to cast value"},
        {"{maxDistanceFrom = '1,2-,7,3'}", "failed to cast value"},
        {"{destination = '1,2'}", ""},
        {"{destination = '-1,2,7'}", ""},
    };
    for (const auto& [params, error] : options) {
        const std::string result = probe(std::string("g_map.findEveryPath({x = 100, y = 100, z = 7}, 1, ") + params +
                                         ")['100,100,7']");
        // A row without an error text expects the call to succeed.
        if (*error)
            EXPECT_TRUE(result.starts_with("error: ") && result.find(error) != std::string::npos) << params << result;
        else
            EXPECT_EQ(result, "{0,0,-1,\"\"}") << params;
    }
}

TEST_F(Singletons, SpectatorsByPattern)
{
    uint32_t id = 1;
    // The ids run row by row from 1 at the top left to 9 at the bottom right, with 5 in the
    // centre. For example, x 100 and y 99 is creature 2.
    for (int y = 99; y <= 101; ++y)
        for (int x = 99; x <= 101; ++x) creature(id++, Position(x, y, 7));
    const std::string center = "{x = 100, y = 100, z = 7}";

    // The pattern is laid over the square with its middle on the given position. Its 0 there
    // leaves out creature 5.
    EXPECT_EQ(idsOf(eval<std::vector<CreaturePtr>>("g_map.getSpectatorsByPattern(" + center + ", '111,101,111', 0)")),
              (std::vector<uint32_t>{1, 2, 3, 4, 6, 7, 8, 9}));
    // The 1 in the first row picks creature 2, above the centre. The N in the middle includes
    // creature 5 itself.
    EXPECT_EQ(idsOf(eval<std::vector<CreaturePtr>>("g_map.getSpectatorsByPattern(" + center + ", '010,0N0,000', 0)")),
              (std::vector<uint32_t>{2, 5}));
    // A pattern of two by two has no middle cell, so the result is empty and one error is logged.
    EXPECT_EQ(probe("g_map.getSpectatorsByPattern(" + center + ", '11,11', 0)"), "{}");
    EXPECT_EQ(loggedCount("Invalid pattern for getSpectatorsByPattern, width and height should be odd"), 1);
    EXPECT_EQ(idsOf(eval<std::vector<CreaturePtr>>("g_map.getSpectators(" + center + ", false)")).size(), 9u);
}

TEST_F(Singletons, StaticTextsWaitForTheTextDrawing)
{
    // The text is handed over through the text dispatcher and reaches the map only when that is
    // polled. The second turn expects one text, not two, so the one added while drawing was off
    // must not turn up later.
    for (const bool drawing : {false, true}) {
        g_app.setDrawTexts(drawing);
        run("text = StaticText.create() g_map.addStaticText(text, {x = 100, y = 100, z = 7})", 0);
        g_textDispatcher.poll();
        EXPECT_EQ(g_map.getStaticTexts().size(), drawing ? 1u : 0u) << drawing;
        g_map.cleanTexts();
    }
}

TEST_F(Singletons, MinimapFilesRoundTrip)
{
    auto records = assets::defaultMinimapRecords();
    // The records of a block are stored in rows of 64, so index 3 * 64 + 2 = 194 is the tile at x
    // 2 and y 3. The 180 is the colour the test reads back.
    records[3 * 64 + 2] = {1, 180, 10};
    write("seen.klmm", [&] {
        assets::Bytes bytes = assets::klmmHeader();
        const auto block = assets::klmmBlock(0, 0, 7, records);
        bytes.insert(bytes.end(), block.begin(), block.end());
        const auto end = assets::klmmEnd();
        bytes.insert(bytes.end(), end.begin(), end.end());
        return bytes;
    }());
    const std::string tile = "{x = 2, y = 3, z = 7}";

    EXPECT_EQ(probe("g_minimap.loadKlmm('/seen.klmm')"), "true");
    EXPECT_EQ(probe("g_map.getMinimapColor(" + tile + ")"), "180");
    // The minimap is emptied after saving, so the colour read at the end can only come from the
    // copy. The check for 255, the colour of an unknown tile, proves that it was gone.
    run("g_minimap.saveKlmm('/copy.klmm') g_minimap.clean()", 0);
    EXPECT_EQ(probe("g_map.getMinimapColor(" + tile + ")"), "255");
    EXPECT_EQ(probe("g_minimap.loadKlmm('/copy.klmm')"), "true") << "the client wrote the file it reads";
    EXPECT_EQ(probe("g_map.getMinimapColor(" + tile + ")"), "180");

    EXPECT_EQ(probe("g_minimap.loadKlmm('/missing.klmm')"), "false");
    EXPECT_EQ(loggedCount("Failed to load KLMM minimap"), 1);

    // select('#', ...) counts the results, which tells a call that returns nothing from one that
    // returns nil.
    EXPECT_EQ(probe("select('#', g_minimap.saveImage('/minimap.png', {x = 0, y = 0, width = 64, height = 64}))"),
              "0");
    EXPECT_FALSE(std::filesystem::exists(work() / "minimap.png"));
    EXPECT_EQ(loggedCount("saveImage"), 0) << "nothing to say either";
}

TEST_F(Singletons, SatelliteChunksPerFloor)
{
    // The files are empty, so the counts and floors here come from the names alone. The last
    // number is the floor: satellite chunks on 7, 7 and 8, and a minimap chunk on 5.
    for (const char* name : {"satellite-16-0-0-7-a.bmp.lzma", "satellite-32-1-0-7-a.bmp.lzma",
                             "satellite-64-0-0-8-a.bmp.lzma", "minimap-16-0-0-5-a.bmp.lzma"})
        write(std::string("chunks/") + name, {});

    EXPECT_EQ(probe("g_satelliteMap.loadDirectory('/chunks')"), "4");
    // A view is not the same as a floor. View 6 has chunks although floor 6 has none, and view 8
    // has none although floor 8 has a chunk. The two kinds are also kept apart: floor 7 has
    // satellite chunks but no minimap chunk.
    const std::pair<const char*, const char*> cases[] = {
        {"hasChunksForFloor(7)", "true"},  {"hasChunksForFloor(6)", "false"}, {"hasChunksForView(6)", "true"},
        {"hasChunksForView(7)", "true"},   {"hasChunksForView(8)", "false"},  {"hasMinimapChunksForFloor(5)", "true"},
        {"hasMinimapChunksForFloor(7)", "false"},
    };
    for (const auto& [call, expected] : cases) EXPECT_EQ(probe(std::string("g_satelliteMap.") + call), expected) << call;
    run("g_satelliteMap.clear()", 0);
    EXPECT_EQ(probe("g_satelliteMap.hasChunksForView(6)"), "false");
}

TEST_F(Singletons, RegistriesHandOutTheirObjects)
{
    // registerByThing refers to a thing type, so the types must be loaded before it is called.
    loadThings();
    EXPECT_EQ(probe("g_paperdolls.register(1, 1):getClassName()"), "\"Paperdoll\"");
    // Every push is a userdata of its own; == compares the objects behind them.
    EXPECT_EQ(probe("g_paperdolls.getById(1) == g_paperdolls.getById(1)"), "true");
    EXPECT_EQ(probe("g_attachedEffects.registerByThing(1, 'glow', 1, 2):getClassName()"), "\"AttachedEffect\"");
    // The paperdoll registry hands out the same object each time, while this one gives a different
    // object for each call. A script that changes an attached effect it got by id does not change
    // the one the next call returns.
    EXPECT_EQ(
        probe("{g_attachedEffects.getById(1) ~= nil, g_attachedEffects.getById(1) == g_attachedEffects.getById(1)}"),
        "{true,false}");

    // Both calls return nil, and a table built from two nils is empty.
    EXPECT_EQ(probe("{g_paperdolls.getById(7), g_attachedEffects.getById(7)}"), "{}");
    EXPECT_EQ(loggedCount("PaperdollManager::getById(7): not found."), 1);
    EXPECT_EQ(loggedCount("AttachedEffectManager::getById(7): not found."), 1);

    run("g_paperdolls.remove(1) g_attachedEffects.clear()", 0);
    EXPECT_EQ(probe("{g_paperdolls.getById(1), g_attachedEffects.getById(1)}"), "{}");
}

TEST_F(Singletons, SpritesAreSavedOnlyBelowTheWriteDirectory)
{
    assets::AssetFiles files;
    files.sheets = {{"sprite", "sheet.bmp.lzma", 1, 144, 0}};
    files.sheetPixels = {{"sheet.bmp.lzma", std::vector<assets::Rgba>(assets::SheetPixels, {9, 8, 7, 255})}};
    assets::writeAssetDirectory(work() / "assets", files);
    g_spriteAppearances.setPath("/assets/");
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 144, 0, "sheet.bmp.lzma"));

    const std::string outside = (m_dir.path() / "outside.png").string();
    // The paths leave the write directory in three ways: directly upwards, upwards from a
    // subdirectory, and as an absolute path.
    const std::string calls[] = {"saveSpriteToFile(1, '../x.png')", "saveSheetToFileBySprite(1, '../x.png')",
                                 "saveSpriteToFile(1, 'a/../../x.png')", "saveSpriteToFile(1, '" + outside + "')",
                                 "saveSheetToFileBySprite(1, '" + outside + "')"};
    // The call returns nothing that tells a script about the refusal, so the test looks for the
    // files and the log lines instead.
    for (const auto& call : calls) EXPECT_EQ(probe("g_spriteAppearances." + call), "nil") << call;
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "x.png"));
    // The name must not be shortened to x.png and written inside the write directory either.
    EXPECT_FALSE(std::filesystem::exists(work() / "x.png"));
    EXPECT_FALSE(std::filesystem::exists(outside));
    // Five calls are made but only three log this message, so the number is not one per call.
    EXPECT_EQ(loggedCount("refused to write"), 3);

    // The same two functions do write for paths below the directory, with or without a leading
    // slash. Without this step, the checks above would also pass if saving never worked.
    run("g_spriteAppearances.saveSpriteToFile(1, '/one.png') g_spriteAppearances.saveSheetToFileBySprite(1, 'sheet.png')",
        0);
    EXPECT_TRUE(std::filesystem::exists(work() / "one.png"));
    EXPECT_TRUE(std::filesystem::exists(work() / "sheet.png"));
}

TEST_F(Singletons, EffectAlphasByName)
{
    // The number is the effect kind whose alpha the setter changes, and -1 stands for the missile
    // alpha, which has its own getter. setEffectAlpha and setOwnSpellEffectAlpha both act on kind
    // 1.
    const std::pair<const char*, int> setters[] = {
        {"setEffectAlpha", 1},          {"setOwnSpellEffectAlpha", 1},         {"setOtherPlayerSpellEffectAlpha", 2},
        {"setCreatureSpellEffectAlpha", 3}, {"setBossAreaCreatureEffectAlpha", 4}, {"setMissileAlpha", -1},
    };
    for (const auto& [setter, kind] : setters) {
        // All values go back to 1 in each turn, so a 0.5 found below comes from the setter under
        // test.
        g_client.setOwnSpellEffectAlpha(1.0f);
        g_client.setOtherPlayerSpellEffectAlpha(1.0f);
        g_client.setCreatureSpellEffectAlpha(1.0f);
        g_client.setBossAreaCreatureEffectAlpha(1.0f);
        g_client.setMissileAlpha(1.0f);
        run(std::string("g_client.") + setter + "(0.5)", 0);
        // Kind 0 has no setter in the table and must stay at 1 throughout. The exact comparison
        // works because 0.5 and 1 have exact float values.
        for (int k = 0; k < 5; ++k) EXPECT_EQ(g_client.getEffectAlpha(k), k == kind ? 0.5f : 1.0f) << setter << k;
        EXPECT_EQ(g_client.getMissileAlpha(), kind == -1 ? 0.5f : 1.0f) << setter;
    }
}

} // namespace
