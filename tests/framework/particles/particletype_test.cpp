/*
 * Checks how particle files become particle types, effect types and finally live effects.
 * Importing a file turns its Particle nodes into typed fields, while an Effect node is kept as a
 * tree and only turned into systems, emitters and affectors by createEffect. Emitters therefore
 * look up their particle type at creation, not at import. The tests share the global manager, and
 * a type imported again under the same name replaces the one before, which the table-driven cases
 * rely on.
 */
#include <cmath>
#include <functional>
#include <vector>

#include "framework/graphics/particles/particleeffecttype.h"
#include "particlefixture.h"
#include "support/logcapture.h"

namespace {

using namespace particletest;

// Scales the degrees written in files to the radians that the types hold, for example 180 * Degree
// for half a turn.
constexpr float Degree = particles::DegreesToRadians;

class ParticleImportTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { texmgr::startTextureServices(); }
    static void TearDownTestSuite() { texmgr::stopTextureServices(); }

    // Imports one particle named "p" with the given key lines.
    ParticleTypePtr particle(const std::vector<const char*>& keys)
    {
        // The helper adds the indentation, so callers pass bare "key: value" text. Keys keep their
        // order, which matters because a later key overrides an earlier one.
        std::string text = "Particle\n  name: p\n";
        for (const char* key : keys) text.append("  ").append(key).append("\n");
        // The check matters beyond its message: after a failed import, the lookup below could
        // still return the "p" of the previous case.
        EXPECT_TRUE(m_files.import("one", text)) << m_log.all();
        return g_particles.getParticleType("p");
    }

    ParticleFiles m_files;
    LogCapture m_log;
};

TEST_F(ParticleImportTest, AParticleWithoutKeysHoldsTheDefaults)
{
    const ParticleTypePtr type = particle({});
    ASSERT_TRUE(type);
    EXPECT_EQ(type->colors, std::vector<Color>{Color(255, 255, 255, 128)}) << "half-transparent white";
    // One stop matches the one default colour, so the pair already satisfies the count rule that
    // the importer enforces.
    EXPECT_EQ(type->colorsStops, std::vector<float>{0.0f});
    EXPECT_FALSE(type->texture);
    EXPECT_EQ(type->compositionMode, 0);
    EXPECT_EQ(type->startSize, Size(32, 32));
    EXPECT_EQ(type->finalSize, Size(32, 32));
    EXPECT_EQ(type->sizeMultiplier, PointF(1, 1));
    // Random properties are held as a minimum and a maximum; std::pair compares both at once and
    // shows both on failure.
    EXPECT_EQ(std::pair(type->minPositionRadius, type->maxPositionRadius), std::pair(0.0f, 3.0f));
    EXPECT_EQ(std::pair(type->minVelocity, type->maxVelocity), std::pair(32.0f, 64.0f));
    EXPECT_EQ(std::pair(type->minAcceleration, type->maxAcceleration), std::pair(32.0f, 64.0f));
    EXPECT_EQ(std::pair(type->minDuration, type->maxDuration), std::pair(0.0f, 10.0f));
    // The three angle ranges share one default. The upper bound is compared with float tolerance
    // because it comes from a conversion.
    for (const auto& [min, max] : {std::pair(type->minPositionAngle, type->maxPositionAngle),
                                   std::pair(type->minVelocityAngle, type->maxVelocityAngle),
                                   std::pair(type->minAccelerationAngle, type->maxAccelerationAngle)}) {
        EXPECT_EQ(min, 0.0f);
        EXPECT_FLOAT_EQ(max, 360 * Degree) << "a full turn";
    }
    // A negative time means that physics is not cut off at any age.
    EXPECT_EQ(type->ignorePhysicsAfter, -1.0f);
}

