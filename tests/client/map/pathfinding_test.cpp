#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/groundtype.h"
#include "client/map/minimap.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "framework/stdext/exception.h"
#include "support/minimapassets.h"

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Key;
using testing::Not;

namespace {

// Floors drawn as text around the central position; every test starts from an empty minimap.
//   '.' ground of speed 100, ',' ground of speed 500, '#' ground and a wall, 'p' ground and a
//   not-pathable item, 's' stairs (not pathable, minimap colour 210), 'c' ground and a creature,
//   ' ' no tile.
class PathFindingTest : public MapTest
{
protected:
    static constexpr Position Center{100, 100, 7};

    void SetUp() override
    {
        MapTest::SetUp();
        g_minimap.init();
        g_minimap.clean();
        g_map.setCentralPosition(Center);
    }
    void TearDown() override
    {
        g_minimap.clean();
        MapTest::TearDown();
    }

    // Row r, column c of the picture is the tile (origin.x + c, origin.y + r).
    void build(const Position& origin, const std::vector<std::string>& rows)
    {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const char cell = rows[r][c];
                if (cell == ' ') continue;
                const Position pos(origin.x + int(c), origin.y + int(r), origin.z);
                g_map.addThing(makeItem(cell == ',' ? m_slowGround : m_ground), pos);
                if (cell == '#') g_map.addThing(makeItem(m_wall, 101), pos);
                if (cell == 'p') g_map.addThing(makeItem(m_notPathable, 102), pos);
                if (cell == 's') g_map.addThing(makeItem(m_stairs, 103), pos);
                if (cell == 'c') {
                    m_creatures.push_back(makeCreature(uint32_t(1000 + m_creatures.size())));
                    g_map.addThing(m_creatures.back(), pos);
                }
            }
        }
    }

    // Every step of the path applied to the start.
    static Position walk(Position from, const std::vector<Qel::Direction>& path)
    {
        for (const auto dir : path) from = from.translatedToDirection(dir);
        return from;
    }

    // The callback's result once a poll of the logic dispatcher delivered it, and whether it ran
    // on the polling thread. The answer is shared with the callback: one that comes after the
    // wait gave up lands there, not in a frame that is gone. The search runs on a worker, and a
    // sanitizer build on a loaded machine takes long over a whole budget, hence a wait by time.
    static PathFindResultPtr awaitAsync(const Position& from, const Position& to)
    {
        struct Answer
        {
            PathFindResultPtr result;
            bool onPollingThread = false;
        };
        const auto answer = std::make_shared<Answer>();
        const auto caller = std::this_thread::get_id();
        g_map.findPathAsync(from, to, [answer, caller](const PathFindResultPtr& r) {
            answer->result = r;
            answer->onPollingThread = std::this_thread::get_id() == caller;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answer->result && std::chrono::steady_clock::now() < end) {
            g_dispatcher.poll();
            if (!answer->result) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(answer->onPollingThread);
        return answer->result;
    }

    std::shared_ptr<GroundType> m_ground = std::make_shared<GroundType>(100);
    std::shared_ptr<GroundType> m_slowGround = std::make_shared<GroundType>(500);
    static TestThingTypePtr notPathable(uint8_t minimapColor = 0)
    {
        auto type = makeType();
        type->flag(ThingFlagAttrNotPathable);
        if (minimapColor) type->minimapColor(minimapColor);
        return type;
    }
    static TestThingTypePtr wall()
    {
        auto type = makeType();
        type->flag(ThingFlagAttrNotWalkable);
        return type;
    }

    TestThingTypePtr m_wall = wall();
    TestThingTypePtr m_notPathable = notPathable();
    TestThingTypePtr m_stairs = notPathable(210);
    std::vector<CreaturePtr> m_creatures;
};

using Path = std::vector<Qel::Direction>;

TEST_F(PathFindingTest, StatusesOfTheSynchronousSearch)
{
    build(Position(98, 98, 7), {
                                   ".....",
                                   ".###.",
                                   ".#.#.",
                                   ".###.",
                                   ".....",
                               });
    const struct
    {
        const char* name;
        Position to;
        int maxComplexity;
        Qel::PathFindResult status;
    } cases[] = {
        {"same position", Center.translatedToDirection(Qel::North), 1000, Qel::PathFindResultSamePosition},
        {"other floor", Position(98, 98, 6), 1000, Qel::PathFindResultImpossible},
        {"wall", Position(99, 99, 7), 1000, Qel::PathFindResultNoWay},
        {"no tile", Position(105, 105, 7), 1000, Qel::PathFindResultNoWay},
        {"walled in", Position(100, 100, 7), 1000, Qel::PathFindResultNoWay},
        {"no complexity", Position(102, 102, 7), 0, Qel::PathFindResultTooFar},
        {"found", Position(102, 102, 7), 1000, Qel::PathFindResultOk},
    };
    for (const auto& c : cases) {
        const Position from = c.status == Qel::PathFindResultSamePosition ? c.to : Position(98, 98, 7);
        const auto [path, status] = g_map.findPath(from, c.to, c.maxComplexity, 0);
        EXPECT_EQ(status, c.status) << c.name;
        if (status == Qel::PathFindResultOk)
            EXPECT_EQ(walk(from, path), c.to) << c.name;
        else
            EXPECT_THAT(path, IsEmpty()) << c.name;
    }
}

TEST_F(PathFindingTest, TwoStraightStepsBeatADiagonalUnlessBothAreWalled)
{
    build(Position(100, 100, 7), {
                                     "...",
                                     "...",
                                     "#.#",
                                     ".#.",
                                 });
    const auto [open, openStatus] = g_map.findPath(Position(100, 100, 7), Position(101, 101, 7), 100, 0);
    EXPECT_EQ(openStatus, Qel::PathFindResultOk);
    EXPECT_EQ(open.size(), 2u);
    EXPECT_EQ(walk(Position(100, 100, 7), open), Position(101, 101, 7));

    const auto [walled, walledStatus] = g_map.findPath(Position(101, 102, 7), Position(102, 103, 7), 100, 0);
    EXPECT_EQ(walledStatus, Qel::PathFindResultOk);
    EXPECT_THAT(walled, ElementsAre(Qel::SouthEast));

    // A step costs the speed of the tile entered: four steps of 1 beat a step onto speed 500 and one more.
    build(Position(100, 96, 7), {
                                    ".,.",
                                    "...",
                                });
    const auto [detour, detourStatus] = g_map.findPath(Position(100, 96, 7), Position(102, 96, 7), 100, 0);
    EXPECT_EQ(detourStatus, Qel::PathFindResultOk);
    EXPECT_THAT(detour, ElementsAre(Qel::South, Qel::East, Qel::East, Qel::North));
}

TEST_F(PathFindingTest, FlagsLetTheSearchThroughWhatBlocksIt)
{
    // Corridors without tiles around them whose second tile holds, by row: a creature, a
    // not-pathable item, a wall.
    build(Position(96, 98, 7), {
                                   "     ",
                                   ".c...",
                                   "     ",
                                   ".p...",
                                   "     ",
                                   ".#...",
                                   "     ",
                               });
    const struct
    {
        int row;
        int flags;
        Qel::PathFindResult status;
    } cases[] = {
        {99, 0, Qel::PathFindResultNoWay},
        {99, Qel::PathFindIgnoreCreatures, Qel::PathFindResultOk},
        // Skipping the creature test alone leaves the tile not walkable.
        {99, Qel::PathFindAllowCreatures, Qel::PathFindResultNoWay},
        {99, Qel::PathFindAllowCreatures | Qel::PathFindAllowNonWalkable, Qel::PathFindResultOk},
        // Allowing unwalkable tiles alone leaves the creature test.
        {99, Qel::PathFindAllowNonWalkable, Qel::PathFindResultNoWay},
        {101, 0, Qel::PathFindResultNoWay},
        {101, Qel::PathFindAllowNonPathable, Qel::PathFindResultOk},
        {103, 0, Qel::PathFindResultNoWay},
        {103, Qel::PathFindAllowNonWalkable, Qel::PathFindResultOk},
    };
    for (const auto& c : cases) {
        const Position from(96, c.row, 7);
        const Position to(100, c.row, 7);
        const auto [path, status] = g_map.findPath(from, to, 1000, c.flags);
        EXPECT_EQ(status, c.status) << "row " << c.row << " flags " << c.flags;
        if (status == Qel::PathFindResultOk) {
            EXPECT_THAT(path, ElementsAre(Qel::East, Qel::East, Qel::East, Qel::East));
        }
    }
}

TEST_F(PathFindingTest, OutsideTheAwareRangeTheRecordsDecide)
{
    // Far from the central position: never-seen default records.
    const Position from(300, 100, 7);
    const Position to(303, 100, 7);
    EXPECT_EQ(g_map.findPath(from, to, 1000, 0).second, Qel::PathFindResultNoWay);
    const auto [unseen, status] = g_map.findPath(from, to, 1000, Qel::PathFindAllowNotSeenTiles);
    EXPECT_EQ(status, Qel::PathFindResultOk);
    EXPECT_THAT(unseen, ElementsAre(Qel::East, Qel::East, Qel::East));

    // Tiles seen there and remembered by the minimap: a walled detour through the records.
    build(Position(300, 100, 7), {
                                     ".#..",
                                     ".#..",
                                     "....",
                                 });
    const auto [seen, seenStatus] = g_map.findPath(from, to, 1000, 0);
    EXPECT_EQ(seenStatus, Qel::PathFindResultOk);
    EXPECT_EQ(walk(from, seen), to);
    EXPECT_EQ(seen.size(), 7u) << "seven straight steps round the wall";
    EXPECT_EQ(g_map.findPath(from, Position(301, 100, 7), 1000, 0).second, Qel::PathFindResultNoWay)
        << "a remembered wall refuses the destination";
}

TEST_F(PathFindingTest, TheBackgroundResultComesThroughThePollAndStopsAtTheLastSeenTile)
{
    // Remembered tiles from x 300 to 305 between walls; east of them nothing was seen.
    build(Position(299, 99, 7), {
                                    "##############",
                                    "#......",
                                    "##############",
                                });
    const auto result = awaitAsync(Position(300, 100, 7), Position(310, 100, 7));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, Qel::PathFindResultOk);
    EXPECT_THAT(result->path, ElementsAre(Qel::East, Qel::East, Qel::East, Qel::East, Qel::East));
    EXPECT_EQ(result->start, Position(300, 100, 7));
    EXPECT_EQ(result->destination, Position(310, 100, 7));
    EXPECT_GT(result->complexity, 0);

    // Inside the aware range, from the snapshot of tiles.
    build(Position(98, 98, 7), {
                                   "....",
                                   ".##.",
                                   "....",
                               });
    const auto near = awaitAsync(Position(98, 99, 7), Position(101, 99, 7));
    ASSERT_TRUE(near);
    EXPECT_EQ(near->status, Qel::PathFindResultOk);
    EXPECT_EQ(walk(Position(98, 99, 7), near->path), Position(101, 99, 7));

    for (const auto& [to, status] : {std::pair{Position(98, 99, 7), Qel::PathFindResultSamePosition},
                                     std::pair{Position(98, 99, 6), Qel::PathFindResultNoWay},
                                     std::pair{Position(99, 99, 7), Qel::PathFindResultNoWay}}) {
        const auto refused = awaitAsync(Position(98, 99, 7), to);
        ASSERT_TRUE(refused) << to.toString();
        EXPECT_EQ(refused->status, status) << to.toString();
        EXPECT_THAT(refused->path, IsEmpty());
    }
}

