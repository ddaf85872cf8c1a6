/*
 * Checks the looping sounds that items near the player give off. Each test describes streams in a
 * catalogue and items on the tiles of a fake world, loads the catalogue and polls, which makes the
 * sound manager rebuild its state. The tests then read that state back: item positions per stream,
 * the total and nearest item, and the source playing for it. Later moves and item changes go
 * through the fake world, which leads either to an incremental update or to a request for a full
 * rebuild. The last test plays random changes and compares both ways.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "framework/sound/soundchannel.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/soundworld.h"

namespace {

using namespace soundfixture;

constexpr Position Home{100, 100, 7};
constexpr uint16_t Version = 1310;
constexpr int Ambient = 2;

class ItemAmbienceTest : public ::testing::Test
{
protected:
    // The tones are preloaded under the folder of the protocol version, the same path that the
    // sources later report as their name. The catalogue maps the ids 901 to 903 to the bare file
    // names.
    void SetUp() override
    {
        Clocks::drive();
        g_sounds.setProtocolVersion(Version);
        for (const char* name : {"one", "two", "three"}) {
            const std::string path = std::string("sounds/1310/") + name + ".ogg";
            m_files.tone(path, {.seconds = 0.1});
            g_sounds.preload("/" + path);
        }
        m_catalogue.sound(901, "one.ogg");
        m_catalogue.sound(902, "two.ogg");
        m_catalogue.sound(903, "three.ogg");
        m_world.player = Home;
        g_sounds.setWorldView(&m_world);
    }
    // The sound manager outlives the fixture, so everything a test may have changed is put back.
    // An empty catalogue takes the place of the test's streams, and the world view is unset
    // because it points at a member about to be destroyed.
    void TearDown() override
    {
        Catalogue().load(m_files);
        g_sounds.setWorldView(nullptr);
        g_sounds.getChannel(Ambient)->setEnabled(true);
        g_sounds.getChannel(Ambient)->setGain(1.0f);
        g_sounds.setProtocolVersion(0);
        g_sounds.stopAll();
        pollOnce();
    }

    // Loads the catalogue; the next poll runs the rebuild it requests.
    void start()
    {
        // A failed assertion here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(m_catalogue.load(m_files));
        pollOnce();
    }
    // Null when the stream has no source, either because no item is in reach or because no step
    // applies.
    static SoundSourcePtr sourceOf(uint32_t stream)
    {
        const auto& sources = g_sounds.getItemAmbienceSources();
        const auto found = sources.find(stream);
        return found != sources.end() ? found->second.source : nullptr;
    }
    // Returns 0 for a stream without a source, so a test can expect 0 to mean silence.
    static uint32_t soundOf(uint32_t stream)
    {
        const auto& sources = g_sounds.getItemAmbienceSources();
        const auto found = sources.find(stream);
        return found != sources.end() ? found->second.soundId : 0;
    }
    // The pointer leads into the manager's own map. Tests fetch it again after each change, since
    // an update may erase the entry.
    static const AmbienceStreamState* stateOf(uint32_t stream)
    {
        const auto& states = g_sounds.getStreamStates();
        const auto found = states.find(stream);
        return found != states.end() ? &found->second : nullptr;
    }
    // Offsets are tiles relative to Home; a dz of -1 turns floor 7 into floor 6.
    static Position at(int dx, int dy, int dz = 0)
    {
        return Position(Home.x + dx, Home.y + dy, static_cast<uint8_t>(Home.z + dz));
    }

    SoundFiles m_files;
    FakeWorld m_world;
    Catalogue m_catalogue;
};

TEST_F(ItemAmbienceTest, AnItemCountsUpToTheStreamsDistance)
{
    // Stream 70 reaches 3 tiles, listens for item 500 and plays sound 901 from one item on.
    m_catalogue.stream(70, 3, {500}, {{1, 901}});
    struct Case
    {
        const char* name;
        int dx, dy;
        bool counted;
    };
    // The distance is Euclidean: (2, 2) is about 2.83 away and counts, while (3, 1) is about 3.16
    // away and does not, though neither of its offsets exceeds 3.
    for (const Case c : {Case{"exactly at D", 3, 0, true}, Case{"diagonal within D", 2, 2, true},
                         Case{"just beyond D", 3, 1, false}, Case{"on the player's tile", 0, 0, true}}) {
        SCOPED_TRACE(c.name);
        // The tiles are swapped without telling the manager; start() then loads the catalogue
        // again, and the rebuild it requests reads the new layout.
        m_world.tiles.clear();
        m_world.tiles[at(c.dx, c.dy)] = {500};
        start();
        const auto* state = stateOf(70);
        ASSERT_EQ(state != nullptr, c.counted);
        EXPECT_EQ(soundOf(70), c.counted ? 901u : 0u);
        // Reached without a state only in the case that expects none, as the assertion above has
        // already compared the two.
        if (!state) continue;
        EXPECT_EQ(state->total, 1);
        EXPECT_EQ(state->nearestPosition, at(c.dx, c.dy));
    }
}

TEST_F(ItemAmbienceTest, TheStepIsTheLargestCountAtMostTheTotal)
{
    struct Case
    {
        const char* name;
        Catalogue::Steps steps;
        int items;
        uint32_t sound;
    };
    // With counts 1 and 3, two items still select the first step and the third item moves on to
    // the second. When no count is reached, or the chosen step has sound 0, there must be no
    // source at all.
    const Case cases[] = {
        {"counts 1 and 3, total 2", {{1, 901}, {3, 903}}, 2, 901},
        {"counts 1 and 3, total 3", {{1, 901}, {3, 903}}, 3, 903},
        {"total below every count", {{3, 903}, {5, 902}}, 2, 0},
        {"equal counts: the later", {{2, 901}, {2, 902}}, 2, 902},
        {"a looping sound id of 0", {{1, 0}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so that each case defines stream 70 afresh instead of adding to the
        // steps of the case before.
        Catalogue catalogue = m_catalogue;
        catalogue.stream(70, 8, {500}, c.steps);
        m_world.tiles.clear();
        // The items lie in a row one tile south of the player, well within the reach of 8, so the
        // total equals the number of items.
        for (int i = 0; i < c.items; ++i) m_world.tiles[at(i, 1)] = {500};
        ASSERT_TRUE(catalogue.load(m_files));
        pollOnce();
        EXPECT_EQ(soundOf(70), c.sound);
        const SoundSourcePtr source = sourceOf(70);
        ASSERT_EQ(source != nullptr, c.sound != 0);
        if (!source) continue;
        EXPECT_EQ(source->getName(), "/sounds/1310/" + g_sounds.getAudioFileNameById(c.sound));
        EXPECT_TRUE(source->isLooping());
        EXPECT_TRUE(source->isRelative());
        EXPECT_EQ(source->getChannel(), Ambient);
        EXPECT_TRUE(isPlayed(source));
    }
}

TEST_F(ItemAmbienceTest, GainFollowsTheNearestItemAndNeverFallsBelowATenth)
{
    // The gain is 1 minus distance over D, at least 0.1, times the channel's gain. With D = 4 and
    // a channel at 0.5, distance 4 gives 0 raised to 0.1 and so 0.05, distance 2 gives 0.5 and so
    // 0.25, and distance 0 gives 0.5.
    m_catalogue.stream(70, 4, {500}, {{1, 901}});
    g_sounds.getChannel(Ambient)->setGain(0.5f);
    // The pan (the nearest item's x offset over D) is truncated toward zero: the source sits
    // to a side only when that item lies the whole of D away along x.
    struct Case
    {
        const char* name;
        int dx;
        float gain;
        int x;
    };
    // Two tiles west is a pan of -2/4 = -0.5, which truncates to 0; four tiles west is exactly -1.
    for (const Case c : {Case{"at D", 4, 0.1f * 0.5f, 1}, Case{"at half of D, west", -2, 0.5f * 0.5f, 0},
                         Case{"on the player's tile", 0, 1.0f * 0.5f, 0}, Case{"at D, west", -4, 0.1f * 0.5f, -1}}) {
        SCOPED_TRACE(c.name);
        m_world.tiles.clear();
        m_world.tiles[at(c.dx, 0)] = {500};
        start();
        const SoundSourcePtr source = sourceOf(70);
        ASSERT_NE(source, nullptr);
        EXPECT_FLOAT_EQ(sourceGain(source), c.gain);
        EXPECT_EQ(sourcePosition(source), (std::vector<float>{static_cast<float>(c.x), 0.0f, 0.0f}));
        EXPECT_EQ(source->getPosition(), Point(c.x, 0));
    }
}

TEST_F(ItemAmbienceTest, OneTileStepsAreIncrementalAndOtherMovesRebuild)
{
    // From Home the items are 4 and about 4.12 tiles away, both beyond D = 3. A step east brings
    // the first to exactly 3, and a diagonal step does the same for the second, so either step
    // must find one item.
    m_catalogue.stream(70, 3, {500}, {{1, 901}});
    m_world.tiles[at(4, 0)] = {500};
    m_world.tiles[at(4, 1)] = {500};
    struct Case
    {
        const char* name;
        Position to;
        bool rebuild;
    };
    for (const Case c :
         {Case{"east", at(1, 0), false}, Case{"diagonal", at(1, 1), false}, Case{"two tiles", at(2, 0), true},
          Case{"floor change", at(0, 0, -1), true}, Case{"teleport", at(30, 30), true}}) {
        SCOPED_TRACE(c.name);
        // The player is put back directly and not through moveTo; the load and poll in start()
        // then rebuild around Home, whatever the last case left pending.
        m_world.player = Home;
        start();
        ASSERT_EQ(stateOf(70), nullptr) << "4 tiles away is out of reach";
        m_world.moveTo(c.to);
        EXPECT_EQ(g_sounds.isItemAmbienceRebuildRequested(), c.rebuild);
        // Only the incremental cases can be checked without a poll, as their update has already
        // happened inside the move. For the others the request itself is the result.
        if (!c.rebuild) {
            EXPECT_EQ(g_sounds.getAmbienceListener(), c.to);
            ASSERT_NE(stateOf(70), nullptr) << "the step brings an item within 3 tiles at once";
            EXPECT_EQ(soundOf(70), 901u);
        }
    }
}

TEST_F(ItemAmbienceTest, ADisabledAmbientChannelStopsEverySourceUntilItIsEnabled)
{
    m_catalogue.stream(70, 8, {500}, {{1, 901}});
    m_catalogue.stream(71, 8, {501}, {{1, 902}});
    m_world.tiles[at(1, 0)] = {500, 501};
    start();
    // These references keep the source objects alive after the manager drops them, so the test can
    // still ask whether they stopped.
    const SoundSourcePtr first = sourceOf(70);
    const SoundSourcePtr second = sourceOf(71);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    g_sounds.getChannel(Ambient)->disable();
    // The step is what triggers the update that notices the disabled channel. In the same way,
    // enabling it brings nothing back until the next step.
    m_world.moveTo(at(1, 1));
    EXPECT_TRUE(g_sounds.getItemAmbienceSources().empty());
    EXPECT_FALSE(first->isPlaying());
    EXPECT_FALSE(second->isPlaying());

    g_sounds.getChannel(Ambient)->enable();
    EXPECT_TRUE(g_sounds.getItemAmbienceSources().empty()) << "nothing until the next update";
    m_world.moveTo(at(1, 0));
    ASSERT_NE(sourceOf(70), nullptr);
    ASSERT_NE(sourceOf(71), nullptr);
    EXPECT_TRUE(sourceOf(70)->isPlaying());
}

TEST_F(ItemAmbienceTest, WithoutObjectStreamsNothingIsTracked)
{
    // The catalogue has sounds but no stream, so neither an item present at the load nor one added
    // later may leave a trace.
    m_world.tiles[at(1, 0)] = {500};
    start();
    EXPECT_FALSE(g_sounds.isAmbienceListenerActive());
    m_world.addItem(at(0, 1), 500);
    pollOnce();
    EXPECT_TRUE(g_sounds.getPositionAmbience().empty());
    EXPECT_TRUE(g_sounds.getStreamStates().empty());
    EXPECT_TRUE(g_sounds.getItemAmbienceSources().empty());
}

TEST_F(ItemAmbienceTest, RemovedItemsMoveTheNearestAndTheLastOneStopsTheSource)
{
    // The three items are 1, 3 and 5 tiles away. Removing the closest must promote the one at 3,
    // which lowers the gain to 1 - 3/8 = 0.625 without restarting the sound.
    m_catalogue.stream(70, 8, {500}, {{1, 901}});
    m_world.tiles[at(1, 0)] = {500};
    m_world.tiles[at(3, 0)] = {500};
    m_world.tiles[at(0, 5)] = {500};
    start();
    ASSERT_EQ(stateOf(70)->total, 3);
    EXPECT_EQ(stateOf(70)->nearestPosition, at(1, 0));
    const SoundSourcePtr source = sourceOf(70);
    ASSERT_NE(source, nullptr);

    m_world.removeItem(at(1, 0), 500);
    pollOnce();
    ASSERT_NE(stateOf(70), nullptr);
    EXPECT_EQ(stateOf(70)->total, 2);
    EXPECT_EQ(stateOf(70)->nearestPosition, at(3, 0)) << "the next closest";
    EXPECT_DOUBLE_EQ(stateOf(70)->nearestDistance, 3.0);
    EXPECT_EQ(sourceOf(70), source) << "the same sound keeps playing";
    EXPECT_FLOAT_EQ(sourceGain(source), 1.0f - 3.0f / 8.0f);

    // With both remaining items gone, the stream's state, its positions and its source must vanish
    // together, not stay behind with a total of 0.
    m_world.removeItem(at(3, 0), 500);
    m_world.removeItem(at(0, 5), 500);
    pollOnce();
    EXPECT_EQ(stateOf(70), nullptr);
    EXPECT_TRUE(g_sounds.getStreamPositions().empty());
    EXPECT_EQ(sourceOf(70), nullptr);
    EXPECT_FALSE(source->isPlaying());
}

// What a rebuild and the incremental updates must agree on.
struct AmbienceState
{
    // Stream, then (x, y), then item count. The floor is left out because the random test never
    // leaves its own.
    std::map<uint32_t, std::map<std::pair<int, int>, int>> positions;
    std::map<uint32_t, std::pair<int, double>> streams;     // total, nearest distance
    std::map<uint32_t, std::pair<uint32_t, float>> sources; // sound id, gain

    // The gains and distances are compared exactly, without a tolerance, so both ways of updating
    // must arrive at the very same values.
    bool operator==(const AmbienceState&) const = default;

    // Copies plain values out of the manager, so a snapshot stays as it was when a later rebuild
    // changes the live maps.
    static AmbienceState take()
    {
        AmbienceState state;
        for (const auto& [stream, positions] : g_sounds.getStreamPositions())
            for (const auto& [position, count] : positions) state.positions[stream][{position.x, position.y}] = count;
        for (const auto& [stream, s] : g_sounds.getStreamStates()) state.streams[stream] = {s.total, s.nearestDistance};
        for (const auto& [stream, entry] : g_sounds.getItemAmbienceSources())
            state.sources[stream] = {entry.soundId, sourceGain(entry.source)};
        return state;
    }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. Positions are not
// printed, so a difference in them alone shows two equal texts.
void PrintTo(const AmbienceState& state, std::ostream* out)
{
    for (const auto& [stream, s] : state.streams)
        *out << "stream " << stream << " total " << s.first << " nearest " << s.second << "; ";
    for (const auto& [stream, s] : state.sources)
        *out << "source " << stream << " " << s.first << " " << s.second << "; ";
}

TEST_F(ItemAmbienceTest, IncrementalUpdatesAgreeWithAFreshRebuild)
{
    // Item 501 feeds two streams at once, and the three reaches differ, so one change can affect
    // several streams in different ways.
    m_catalogue.stream(70, 3, {500, 501}, {{1, 901}, {3, 902}});
    m_catalogue.stream(71, 6, {501, 502}, {{2, 903}});
    m_catalogue.stream(72, 11, {503}, {{1, 901}, {4, 903}});
    start();

    // The fixed seed repeats the same sequence on a given standard library, so the traced turn
    // number is enough to find a failure again.
    std::mt19937 random(20261215);
    // Offsets go up to 13, past the largest reach of 11, so changes fall inside, at the edge of
    // and outside the tracked area.
    std::uniform_int_distribution<int> offset(-13, 13);
    std::uniform_int_distribution<uint32_t> appearance(499, 503); // 499 counts for nothing
    std::uniform_int_distribution<int> direction(-1, 1);
    for (int turn = 0; turn < 150; ++turn) {
        SCOPED_TRACE(turn);
        // A copy, because the tile offsets and the step below must both start from the position
        // before the move.
        const Position player = *m_world.player;
        for (int change = 0; change < 4; ++change) {
            const Position tile(player.x + offset(random), player.y + offset(random), player.z);
            auto& items = m_world.tiles[tile];
            if (!items.empty() && random() % 2)
                m_world.removeItem(tile, items[random() % items.size()]);
            else
                m_world.addItem(tile, appearance(random));
        }
        // At most one tile in each direction, and possibly none, which keeps the move within what
        // is handled incrementally.
        if (random() % 2)
            m_world.moveTo(Position(player.x + direction(random), player.y + direction(random), player.z));
        // If a rebuild were pending, the poll would run it and the test would compare one rebuild
        // with another, proving nothing.
        ASSERT_FALSE(g_sounds.isItemAmbienceRebuildRequested());
        pollOnce();

        const AmbienceState incremental = AmbienceState::take();
        // The rebuild starts again from the same world, and its result also becomes the starting
        // point of the next turn.
        g_sounds.requestItemAmbienceRebuild();
        pollOnce();
        ASSERT_EQ(incremental, AmbienceState::take());
    }
}

} // namespace
