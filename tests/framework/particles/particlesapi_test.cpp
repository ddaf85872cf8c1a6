/*
 * Drives the particle manager and the effect type class from Lua scripts, so names, return values
 * and logged errors are checked as a module meets them. The fixture registers both bindings on top
 * of the base Lua set-up before a script runs. Scripts reduce their result to one string or
 * boolean, which the C++ side then compares.
 */
#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/luaengine/luatestfixture.h"
#include "framework/luafunctions/luafunctions.h"
#include "particlefixture.h"
#include "support/logcapture.h"

namespace {

using namespace particletest;

// g_particles and ParticleEffectType as the modules call them.
class ParticlesApiTest : public LuaTest
{
protected:
    static void SetUpTestSuite() { texmgr::startTextureServices(); }
    static void TearDownTestSuite() { texmgr::stopTextureServices(); }
    void SetUp() override
    {
        LuaTest::SetUp();
        luafunctions::registerParticles();
        luafunctions::registerParticleEffectType();
    }

    ParticleFiles m_files;
};

TEST_F(ParticlesApiTest, EffectTypesAreListedByNameUntilTerminate)
{
    // The Particle node shares the file but must not show up among the effect types.
    m_files.write("effects", klps({"Effect", "  name: fire", "  description: warm", "Effect", "  name: smoke",
                                   "  description: grey", "Particle", "  name: spark"}));

    EXPECT_TRUE(runBool("return g_particles.importParticle('/effects')"));
    // pairs() visits keys in no fixed order, so the entries are sorted before they are compared.
    EXPECT_EQ(runString(R"(
        local names = {}
        for name, effect in pairs(g_particles.getEffectsTypes()) do
            table.insert(names, name .. '=' .. effect:getName() .. ':' .. effect:getDescription())
        end
        table.sort(names)
        return table.concat(names, ' '))"),
              "fire=fire:warm smoke=smoke:grey");
    EXPECT_TRUE(runBool(R"(
        local first = g_particles.getEffectsTypes()
        first.fire = nil
        return g_particles.getEffectsTypes().fire ~= nil)"))
        << "each call returns a fresh table";

    run("g_particles.terminate()", 0);
    // next() gives nil for an empty table, so this checks that no effect type is left.
    EXPECT_TRUE(runBool("return next(g_particles.getEffectsTypes()) == nil"));
}

TEST_F(ParticlesApiTest, AFailedImportGivesFalseAndLogs)
{
    LogCapture log;
    EXPECT_FALSE(runBool("return g_particles.importParticle('/absent')"));
    EXPECT_TRUE(log.contains("Could not load particles file /absent.klps: ")) << log.all();
}

TEST_F(ParticlesApiTest, CreateMakesAnEmptyEffectType)
{
    // The argument to create is dropped: name and description both stay empty.
    EXPECT_EQ(runString(R"(
        local effect = ParticleEffectType.create('ignored')
        return effect:getClassName() .. '[' .. effect:getName() .. '|' .. effect:getDescription() .. ']')"),
              "ParticleEffectType[|]");
}

} // namespace