// A corridor of seven seen tiles from A (300, 100) east to the destination (306, 100), and one
// tile D below its second (301, 101), all else walled. Speed 100, the diagonal factor 3, every
// estimate 5 tiles or a little more. D is first pushed diagonally from A at 3 x (5.1 x 50 + 100)
// = 1064.85, then reached from (301, 100) at 704.95 and pushed again. The iterations, one per
// entry taken: A, (301, 100), (302, 100), D, (303, 100), D's first entry (1064.85), (304, 100),
// (305, 100) and the destination at 2100: 9.
TEST_F(PathFindingTest, TheBackgroundSearchCountsEveryEntryItTakes)
{
    build(Position(299, 99, 7), {
                                    "#########",
                                    "#.......#",
                                    "##.######",
                                    "#########",
                                });
    const auto result = awaitAsync(Position(300, 100, 7), Position(306, 100, 7));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, Qel::PathFindResultOk);
    EXPECT_EQ(result->path, Path(6, Qel::East));
    EXPECT_EQ(result->complexity, 9);
}

TEST_F(PathFindingTest, TheFloodReportsEveryReachablePosition)
{
    build(Position(99, 99, 7), {
                                   ".#.",
                                   "...",
                                   ".c ",
                               });
    const auto flood = g_map.findEveryPath(Center, 1, {});
    using Entry = std::tuple<int, int, int, std::string>;
    EXPECT_EQ(flood, (PathFloodResult{
                         {"100,100,7", Entry{0, 0, -1, ""}},
                         {"99,99,7", Entry{300, 1, Qel::NorthWest, "100,100,7"}},
                         {"101,99,7", Entry{300, 1, Qel::NorthEast, "100,100,7"}},
                         {"99,100,7", Entry{100, 1, Qel::West, "100,100,7"}},
                         {"101,100,7", Entry{100, 1, Qel::East, "100,100,7"}},
                         {"99,101,7", Entry{300, 1, Qel::SouthWest, "100,100,7"}},
                     }));

    // The creature's tile is reported, not entered.
    const auto withCreature = g_map.findEveryPath(Center, 1, {{"ignoreLastCreature", "1"}});
    EXPECT_EQ(withCreature.at("100,101,7"), (Entry{100, 1, Qel::South, "100,100,7"}));
    EXPECT_EQ(g_map.findEveryPath(Center, 1, {{"ignoreLastCreature", "0"}}).count("100,101,7"), 0u);
    EXPECT_EQ(g_map.findEveryPath(Center, 1, {{"ignoreCreatures", "1"}}).at("100,101,7"),
              (Entry{100, 1, Qel::South, "100,100,7"}));
    EXPECT_EQ(g_map.findEveryPath(Center, 1, {{"ignoreCost", "1"}}).at("99,99,7"),
              (Entry{1, 1, Qel::NorthWest, "100,100,7"}));
}

