/*
 * Checks how animation timings are read, from protobuf catalogue messages and from binary
 * thing-type records, and which phase is shown at a given time. Two small input structs are turned
 * into real AnimationPhases objects by fromCatalogue and fromFile, and the tests then pass
 * explicit times in place of a running clock, so the expected phases can be worked out by hand.
 * Stepping keeps state between calls, so a table row builds its own object and feeds its times to
 * it in order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "client/appearance/animationphases.h"
#include "client/appearance/protobuf/appearances.pb.h"
#include "client/appearance/thingtype.h"
#include "framework/core/resources/filestream.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/random.h"

namespace pb = lumora::protobuf::appearances;
using Duration = AnimationPhases::Duration;

namespace {

// Input for fromCatalogue. The tests fill it by position, as in {Three100,
// pb::ANIMATION_LOOP_TYPE_PINGPONG, false, 127}, so the order of the fields must stay. The
// defaults give an endless, unsynchronised animation that starts on phase 0.
struct Catalogue
{
    std::vector<Duration> durations;
    pb::ANIMATION_LOOP_TYPE loop = pb::ANIMATION_LOOP_TYPE_INFINITE;
    bool synchronized = false;
    // 0xFF asks for a random start; a value past the last phase ends up on the last phase.
    uint32_t startPhase = 0;
    // 0 means the field is left out of the message, not sent as zero.
    uint32_t loopCount = 0;
};

// Goes through a real protobuf message, so the constructor under test does all the conversion,
// such as narrowing durations and replacing empty ones.
std::unique_ptr<AnimationPhases> fromCatalogue(const Catalogue& c)
{
    pb::SpriteAnimation animation;
    animation.set_loop_type(c.loop);
    animation.set_synchronized(c.synchronized);
    animation.set_default_start_phase(c.startPhase);
    if (c.loopCount) animation.set_loop_count(c.loopCount);
    for (const auto& d : c.durations) {
        auto* phase = animation.add_sprite_phase();
        phase->set_duration_min(d.minimum);
        phase->set_duration_max(d.maximum);
    }
    return std::make_unique<AnimationPhases>(animation);
}

// The thing-type file's animation record: async flag, int32 loop count, int8 start, uint32 pairs.
struct FileRecord
{
    // Field widths match what streamOf writes: 1 + 4 + 1 header bytes, then 8 bytes for each pair.
    // The number of pairs is not part of the record.
    uint8_t synchronized = 0;
    int32_t loopCount = 0;
    int8_t startPhase = 0;
    std::vector<std::pair<uint32_t, uint32_t>> durations;
    // Must not exceed the record's size, since streamOf subtracts it from an unsigned length.
    std::size_t cut = 0; // bytes dropped from the end
};

// Writes the whole record to one stream, then copies all but the last r.cut bytes to a second one,
// so that a cut record really ends early. Three pairs make 30 bytes; a cut of 5 leaves 25.
std::shared_ptr<FileStream> streamOf(const FileRecord& r)
{
    auto stream = std::make_shared<FileStream>("animation.dat", nullptr, false);
    stream->cache();
    stream->addU8(r.synchronized);
    stream->add32(r.loopCount);
    stream->add8(r.startPhase);
    for (const auto& [minimum, maximum] : r.durations) {
        stream->addU32(minimum);
        stream->addU32(maximum);
    }
    const uint32_t size = stream->size() - static_cast<uint32_t>(r.cut);
    auto cut = std::make_shared<FileStream>("animation.dat", nullptr, false);
    cut->cache();
    std::vector<uint8_t> bytes(stream->size());
    stream->seek(0);
    stream->read(bytes.data(), stream->size());
    cut->write(bytes.data(), size);
    // Rewound so that the reader starts at the first byte and not behind the bytes just written.
    cut->seek(0);
    return cut;
}

// The phase count is passed beside the stream, because the record does not hold it. A record cut
// short makes the constructor throw, and the exception passes through to the caller.
std::unique_ptr<AnimationPhases> fromFile(const FileRecord& r)
{
    auto stream = streamOf(r);
    return std::make_unique<AnimationPhases>(static_cast<uint16_t>(r.durations.size()), *stream);
}

// Three equal phases of 100 ms, 300 ms in all. Minimum equals maximum, so no random duration comes
// into the expected phases.
const std::vector<Duration> Three100 = {{100, 100}, {100, 100}, {100, 100}};
const std::vector<std::pair<uint32_t, uint32_t>> FileThree100 = {{100, 100}, {100, 100}, {100, 100}};

// A catalogue phase has no value only when minimum and maximum are both 0; {0, 50} is real. Such
// phases take the first real duration in the list, not the nearest: in {0, 0}, {30, 40}, {70, 70}
// the first becomes {30, 40} and the last keeps its own. With no real duration at all they become
// {1, 1}.
TEST(AnimationPhases, CatalogueDurationsWithoutValueBorrowTheFirstReal)
{
    const struct
    {
        const char* name;
        std::vector<Duration> given, expected;
    } cases[] = {
        {"middle real", {{0, 0}, {100, 100}, {0, 0}}, {{100, 100}, {100, 100}, {100, 100}}},
        {"all zero", {{0, 0}, {0, 0}}, {{1, 1}, {1, 1}}},
        {"range from zero counts", {{0, 0}, {0, 50}, {0, 0}}, {{0, 50}, {0, 50}, {0, 50}}},
        {"first of several", {{0, 0}, {30, 40}, {70, 70}}, {{30, 40}, {30, 40}, {70, 70}}},
    };
    for (const auto& c : cases) EXPECT_EQ(fromCatalogue({c.given})->getDurations(), c.expected) << c.name;

    // The file form keeps {0, 0} as read, which the zero-duration row of the clock test relies on.
    EXPECT_EQ(fromFile({.durations = {{0, 0}, {5, 5}}})->getDurations(), (std::vector<Duration>{{0, 0}, {5, 5}}))
        << "the file form gets no fix";
}

TEST(AnimationPhases, ReadsTheCatalogueRecord)
{
    // Filled by hand and not through fromCatalogue, so that synchronized and loop_count stay truly
    // absent and their defaults are tested.
    pb::SpriteAnimation animation;
    animation.set_loop_type(pb::ANIMATION_LOOP_TYPE_PINGPONG);
    animation.set_default_start_phase(1);
    animation.add_sprite_phase()->set_duration_min(70000); // kept as 16 bits
    animation.add_sprite_phase();
    const AnimationPhases phases(animation);
    EXPECT_EQ(phases.getPhaseCount(), 2);
    // Ping-pong is held as a negative loop count.
    EXPECT_EQ(phases.getLoopCount(), -1);
    EXPECT_EQ(phases.getStartPhase(), 1);
    EXPECT_EQ(phases.getCountedLoops(), 0) << "absent loop_count";
    EXPECT_TRUE(phases.isAsync()) << "not synchronized";
    // 70000 & 0xffff is 4464. With a minimum set, the phase counts as real although its maximum is
    // 0, so it is not replaced.
    EXPECT_EQ(phases.getDurations()[0], (Duration{70000 & 0xffff, 0}));
    EXPECT_EQ(fromCatalogue({Three100, pb::ANIMATION_LOOP_TYPE_COUNTED, true, 0, 4})->getCountedLoops(), 4);
}

TEST(AnimationPhases, ReadsTheFileRecord)
{
    // The minimum 0x10030 needs 17 bits and is there to show the narrowing: only 0x30, or 48, is
    // kept.
    const auto phases =
        fromFile({.synchronized = 1, .loopCount = 3, .startPhase = 2, .durations = {{0, 0}, {0x10030, 90}, {20, 20}}});
    EXPECT_FALSE(phases->isAsync());
    EXPECT_EQ(phases->getLoopCount(), 3);
    EXPECT_EQ(phases->getStartPhase(), 2);
    EXPECT_EQ(phases->getDurations()[1], (Duration{0x30, 90}));
    // The minima are 0, 48 and 20; the zero is left out of the search, or the result would be 0.
    EXPECT_EQ(phases->getShortestMinimum(), 20);
    EXPECT_EQ(phases->getPhase(0), 2);

    // Each cut ends the 30-byte record inside a 32-bit duration: 1 leaves 29 bytes and splits the
    // last maximum, 18 leaves 12 and splits the first one. Reading must throw instead of going on
    // with a partial value.
    for (std::size_t cut : {1u, 5u, 13u, 14u, 18u}) {
        try {
            fromFile({.durations = FileThree100, .cut = cut});
            ADD_FAILURE() << "cut " << cut << " read";
        } catch (const stdext::exception& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr("read failed")) << "cut " << cut;
        }
    }

    // The 32-bit count keeps its low 8 bits, signed: 128 is ping-pong, 256 forever.
    const struct
    {
        // For -300 the low byte is 212, and 212 - 256 gives the kept -44.
        int32_t given;
        int8_t kept;
    } loops[] = {{0, 0}, {5, 5}, {127, 127}, {128, -128}, {256, 0}, {258, 2}, {-1, -1}, {-300, -44}};
    for (const auto& l : loops)
        EXPECT_EQ(fromFile({.loopCount = l.given, .durations = FileThree100})->getLoopCount(), l.kept) << l.given;
}

// Drives getPhase with chosen times. In the first row the start phase is left at the first later
// call, at 50, and those 50 ms are charged to phase 1, which therefore ends at 100. Phase 2 then
// runs its full 100 ms, and the step at 200 leaves all 100 ms of phase 0.
TEST(AnimationPhases, PhasesFollowTheDrivenClock)
{
    using Factory = std::function<std::unique_ptr<AnimationPhases>()>;
    const struct
    {
        const char* name;
        Factory make;
        std::vector<int64_t> times;
        // Has one entry for each time, since the whole sequence is compared at once.
        std::vector<int> phases;
        bool finished;
        int timeLeft; // after the last step, -1 unchecked
    } cases[] = {
        {"steps at the phase ends",
         [] { return fromCatalogue({Three100}); },
         {0, 50, 90, 100, 150, 199, 200},
         {0, 1, 1, 2, 2, 2, 0},
         false,
         100},
        {"ping-pong",
         [] {
             // Steps of 1000 ms outlast a 100 ms phase, yet a call moves on by one phase only. The
             // delay is not caught up, and the time left stops at 0 instead of going negative.
             return fromCatalogue({Three100, pb::ANIMATION_LOOP_TYPE_PINGPONG});
         },
         {0, 1000, 2000, 3000, 4000, 5000},
         {0, 1, 2, 1, 0, 1},
         false,
         0},
        {"two loops from the file",
         [] { return fromFile({.loopCount = 2, .durations = FileThree100}); },
         {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000},
         {0, 1, 2, 0, 1, 2, 2, 2},
         true,
         -1},
        {"a count of 128 is ping-pong",
         [] { return fromFile({.loopCount = 128, .durations = FileThree100}); },
         {0, 1000, 2000, 3000, 4000},
         {0, 1, 2, 1, 0},
         false,
         -1},
        {"counted plays once",
         [] {
             // The loop count of 9 does not lengthen the run: the counted type ends after one pass
             // and holds the last phase.
             return fromCatalogue({Three100, pb::ANIMATION_LOOP_TYPE_COUNTED, false, 0, 9});
         },
         {0, 1000, 2000, 3000, 4000},
         {0, 1, 2, 2, 2},
         true,
         -1},
        {"synchronised resumes at clock mod total",
         [] {
             // The durations add up to 600, and 10500 mod 600 is 300. Phases 0 and 1 fill exactly
             // 300 ms, so the clock lands on the start of phase 2 with its full 300 ms left.
             return fromCatalogue({{{100, 100}, {200, 200}, {300, 300}}, pb::ANIMATION_LOOP_TYPE_INFINITE, true});
         },
         {0, 10500},
         {0, 2},
         false,
         300},
        {"async moves to the next phase",
         [] {
             // The same jump without synchronisation: one step to phase 1, whose 200 ms are
             // already used up by the delay, so 0 is left.
             return fromCatalogue({{{100, 100}, {200, 200}, {300, 300}}});
         },
         {0, 10500},
         {0, 1},
         false,
         0},
        {"synchronised with zero durations keeps its phase",
         [] {
             // The total here is 0, so there is no remainder of the clock to resume at. It needs
             // the file form, because the catalogue form would turn the zeros into {1, 1}.
             return fromFile({.synchronized = 1, .durations = {{0, 0}, {0, 0}}});
         },
         {0, 1000, 2000},
         {0, 0, 0},
         false,
         -1},
        {"one phase stays",
         [] {
             // With a single phase, ping-pong has no neighbour to turn to and must stay on 0.
             return fromCatalogue({{{10, 10}}, pb::ANIMATION_LOOP_TYPE_PINGPONG});
         },
         {0, 1000, 2000},
         {0, 0, 0},
         false,
         -1},
    };
    for (const auto& c : cases) {
        const auto phases = c.make();
        std::vector<int> seen;
        // The times go to the same object in ascending order, as each result depends on the steps
        // before it. The finished flag and the time left are read after the last one.
        for (int64_t t : c.times) seen.push_back(phases->getPhase(t));
        EXPECT_EQ(seen, c.phases) << c.name;
        EXPECT_EQ(phases->isFinished(), c.finished) << c.name;
        if (c.timeLeft >= 0) {
            EXPECT_EQ(phases->getPhaseTimeLeft(), c.timeLeft) << c.name;
        }
    }
}

TEST(AnimationPhases, RandomStartStaysInsideThePhases)
{
    std::set<int> starts;
    // Seeding makes every run draw the same starts. The set must come out as exactly 0, 1 and 2,
    // which shows both that all phases are reached and that none lies outside.
    for (unsigned seed = 0; seed < 200; ++seed) {
        stdext::random_generator().seed(seed);
        const auto phases = fromCatalogue({Three100, pb::ANIMATION_LOOP_TYPE_INFINITE, false, 0xFF});
        starts.insert(phases->getPhase(0));
    }
    EXPECT_EQ(starts, (std::set<int>{0, 1, 2}));

    stdext::random_generator().seed(1);
    FileRecord noPhases;
    // Asks for a random start with nothing to choose from; the result has to be 0, not a draw from
    // an empty range.
    noPhases.startPhase = -1;
    EXPECT_EQ(fromFile(noPhases)->getPhase(0), 0) << "no phases";
}

TEST(AnimationPhases, AStartPastTheLastPhaseStartsOnTheLast)
{
    // Downloaded catalogues (up to 127) and thing-type files may name any start phase; the
    // first step reads the duration of the phase after it.
    using Factory = std::function<std::unique_ptr<AnimationPhases>()>;
    const struct
    {
        const char* name;
        Factory make;
        std::vector<int> phases;
    } cases[] = {
        {"catalogue ping-pong from 127",
         [] {
             // The start is pulled back to 2, the upper end, so ping-pong has to turn downwards at
             // once.
             return fromCatalogue({Three100, pb::ANIMATION_LOOP_TYPE_PINGPONG, false, 127});
         },
         {2, 1, 0, 1}},
        {"catalogue from the phase count",
         [] {
             // 3 is the smallest start that is out of range for three phases.
             return fromCatalogue({Three100, pb::ANIMATION_LOOP_TYPE_INFINITE, false, 3});
         },
         {2, 0, 1, 2}},
        {"file ping-pong from 100",
         [] { return fromFile({.loopCount = -1, .startPhase = 100, .durations = FileThree100}); },
         {2, 1, 0, 1}},
        {"file played once from 50",
         [] { return fromFile({.loopCount = 1, .startPhase = 50, .durations = FileThree100}); },
         {2, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        const auto phases = c.make();
        // The correction is made when the record is read, so it shows before the first step.
        EXPECT_EQ(phases->getStartPhase(), 2) << c.name;
        std::vector<int> seen;
        for (int64_t t : {0, 1000, 2000, 3000}) seen.push_back(phases->getPhase(t));
        EXPECT_EQ(seen, c.phases) << c.name;
    }
}

// The sum uses the maxima: at factor 2 a phase lasts 50 ms, so 40 ms is still phase 0, while the
// first minimum of 10 would have ended long before. The three phases end at 150, where the last
// phase is returned once more and the timer restarts. At factor 3 a phase is cut to 33 whole ms,
// so the restart comes at 99 and not at 100.
TEST(AnimationPhases, PhaseAtSumsTheScaledMaxima)
{
    const auto phases = fromCatalogue({{{10, 100}, {100, 100}, {100, 100}}});
    const struct
    {
        int64_t elapsed;
        // Zero or a negative factor gives phase 0 and leaves the timer alone.
        float factor;
        int phase;
        bool restarted;
    } cases[] = {
        {40, 2.0f, 0, false}, {60, 2.0f, 1, false}, {149, 2.0f, 2, false}, {150, 2.0f, 2, true}, {299, 1.0f, 2, false},
        {300, 1.0f, 2, true}, {0, 0.0f, 0, false},  {50, -1.0f, 0, false}, {98, 3.0f, 2, false}, {99, 3.0f, 2, true},
    };
    for (const auto& c : cases) {
        // Starts at 1000, not 0, so that the result must come from the elapsed time. It also
        // begins stopped, so a restart shows in both fields: start becomes now and stopped is
        // cleared.
        AnimationTimer timer{1000, true};
        const int64_t now = 1000 + c.elapsed;
        EXPECT_EQ(phases->getPhaseAt(timer, c.factor, now), c.phase) << c.elapsed << " at " << c.factor;
        EXPECT_EQ(timer.start, c.restarted ? now : 1000) << c.elapsed << " at " << c.factor;
        EXPECT_EQ(timer.stopped, !c.restarted);
    }

    AnimationTimer timer;
    EXPECT_EQ(fromFile({})->getPhaseAt(timer, 1.0f, 10), 0) << "no phases";
}

// A thing type as a reader leaves it: its phases over all groups, its animators and flags.
class PhasedType : public ThingType
{
public:
    // Sets the protected members directly instead of reading a record. totalPhases covers the idle
    // and the moving group together and is not checked against the animators, so the caller must
    // keep them in agreement.
    PhasedType(int totalPhases, std::unique_ptr<AnimationPhases> idle, std::unique_ptr<AnimationPhases> moving = {},
               bool animateAlways = false)
    {
        m_null = false;
        m_animationPhases = static_cast<uint8_t>(totalPhases);
        m_idleAnimator = std::move(idle);
        m_animator = std::move(moving);
        // The 1 is widened before the shift, because an int could not reach the upper bits of the
        // flag word.
        if (animateAlways) m_flags |= uint64_t(1) << ThingFlagAttrAnimateAlways;
    }
};

// Follows choosePhase through the animators first and then the fallbacks used without one. A
// walking phase comes after the idle ones: three idle phases and walkPhase 2 give 3 - 1 + 2 = 4.
// The moving group is offset in the same way: of 3 phases it owns the last 2, so its phases 0 and
// 1 appear as 1 and 2.
TEST(PhaseChoice, AnimatorsLeadAndTheFallbacksFillIn)
{
    using Animators = PhaseChoice::Animators;
    using Fallback = PhaseChoice::Fallback;
    // These helpers build a new animator or type at each call, as an animator remembers where it
    // is and one shared by two rows would carry over.
    const auto counted = [] { return fromCatalogue({Three100, pb::ANIMATION_LOOP_TYPE_COUNTED}); };
    const auto twoMoving = [] { return fromCatalogue({{{100, 100}, {100, 100}}}); };
    // Has no animators, so the phase has to come from the chosen fallback.
    const auto plain = [](int phases) { return std::make_shared<PhasedType>(phases, nullptr); };
    struct Row
    {
        const char* name;
        std::function<std::shared_ptr<ThingType>()> type;
        // Holds only the settings that differ from the defaults; the pointers to the object's
        // state are filled in by the loop below.
        PhaseChoice choice;
        // The object's timer (started at 0) and its own phase, where the choice uses them.
        bool timer;
        // Ascending, because animators, timers and own steps build on the call before. With a
        // timer at speed 2, the call at 150 ends the 150 ms run and restarts it, so 151 is 1 ms
        // into phase 0.
        std::vector<int64_t> times;
        // For the clock fallback this is time / ticks modulo the phase count: 11'500 / 500 is 23,
        // and 23 mod 4 is 3. ClockSecond spreads the phases over one second: 1000 / 4 at speed 2
        // is 125 ms each. Inner phases of six use 1 to 4, so at 300 with 100 ticks the step 3
        // becomes phase 4.
        std::vector<int> phases;
    };
    // TimerLoop restarts on reaching the last phase, not after it has run: with 75 ticks, phase 2
    // appears at 150 and the timer starts again there, so 235 is 85 ms in and gives phase 1.
    const Row rows[] = {
        {"the idle animator steps its shared state",
         [&] { return std::make_shared<PhasedType>(3, counted()); },
         {},
         false,
         {0, 100, 200, 300, 1000},
         {0, 1, 2, 2, 2}},
        {"on the object's timer at its speed",
         [&] { return std::make_shared<PhasedType>(3, counted()); },
         {.speed = 2.0f},
         true,
         {0, 60, 149, 150, 151},
         {0, 1, 2, 2, 0}},
        {"walking phases follow the idle phases",
         [&] { return std::make_shared<PhasedType>(5, counted()); },
         {.walkPhase = 2},
         false,
         {0},
         {4}},
        {"an animate-always moving group follows the idle group",
         [&] { return std::make_shared<PhasedType>(3, nullptr, twoMoving(), true); },
         {.animators = Animators::IdleOrMoving},
         false,
         {0, 100, 200},
         {1, 2, 1}},
        {"the moving group waits for animate-always",
         [&] { return std::make_shared<PhasedType>(3, nullptr, twoMoving()); },
         {.animators = Animators::IdleOrMoving, .fallback = Fallback::Walk, .walkPhase = 2},
         false,
         {0, 100},
         {2, 2}},
        {"the idle animator alone ignores the moving group",
         [&] { return std::make_shared<PhasedType>(3, nullptr, twoMoving(), true); },
         {},
         false,
         {0, 100},
         {0, 0}},
        {"no animators: the clock even with an idle animator",
         [&] { return std::make_shared<PhasedType>(3, counted()); },
         {.animators = Animators::None, .fallback = Fallback::Clock, .ticks = 100},
         false,
         {0, 100, 250, 300},
         {0, 1, 2, 0}},
        {"the clock puts equal objects in step",
         [&] { return plain(4); },
         {.fallback = Fallback::Clock, .ticks = 500},
         false,
         {11'000, 11'499, 11'500},
         {2, 2, 3}},
        {"every phase once a second at speed 2",
         [&] { return plain(4); },
         {.fallback = Fallback::ClockSecond, .speed = 2.0f},
         false,
         {124, 125, 499, 500},
         {0, 1, 3, 0}},
        {"once on the timer, staying on the last phase",
         [&] { return plain(3); },
         {.fallback = Fallback::TimerOnce, .ticks = 75},
         true,
         {0, 75, 150, 1000},
         {0, 1, 2, 2}},
        {"looping on the timer, restarted at the last phase",
         [&] { return plain(3); },
         {.fallback = Fallback::TimerLoop, .ticks = 75},
         true,
         {0, 75, 150, 160, 235},
         {0, 1, 2, 0, 1}},
        {"the timer's pace follows the speed",
         [&] { return plain(3); },
         {.fallback = Fallback::TimerOnce, .speed = 0.5f, .ticks = 75},
         true,
         {149, 150},
         {0, 1}},
        {"a step of its own once the ticks have passed",
         [&] { return plain(3); },
         {.fallback = Fallback::OwnStep, .ticks = 500},
         false,
         {499, 500, 999, 1000, 1500},
         {0, 1, 1, 2, 0}},
        {"inner phases leave out the first and the last",
         [&] { return plain(6); },
         {.fallback = Fallback::Clock, .ticks = 100, .innerPhases = true},
         false,
         {0, 100, 300, 400},
         {1, 2, 4, 1}},
        {"inner phases of three hold phase 1",
         [&] { return plain(3); },
         {.fallback = Fallback::Clock, .ticks = 100, .innerPhases = true},
         false,
         {0, 100},
         {1, 1}},
        {"speed 0 holds phase 0",
         [&] { return plain(3); },
         {.fallback = Fallback::TimerLoop, .speed = 0.0f, .ticks = 75},
         true,
         {0, 500},
         {0, 0}},
        {"no ticks step a millisecond each",
         [&] { return plain(3); },
         {.fallback = Fallback::TimerOnce},
         true,
         {0, 1, 2, 50},
         {0, 1, 2, 2}},
        {"a single phase stays",
         [&] { return plain(1); },
         {.fallback = Fallback::Clock, .ticks = 100},
         false,
         {0, 150},
         {0, 0}},
    };
    for (const Row& row : rows) {
        const auto type = row.type();
        AnimationTimer timer;
        uint8_t ownPhase = 0;
        int64_t lastStep = 0;
        // Copied because the rows are const and the pointers must lead to this row's own state.
        PhaseChoice choice = row.choice;
        // Without a timer the animator steps its shared state instead, which is what separates the
        // first two rows.
        if (row.timer) choice.timer = &timer;
        choice.ownPhase = &ownPhase;
        choice.lastStep = &lastStep;
        std::vector<int> seen;
        for (int64_t t : row.times) seen.push_back(choosePhase(*type, choice, t));
        EXPECT_EQ(seen, row.phases) << row.name;
    }
}

// Calls one object from 8 threads, 160000 times in all, with durations that are partly random.
// Only the range of the phases is checked, since their order depends on the scheduling.
TEST(AnimationPhases, ConcurrentCallersSeeValidPhases)
{
    const auto phases = fromCatalogue({{{5, 40}, {1, 1}, {0, 30}, {20, 20}}, pb::ANIMATION_LOOP_TYPE_PINGPONG});
    std::atomic<int64_t> clock{0};
    std::atomic<int> invalid{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // fetch_add hands each call its own time, 3 ms apart, but a thread may be held up
            // before it uses it, so the object can see time run backwards.
            for (int i = 0; i < 20000; ++i)
                if (phases->getPhase(clock.fetch_add(3)) >= 4) invalid.fetch_add(1);
        });
    for (auto& thread : threads) thread.join();
    // Compared only after all threads are joined, when the count is final.
    EXPECT_EQ(invalid.load(), 0);
}

} // namespace
