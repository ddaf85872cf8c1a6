/*
 * Runs live particle effects step by step and checks emission, ageing, colour, size, motion and
 * affectors against worked numbers. A system receives an absolute clock value and splits the time
 * since its last update into fixed steps of 0.0166 s. Whole effects are built from text through
 * import and createEffect, while the particle and affector tests construct their objects directly
 * and call update themselves. Within a step, decisions rest on the age or time reached before it,
 * so several expected counts are one step more than a plain division gives.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/graphicalapplication.h"
#include "particlefixture.h"
#include "support/logcapture.h"

namespace {

using namespace particletest;

class ParticleRuntimeTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { texmgr::startTextureServices(); }
    static void TearDownTestSuite() { texmgr::stopTextureServices(); }

    // One effect "e" of one system with one emitter of particle type "p".
    ParticleEffectPtr effect(const std::string& particleKeys, const std::string& emitterKeys,
                             const std::string& systemExtra = "")
    {
        // The pieces are pasted in as they are, so callers must bring their own indentation and
        // line ends: two spaces for particle keys and six for emitter keys.
        const std::string text = "Particle\n  name: p\n" + particleKeys + "Effect\n  name: e\n  System\n" +
                                 "    Emitter\n      particle-type: p\n" + emitterKeys + systemExtra;
        EXPECT_TRUE(m_files.import("effect", text)) << m_log.all();
        return g_particles.createEffect("e");
    }

    ParticleFiles m_files;
    LogCapture m_log;
};

// A particle of its own type, standing still unless given a velocity.
Particle makeParticle(std::vector<Color> colors, std::vector<float> stops, float duration, Size start = Size(8, 8),
                      Size final = Size(8, 8), PointF velocity = PointF(), float ignorePhysicsAfter = -1)
{
    // Setting the type's fields directly skips the importer, so a test can choose colours and
    // stops without writing a file.
    auto type = std::make_shared<ParticleType>();
    type->colors = std::move(colors);
    type->colorsStops = std::move(stops);
    type->ignorePhysicsAfter = ignorePhysicsAfter;
    // The points are position, velocity and acceleration in that order. With no acceleration, the
    // velocity given here stays constant.
    return Particle(type, PointF(), velocity, PointF(), start, final, duration);
}

void updateTimes(Particle& particle, int times)
{
    for (int i = 0; i < times; ++i) particle.update();
}

TEST_F(ParticleRuntimeTest, UpdateRunsWholeStepsAndKeepsTheRemainder)
{
    const ParticleEffectPtr e = effect("", "");
    ParticleSystem& system = firstSystem(e);
    const ParticleEmitter& emitter = *system.getEmitters().front();
    // Times are absolute, so each call below is offset from the time the system was created with.
    const float start = system.getLastUpdateTime();

    system.update(start + 0.0165f);
    EXPECT_EQ(emitter.getElapsedTime(), 0.0f) << "under one step nothing runs";
    EXPECT_EQ(system.getLastUpdateTime(), start);

    // 0.05 / 0.0166 is 3.01, so three steps run and 0.05 - 0.0498 = 0.0002 s is left over. The
    // last update time moves by the whole steps only, which is how the remainder is carried.
    system.update(start + 0.05f);
    EXPECT_NEAR(emitter.getElapsedTime(), 3 * Step, 1e-6) << "3 steps";
    EXPECT_NEAR(start + 0.05f - system.getLastUpdateTime(), 0.0002f, 1e-5) << "the remainder waits for the next call";

    const float beforeStall = system.getLastUpdateTime();
    // 10 / 0.0166 is 602.4, so 602 steps cover 9.9932 s and 0.0068 s waits. The looser tolerance
    // allows for float error summed over that many steps.
    system.update(beforeStall + 10.0f);
    EXPECT_NEAR(emitter.getElapsedTime(), (3 + 602) * Step, 1e-3) << "a 10 s stall is caught up in 602 whole steps";
    EXPECT_NEAR(beforeStall + 10.0f - system.getLastUpdateTime(), 10.0f - 602 * Step, 1e-3)
        << "with its remainder kept";
}

TEST_F(ParticleRuntimeTest, BurstsFollowDelayAndRate)
{
    const ParticleEffectPtr e =
        effect("  duration: 100\n", "      delay: 1\n      burst-rate: 2\n      burst-count: 1\n");
    ParticleSystem& system = firstSystem(e);
    const ParticleEmitter& emitter = *system.getEmitters().front();

    // 60 steps reach 0.996 s, just short of the delay of 1 s. The next step reaches 1.0126 s.
    runSteps(system, 60);
    EXPECT_LT(emitter.getElapsedTime(), 1.0f);
    EXPECT_FALSE(emitter.isActive());
    EXPECT_TRUE(system.getParticles().empty());

    runSteps(system, 1);
    EXPECT_TRUE(emitter.isActive()) << "the first step after one second";
    EXPECT_EQ(system.getParticles().size(), 1u) << "emits the first burst";

    // A rate of 2 means a burst every 0.5 s, so bursts fall due at 1, 1.5 and 2 s. 120 steps reach
    // 1.992 s and give two of them; step 121 reaches 2.0086 s and gives the third. The particle
    // duration of 100 s keeps the earlier ones in the count.
    runSteps(system, 59);
    ASSERT_LT(emitter.getElapsedTime(), 2.0f);
    EXPECT_EQ(system.getParticles().size(), 2u);
    runSteps(system, 1);
    ASSERT_GE(emitter.getElapsedTime(), 2.0f);
    EXPECT_EQ(system.getParticles().size(), 3u) << "3 bursts by emitter time 2 s";
}

TEST_F(ParticleRuntimeTest, PositionAngleStartsBurstsOnThePositiveYAxis)
{
    const ParticleEffectPtr e =
        effect("  position-radius: 5\n  position-angle: 90\n  velocity: 0\n  acceleration: 0\n  duration: 10\n",
               "      position: 10 20\n      burst-count: 4\n");
    ParticleSystem& system = firstSystem(e);
    runSteps(system, 1);
    ASSERT_EQ(system.getParticles().size(), 4u);
    // The radius is fixed at 5, so angle 90 gives y = 20 + 5. Zero velocity and acceleration keep
    // the particles where they were born.
    for (const Particle& particle : system.getParticles()) EXPECT_EQ(particle.getPosition(), PointF(10, 25));
}

TEST_F(ParticleRuntimeTest, PollKeepsForeverEmittersUntilTerminateAndDropsFinishedOnes)
{
    // Without a duration key the emitter runs on for good, although its particles live only 0.05
    // s.
    const ParticleEffectPtr forever = effect("  duration: 0.05\n", "      burst-count: 1\n");
    ASSERT_TRUE(m_files.import("short", klps({"Effect", "  name: short", "  System", "    Emitter",
                                              "      particle-type: p", "      duration: 0.1"})));
    const ParticleEffectPtr brief = g_particles.createEffect("short");
    ASSERT_TRUE(brief);

    float now = firstSystem(forever).getLastUpdateTime();
    // 300 polls of 0.05 s make 15 s, far beyond the 0.1 s emitter and the 0.05 s particles of the
    // brief effect.
    for (int i = 0; i < 300; ++i) g_particles.poll(now += 0.05f);
    EXPECT_EQ(g_particles.getEffects(), std::vector<ParticleEffectPtr>{forever})
        << "the finished system goes, then its effect";
    // The test's own pointer keeps the effect alive after the manager has dropped it, so its
    // emptied system list can still be read.
    EXPECT_TRUE(brief->getSystems().empty());
    ASSERT_EQ(forever->getSystems().size(), 1u);
    EXPECT_FALSE(forever->getSystems().front()->isFinished());

    g_particles.terminate();
    EXPECT_TRUE(g_particles.getEffects().empty());
    EXPECT_TRUE(g_particles.getEffectsTypes().empty());
    EXPECT_FALSE(g_particles.getParticleType("p"));
}

TEST_F(ParticleRuntimeTest, TheApplicationsPollPollsTheEffects)
{
    ASSERT_TRUE(m_files.import("empty", klps({"Effect", "  name: empty"})));
    ASSERT_TRUE(g_particles.createEffect("empty"));
    ASSERT_EQ(g_particles.getEffects().size(), 1u);
    g_app.poll();
    EXPECT_TRUE(g_particles.getEffects().empty()) << "an effect without systems goes in the first poll";
}

TEST_F(ParticleRuntimeTest, FinishedParticlesAreRemovedAtTheNextStep)
{
    // At the default rate of one burst per second, an emitter that lives 0.02 s bursts once, so
    // the count stays at 2.
    const ParticleEffectPtr e = effect("  duration: 0.03\n", "      burst-count: 2\n      duration: 0.02\n");
    ParticleSystem& system = firstSystem(e);
    runSteps(system, 1);
    ASSERT_EQ(system.getParticles().size(), 2u);
    // After two more steps the particles have passed 0.03 s. They are marked finished in one step
    // and taken out in the following one, so code that walks the list can meet finished particles.
    runSteps(system, 2);
    EXPECT_EQ(system.getParticles().size(), 2u) << "aged out, still there to be drawn";
    EXPECT_TRUE(system.getParticles().front().isFinished());
    EXPECT_TRUE(system.getEmitters().empty()) << "the emitter's time is over";
    runSteps(system, 1);
    EXPECT_TRUE(system.getParticles().empty());
    // The system needs one more step to notice that it has neither emitters nor particles left.
    runSteps(system, 1);
    EXPECT_TRUE(system.isFinished());
}

TEST_F(ParticleRuntimeTest, ColoursInterpolateBetweenStops)
{
    struct Case
    {
        const char* name;
        std::vector<Color> colors;
        std::vector<float> stops;
        int updates;
        Color expected;
    };
    // The halfway case by numbers: 0.996 / 2 = 0.498, so red is 255 * 0.502 = 128.01 and blue 255
    // * 0.498 = 126.99. Both are cut to whole numbers, hence 126 and not 127. With equal stops
    // there is no span to interpolate over, and the later colour is expected even at age 0.
    const std::vector<Case> cases{
        {"red at birth", {Color::red, Color::blue}, {0, 1}, 1, Color::red},
        // The colour of an update is that of the age before it: 60 steps is 0.996 s of 2 s.
        {"halfway at half life", {Color::red, Color::blue}, {0, 1}, 61, Color(128, 0, 126)},
        {"one colour for the whole life", {Color::green}, {0}, 90, Color::green},
        {"past the last stop the last colour", {Color::red, Color::blue}, {0, 0.5f}, 100, Color::blue},
        {"before the first stop the first colour", {Color::red, Color::blue}, {0.5f, 1}, 1, Color::red},
        {"equal stops take the later colour", {Color::red, Color::blue}, {0.5f, 0.5f}, 1, Color::blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Particle particle = makeParticle(c.colors, c.stops, 2.0f);
        updateTimes(particle, c.updates);
        EXPECT_EQ(particle.getColor(), c.expected)
            << int(particle.getColor().r()) << " " << int(particle.getColor().g()) << " "
            << int(particle.getColor().b());
    }
}

TEST_F(ParticleRuntimeTest, SizeGrowsByWholePixelsPerSecondAndCentresTheRectangle)
{
    // The growth per second is a whole number: (33 - 32) / 2 s gives 0, so the final size is never
    // approached. 120 updates stay within the 2 s life.
    Particle slow = makeParticle({Color::white}, {0}, 2.0f, Size(32, 32), Size(33, 33));
    for (int i = 0; i < 120; ++i) {
        slow.update();
        ASSERT_EQ(slow.getSize(), Size(32, 32)) << "half a pixel per second truncates to 0, step " << i;
    }

    // Width grows by (64 - 32) / 2 = 16 per second, while height changes by (9 - 32) / 2 = -11.5,
    // cut to -11.
    Particle fast = makeParticle({Color::white}, {0}, 2.0f, Size(32, 32), Size(64, 9), PointF(-100, 0));
    updateTimes(fast, 61); // the size of age 0.996 s
    // 16 * 0.996 = 15.9 is cut to 15 and 11 * 0.996 = 10.9 to 10, giving 47 by 22. The position
    // has already moved 61 steps while the size is that of 60.
    EXPECT_EQ(fast.getSize(), Size(32 + int(16 * 0.996f), 32 - int(11 * 0.996f)));
    // x moved to -100 * 61 steps; the halves of 47 and 22 truncate.
    EXPECT_NEAR(fast.getPosition().x, -100 * 61 * Step, 1e-3);
    // x is about -101.26 and is cut towards zero to -101, then 47 / 2 = 23 is taken off, so left
    // is -124. The top is 0 - 22 / 2 = -11.
    const int left = int(fast.getPosition().x) - 47 / 2;
    EXPECT_EQ(fast.getRect(), Rect(left, -11, 47, 22));
}

TEST_F(ParticleRuntimeTest, PhysicsStopsAfterIgnorePhysicsAfterButColourGoesOn)
{
    Particle particle =
        makeParticle({Color::red, Color::blue}, {0, 1}, 3.0f, Size(8, 8), Size(8, 8), PointF(0, 10), 1.0f);
    // Update 61 still sees an age of 0.996 s and moves the particle; update 62 sees 1.0126 s, past
    // the limit of 1 s, and does not. That leaves 61 moves out of 62 updates.
    updateTimes(particle, 62);
    const PointF stopped = particle.getPosition();
    const Color colour = particle.getColor();
    EXPECT_NEAR(stopped.y, -10 * 61 * Step, 1e-3) << "y velocity points up";
    updateTimes(particle, 60);
    EXPECT_EQ(particle.getPosition(), stopped);
    EXPECT_NE(particle.getColor(), colour);
}

TEST_F(ParticleRuntimeTest, AffectorsActAfterTheirDelayAndForTheirDuration)
{
    const KLMLNodePtr node = parseNode(klps({"GravityAffector", "  delay: 0.02", "  duration: 0.05"}));
    GravityAffector gravity;
    gravity.load(node);
    Particle particle = makeParticle({Color::white}, {0}, 10.0f);

    std::vector<bool> active;
    std::vector<float> velocities;
    // The cap of 10 turns an affector that never finishes into a failed comparison instead of an
    // endless loop.
    while (!gravity.isFinished() && active.size() < 10) {
        gravity.update();
        // Called in each round, also while the affector is inactive, to show that an inactive one
        // leaves the velocity alone.
        gravity.updateParticle(particle, Step);
        active.push_back(gravity.isActive());
        velocities.push_back(particle.getVelocity().y);
    }
    // An update judges by the time before it. The third sees 0.0332 s, past the delay of 0.02, and
    // activates. The sixth sees 0.083 s, past 0.02 + 0.05, and finishes, though the affector still
    // reports itself active.
    EXPECT_EQ(active, (std::vector<bool>{false, false, true, true, true, true}))
        << "active once its time passes the delay, finished once it reaches delay + duration";
    const float pull = 9.8f * Step;
    ASSERT_EQ(velocities.size(), 6u);
    EXPECT_EQ(velocities[1], 0.0f);
    EXPECT_NEAR(velocities[2], -pull, 1e-6) << "270 degrees pulls down the screen";
    // Updates three, four and five have pulled by then, so the velocity holds three pulls.
    EXPECT_NEAR(velocities[4], -3 * pull, 1e-6);
}

TEST_F(ParticleRuntimeTest, AttractionPullsOrRepelsAndDampsVelocity)
{
    struct Case
    {
        const char* name;
        const char* keys;
        PointF position;
        PointF velocity;
        PointF expected;
    };
    // The default acceleration of 32 over one step, 0.5312. It does not shrink with distance.
    const float a = 32 * Step;
    // The attracting point is at the origin. Positions grow downwards and velocities upwards, so a
    // particle at y = 10 lies below the point and needs a positive y velocity to reach it. A
    // particle on the point has no direction to it, and the expected velocity is unchanged even
    // with damping set.
    const std::vector<Case> cases{
        {"pulls towards the point along x", "", PointF(10, 0), PointF(), PointF(-a, 0)},
        {"pulls up towards a point above", "", PointF(0, 10), PointF(), PointF(0, a)},
        {"repelish pushes away along x", "  repelish: true", PointF(10, 0), PointF(), PointF(a, 0)},
        {"repelish pushes down from a point above", "  repelish: true", PointF(0, 10), PointF(), PointF(0, -a)},
        {"reduction 100 removes 1.66 % per step", "  acceleration: 0\n  velocity-reduction-percent: 100",
         PointF(10, 10), PointF(100, -50), PointF(100 * (1 - 0.0166f), -50 * (1 - 0.0166f))},
        {"nothing at the point itself", "  velocity-reduction-percent: 100", PointF(0, 0), PointF(5, 5), PointF(5, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttractionAffector attraction;
        attraction.load(parseNode(std::string("AttractionAffector\n") + c.keys + "\n"));
        attraction.update();
        // An affector becomes active one update after its time passes the delay, so a single
        // update would not be enough here.
        attraction.update();
        ASSERT_TRUE(attraction.isActive());
        auto type = std::make_shared<ParticleType>();
        Particle particle(type, c.position, c.velocity, PointF(), Size(1, 1), Size(1, 1), 1.0f);
        attraction.updateParticle(particle, Step);
        EXPECT_NEAR(particle.getVelocity().x, c.expected.x, 1e-4);
        EXPECT_NEAR(particle.getVelocity().y, c.expected.y, 1e-4);
    }
}

} // namespace