TEST_F(PathFindingTest, AFloodAcrossThePagesOfItsNodeTableCountsEveryStep)
{
    // Remembered open ground round the corner where four pages of 32 x 32 positions meet
    // (x and y 320), the flood starting on a page's last column and row: at a step each,
    // every position is as far as the larger of its distances in x and y.
    build(Position(296, 296, 7), std::vector<std::string>(48, std::string(48, '.')));
    const Position start(319, 319, 7);
    constexpr int reach = 20;
    const auto flood = g_map.findEveryPath(start, reach, {{"ignoreCost", "1"}});
    EXPECT_EQ(flood.size(), std::size_t{(2 * reach + 1) * (2 * reach + 1)});
    std::vector<std::string> wrong;
    for (int dx = -reach; dx <= reach; ++dx) {
        for (int dy = -reach; dy <= reach; ++dy) {
            const std::string pos = Position(start.x + dx, start.y + dy, 7).toString();
            const int steps = std::max(std::abs(dx), std::abs(dy));
            const auto it = flood.find(pos);
            if (it == flood.end() || std::get<0>(it->second) != steps || std::get<1>(it->second) != steps)
                wrong.push_back(pos);
        }
    }
    EXPECT_THAT(wrong, IsEmpty());
}

TEST_F(PathFindingTest, TheFloodEndsAtTheDestinationUnlessAMarginIsAsked)
{
    build(Position(90, 100, 7), {"....................", "...s................"});
    const auto steps = [](const PathFloodResult& flood) {
        int most = 0;
        for (const auto& [pos, entry] : flood) most = std::max(most, std::get<1>(entry));
        return most;
    };

    const auto stopped = g_map.findEveryPath(Center, 10, {{"destination", "102,100,7"}});
    EXPECT_THAT(stopped, Contains(Key("102,100,7")));
    EXPECT_EQ(steps(stopped), 2);
    for (const char* margin : {"marginMin", "marginMax"}) {
        const auto wider = g_map.findEveryPath(Center, 10, {{"destination", "102,100,7"}, {margin, ""}});
        EXPECT_EQ(steps(wider), 6) << margin;
    }

    // Stairs block unless they are the destination or ignored.
    EXPECT_THAT(g_map.findEveryPath(Center, 10, {}), Not(Contains(Key("93,101,7"))));
    EXPECT_THAT(g_map.findEveryPath(Center, 10, {{"destination", "93,101,7"}}), Contains(Key("93,101,7")));
    EXPECT_THAT(g_map.findEveryPath(Center, 10, {{"ignoreStairs", "1"}, {"ignoreNonPathable", "1"}}),
                Contains(Key("93,101,7")));

    // maxDistanceFrom keeps the flood within 2 tiles of (100, 100).
    EXPECT_EQ(steps(g_map.findEveryPath(Center, 10, {{"maxDistanceFrom", "100,100,7,2"}})), 2);
    // Other counts of numbers leave the options unset; pieces that are no numbers raise.
    EXPECT_EQ(steps(g_map.findEveryPath(Center, 3, {{"destination", "102,100"}})), 3);
    EXPECT_THROW(g_map.findEveryPath(Center, 3, {{"destination", "1,x,7"}}), stdext::cast_exception);
    EXPECT_THROW(g_map.findEveryPath(Center, 3, {{"maxDistanceFrom", "1,2,3,4-"}}), stdext::cast_exception);
}