TEST_F(ParticleImportTest, KeysSetTheirFields)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> keys;
        std::function<void(const ParticleType&)> check;
    };
    // Each case imports "p" anew and starts from the defaults. That is why the last one can expect
    // a maximum velocity of 64 although earlier cases set 10 and 80.
    const std::vector<Case> cases{
        {"velocity sets both bounds, a later minimum lowers only the minimum",
         {"velocity: 10", "min-velocity: 5"},
         [](const ParticleType& t) { EXPECT_EQ(std::pair(t.minVelocity, t.maxVelocity), std::pair(5.0f, 10.0f)); }},
        {"a later key wins",
         {"max-velocity: 70", "max-velocity: 80"},
         [](const ParticleType& t) { EXPECT_EQ(t.maxVelocity, 80.0f); }},
        {"angles are degrees held in radians",
         {"position-angle: 90", "max-velocity-angle: 180", "acceleration-angle: 45"},
         [](const ParticleType& t) {
             // The key without min or max sets both bounds, so the range shrinks to the single
             // value of 90 degrees.
             EXPECT_EQ(t.minPositionAngle, 90 * Degree);
             EXPECT_EQ(t.maxPositionAngle, 90 * Degree);
             // Setting just the maximum leaves the minimum at its default of 0.
             EXPECT_EQ(std::pair(t.minVelocityAngle, t.maxVelocityAngle), std::pair(0.0f, 180 * Degree));
             EXPECT_EQ(std::pair(t.minAccelerationAngle, t.maxAccelerationAngle), std::pair(45 * Degree, 45 * Degree));
         }},
        {"radius, acceleration and duration bounds",
         {"position-radius: 4", "max-position-radius: 9", "min-acceleration: 1", "duration: 2", "max-duration: 3"},
         [](const ParticleType& t) {
             // position-radius first makes the range 4 to 4, then the later maximum widens it to
             // 9.
             EXPECT_EQ(std::pair(t.minPositionRadius, t.maxPositionRadius), std::pair(4.0f, 9.0f));
             // No maximum is given here, so the default of 64 stays.
             EXPECT_EQ(std::pair(t.minAcceleration, t.maxAcceleration), std::pair(1.0f, 64.0f));
             // The same widening as for the radius: 2 to 2, then 2 to 3.
             EXPECT_EQ(std::pair(t.minDuration, t.maxDuration), std::pair(2.0f, 3.0f));
         }},
        {"size sets both, start-size and final-size one each",
         {"size: 8 10", "final-size: 20 24"},
         [](const ParticleType& t) {
             // size has set both to 8 by 10, and final-size then replaced just the second. In the
             // opposite order size would have overwritten it.
             EXPECT_EQ(t.startSize, Size(8, 10));
             EXPECT_EQ(t.finalSize, Size(20, 24));
         }},
        {"random size multiplier and ignore-physics-after",
         {"random-size-multiplier: 0.5 2", "ignore-physics-after: 1.5"},
         [](const ParticleType& t) {
             EXPECT_EQ(t.sizeMultiplier, PointF(0.5f, 2.0f));
             EXPECT_EQ(t.ignorePhysicsAfter, 1.5f);
         }},
        {"colours in every text form with their stops",
         {"colors: red #00ff0080 rgb(0, 0, 255)", "colors-stops: 0 0.25 1"},
         [](const ParticleType& t) {
             // The list is separated by spaces, yet rgb(0, 0, 255) contains spaces itself and must
             // be read as one colour. The last two hex digits are the alpha: 80 is 128.
             EXPECT_EQ(t.colors, (std::vector<Color>{Color::red, Color(0, 255, 0, 128), Color::blue}));
             EXPECT_EQ(t.colorsStops, (std::vector<float>{0.0f, 0.25f, 1.0f}));
         }},
        {"multiply", {"composition-mode: multiply"}, [](const ParticleType& t) { EXPECT_EQ(t.compositionMode, 1); }},
        {"addition", {"composition-mode: addition"}, [](const ParticleType& t) { EXPECT_EQ(t.compositionMode, 2); }},
        {"a misspelt mode keeps normal",
         {"composition-mode: additive"},
         [](const ParticleType& t) { EXPECT_EQ(t.compositionMode, 0); }},
        {"unknown keys are ignored", {"sparkle: yes"}, [](const ParticleType& t) { EXPECT_EQ(t.maxVelocity, 64.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParticleTypePtr type = particle(c.keys);
        ASSERT_TRUE(type);
        c.check(*type);
    }
}

TEST_F(ParticleImportTest, AFailingNodeEndsTheImportAndKeepsEarlierTypes)
{
    // This type comes from a separate, valid file, to show that a later failure does not undo
    // earlier imports.
    ASSERT_TRUE(m_files.import("first", klps({"Particle", "  name: earlier"})));
    struct Case
    {
        const char* name;
        const char* keys;
        const char* message;
    };
    // The first two cases break the rule on colour and stop counts, whose message is fixed and
    // compared in full. For the others just the prefix with the file path is compared, as the rest
    // depends on the value that could not be read.
    const std::vector<Case> cases{
        {"three colours, two stops", "  colors: red green blue\n  colors-stops: 0 1",
         "Could not load particles file /bad.klps: particle colors must be equal to colorstops-1"},
        {"stops without colours", "  colors-stops: 0 1",
         "Could not load particles file /bad.klps: particle colors must be equal to colorstops-1"},
        {"a bad colour", "  colors: red nocolour\n  colors-stops: 0 1", "Could not load particles file /bad.klps: "},
        {"a bad stop", "  colors: red blue\n  colors-stops: 0 x", "Could not load particles file /bad.klps: "},
        {"a bad number", "  velocity: fast", "Could not load particles file /bad.klps: "},
        {"a bad size", "  size: big", "Could not load particles file /bad.klps: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failing node sits between two good ones, so the test can tell what is kept before
        // the failure from what is skipped after it.
        const std::string text = std::string("Particle\n  name: before\nParticle\n  name: broken\n") + c.keys +
                                 "\nParticle\n  name: after\n";
        // A capture of its own for each case, so that the count below covers this import alone.
        LogCapture log;
        EXPECT_FALSE(m_files.import("bad", text));
        // One bad value gives one error, because the import ends there instead of going on to
        // report more.
        ASSERT_EQ(log.errors().size(), 1u) << log.all();
        EXPECT_TRUE(log.errors()[0].starts_with(c.message)) << log.errors()[0];
        EXPECT_TRUE(g_particles.getParticleType("earlier")) << "from an earlier file";
        EXPECT_TRUE(g_particles.getParticleType("before")) << "from an earlier node";
        // The type is registered only once its node has been read in full, so a half-filled one
        // cannot be found.
        EXPECT_FALSE(g_particles.getParticleType("broken"));
        EXPECT_FALSE(g_particles.getParticleType("after")) << "the import stops at the failing node";
    }
}

TEST_F(ParticleImportTest, TheExtensionIsAddedUnlessPresent)
{
    EXPECT_TRUE(m_files.import("named", klps({"Particle", "  name: a"})));
    // The name already ends in .klps, so the same file is opened rather than /named.klps.klps.
    EXPECT_TRUE(g_particles.importParticle("/named.klps"));
    EXPECT_FALSE(g_particles.importParticle("/missing"));
    // A single error for three imports shows that the first two logged nothing.
    ASSERT_EQ(m_log.errors().size(), 1u) << m_log.all();
    EXPECT_TRUE(m_log.errors()[0].starts_with("Could not load particles file /missing.klps: ")) << m_log.errors()[0];
}

TEST_F(ParticleImportTest, EffectTypesKeepTheirNodeAndAreReplacedByName)
{
    // Two nodes share the name "fire", and "Other" is a tag without meaning at the top level,
    // which is passed over without failing the import.
    ASSERT_TRUE(m_files.import(
        "effects", klps({"Effect", "  name: fire", "  description: old", "Effect", "  name: fire",
                         "  description: warm", "  System", "    Emitter", "      particle-type: flame", "Other"})));
    const auto& types = g_particles.getEffectsTypes();
    ASSERT_EQ(types.size(), 1u);
    const ParticleEffectTypePtr& fire = types.at("fire");
    EXPECT_EQ(fire->getName(), "fire");
    EXPECT_EQ(fire->getDescription(), "warm") << "the later node replaces the earlier";
    ASSERT_TRUE(fire->getNode());
    // createEffect builds the systems from this tree, so the node must outlive the import.
    EXPECT_TRUE(fire->getNode()->get("System")) << "the systems stay in the kept node";
}

TEST_F(ParticleImportTest, EmittersFindTheirParticleTypeWhenAnEffectIsCreated)
{
    // The effect comes before its particle type, and an emitter names a type never imported.
    ASSERT_TRUE(m_files.import("effects",
                               klps({"Effect", "  name: good", "  System", "    Emitter", "      particle-type: spark",
                                     "Effect", "  name: broken", "  System", "    Emitter",
                                     "      particle-type: nothing", "Particle", "  name: spark", "  velocity: 10"})));

    const ParticleEffectPtr broken = g_particles.createEffect("broken");
    EXPECT_FALSE(broken);
    EXPECT_EQ(m_log.errors(), std::vector<std::string>{
                                  "Failed to create effect 'broken': emitter didn't provide a valid particle type"});
    // Clears the first failure, so that the next comparison sees only the new message.
    m_log.restart();
    EXPECT_FALSE(g_particles.createEffect("nothing"));
    EXPECT_EQ(m_log.errors(), std::vector<std::string>{"Failed to create effect 'nothing': effect type not found"});
    EXPECT_TRUE(g_particles.getEffects().empty()) << "failed effects are not kept";

    const ParticleEffectPtr before = g_particles.createEffect("good");
    ASSERT_TRUE(before);
    // "spark" was defined after the effect in the file, and is found because the lookup waits for
    // createEffect.
    EXPECT_EQ(firstSystem(before).getEmitters().front()->getParticleType()->minVelocity, 10.0f);

    // Replaces the registered "spark" under the same name with a new velocity, while the first
    // effect is still alive.
    ASSERT_TRUE(m_files.import("again", klps({"Particle", "  name: spark", "  velocity: 20"})));
    const ParticleEffectPtr after = g_particles.createEffect("good");
    ASSERT_TRUE(after);
    EXPECT_EQ(firstSystem(after).getEmitters().front()->getParticleType()->minVelocity, 20.0f)
        << "effects created after a re-import use the new type";
    // The emitter holds on to the type object it was given, and a re-import registers a new object
    // rather than changing that one.
    EXPECT_EQ(firstSystem(before).getEmitters().front()->getParticleType()->minVelocity, 10.0f)
        << "a live effect keeps the type it was made with";
    // Both successful effects stay listed, although they were made from the same effect type.
    EXPECT_EQ(g_particles.getEffects().size(), 2u);
}

TEST_F(ParticleImportTest, SystemsReadEmittersAndTheTwoAffectors)
{
    // The first system sets each emitter key and mixes known with unknown tags; the second gives
    // just the particle type and so shows the emitter defaults.
    ASSERT_TRUE(m_files.import("effects", klps({"Particle",
                                                "  name: spark",
                                                "Effect",
                                                "  name: e",
                                                "  System",
                                                "    Emitter",
                                                "      particle-type: spark",
                                                "      position: 4 -6",
                                                "      duration: 2",
                                                "      delay: 0.5",
                                                "      burst-rate: 3",
                                                "      burst-count: 7",
                                                "    GravityAffector",
                                                "      delay: 1",
                                                "    WindAffector",
                                                "    AttractionAffector",
                                                "      min-duration: 2",
                                                "      max-duration: 4",
                                                "    Decoration",
                                                "  System",
                                                "    Emitter",
                                                "      particle-type: spark"})));
    const ParticleEffectPtr effect = g_particles.createEffect("e");
    ASSERT_TRUE(effect);
    ASSERT_EQ(effect->getSystems().size(), 2u);
    const ParticleSystem& system = *effect->getSystems().front();
    ASSERT_EQ(system.getEmitters().size(), 1u);
    const ParticleEmitter& emitter = *system.getEmitters().front();
    // The emitter's position is held in whole pixels and may be negative.
    EXPECT_EQ(emitter.getPosition(), Point(4, -6));
    EXPECT_EQ(emitter.getDuration(), 2.0f);
    EXPECT_EQ(emitter.getDelay(), 0.5f);
    EXPECT_EQ(emitter.getBurstRate(), 3.0f);
    EXPECT_EQ(emitter.getBurstCount(), 7);

    // Three tags end in Affector, but WindAffector is not a known one, and Decoration is skipped
    // too. The affectors keep their file order, so gravity comes first.
    ASSERT_EQ(system.getAffectors().size(), 2u) << "other affector tags are ignored";
    EXPECT_TRUE(dynamic_cast<const GravityAffector*>(system.getAffectors()[0].get()));
    EXPECT_EQ(system.getAffectors()[0]->getDelay(), 1.0f);
    // As with emitters, a negative duration means no end.
    EXPECT_EQ(system.getAffectors()[0]->getDuration(), -1.0f) << "forever by default";
    EXPECT_TRUE(dynamic_cast<const AttractionAffector*>(system.getAffectors()[1].get()));
    // The value is random, so only its range can be checked: 2 is possible and 4 is not.
    EXPECT_GE(system.getAffectors()[1]->getDuration(), 2.0f) << "drawn from its range";
    EXPECT_LT(system.getAffectors()[1]->getDuration(), 4.0f);

    // With just a particle type given, an emitter sends 32 particles once per second from the
    // origin, at once and without end.
    const ParticleEmitter& defaults = *effect->getSystems()[1]->getEmitters().front();
    EXPECT_EQ(defaults.getPosition(), Point(0, 0));
    EXPECT_EQ(defaults.getDuration(), -1.0f);
    EXPECT_EQ(defaults.getDelay(), 0.0f);
    EXPECT_EQ(defaults.getBurstRate(), 1.0f);
    EXPECT_EQ(defaults.getBurstCount(), 32);
}

} // namespace