TEST_F(PathFindingTest, BackgroundSearchesReadRecordsWhileTheLogicThreadWritesThem)
{
    testing_fs::TempDir dir;
    g_resources.init("test_client");
    ASSERT_TRUE(g_resources.addSearchPath(dir.path().string(), true));
    auto records = assets::defaultMinimapRecords();
    for (auto& record : records) record = {1, 30, 10};
    testing_fs::writeText(dir / "seen.klmm", assets::asString([&] {
                              assets::Bytes file = assets::klmmHeader();
                              for (const auto& part : {assets::klmmBlock(256, 64, 7, records), assets::klmmEnd()})
                                  file.insert(file.end(), part.begin(), part.end());
                              return file;
                          }()));

    constexpr int Searches = 8;
    std::vector<PathFindResultPtr> results;
    for (int i = 0; i < Searches; ++i)
        g_map.findPathAsync(Position(300, 100, 7), Position(310 + i, 104, 7),
                            [&](const PathFindResultPtr& result) { results.push_back(result); });
    // Records change under the searches: tiles come and go, a file adds blocks.
    for (int round = 0; results.size() < Searches && round < 100000; ++round) {
        const Position pos(300 + round % 12, 96 + round / 12 % 10, 7);
        const auto item = makeItem(m_ground);
        g_map.addThing(item, pos);
        if (round % 64 == 0) {
            ASSERT_TRUE(g_minimap.loadKlmm("/seen.klmm"));
        }
        g_map.removeThing(item);
        g_dispatcher.poll();
    }
    g_resources.terminate();
    ASSERT_EQ(results.size(), std::size_t(Searches));
    for (const auto& result : results) EXPECT_EQ(result->start, Position(300, 100, 7));
}

// A destination west or north of the map has the default record, not one of the block whose key it
// shares: it passes the destination test (then finds no way), where a wall remembered at (59, 9)
// refused x = -5 before.
TEST_F(PathFindingTest, ADestinationOffTheMapReadsNoOtherRecord)
{
    build(Position(59, 9, 7), {"#"});
    const Position start(0, 10, 7);
    for (const Position& off : {Position(-5, 10, 7), Position(10, -5, 7), Position(-1, -1, 7)}) {
        SCOPED_TRACE(off.toString());
        // With no room to search, a destination that passed the test gives up at once.
        EXPECT_EQ(g_map.findPath(start, off, 0, 0).second, Qel::PathFindResultTooFar);
        const auto result = awaitAsync(start, off);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, Qel::PathFindResultNoWay);
        EXPECT_GT(result->complexity, 0) << "the destination test let the search run";
    }
}

// Seen open ground all round an unreachable destination: the background search spends its whole
// budget of 50,000 and answers no way.
TEST_F(PathFindingTest, TheBackgroundSearchAnswersNoWayOnceItsBudgetIsSpent)
{
    const auto ground = std::make_shared<Tile>(Position());
    ground->addThing(makeItem(m_ground), -1);
    const Position goal(1150, 1150, 7);
    for (int x = 1000; x < 1300; ++x)
        for (int y = 1000; y < 1300; ++y) {
            const Position pos(x, y, 7);
            const bool wall = pos != goal && std::abs(x - goal.x) <= 1 && std::abs(y - goal.y) <= 1;
            g_minimap.updateTile(pos, wall ? nullptr : ground);
        }
    const auto result = awaitAsync(Position(1000, 1000, 7), goal);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, Qel::PathFindResultNoWay);
    EXPECT_THAT(result->path, IsEmpty());
    EXPECT_EQ(result->complexity, 50000);
}

} // namespace
