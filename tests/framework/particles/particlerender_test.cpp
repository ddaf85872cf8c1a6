/*
 * Checks what particles hand to the draw pool: colour, texture, blend mode and geometry. Each test
 * imports a particle definition, steps the resulting effect once so that its particle exists,
 * records the effect's render call and inspects the published draw objects. The definitions keep
 * that particle still at a known place, so the expected rectangles can be worked out by hand.
 */
#include <algorithm>
#include <vector>

#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/texture.h"
#include "framework/texmgr/uipoolfixture.h"
#include "particlefixture.h"

namespace {

using namespace particletest;

// The area the vertices of an array cover.
RectF bounds(const VertexArray& array)
{
    // The limits start inside out, so the first vertex sets all four. An array without vertices
    // would come back with a negative size.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (int i = 0; i < array.vertexCount(); ++i) {
        // Vertices are stored flat as x, y pairs: vertex i has its x at 2 * i and its y at 2 * i +
        // 1.
        left = std::min(left, array.vertices()[2 * i]);
        right = std::max(right, array.vertices()[2 * i]);
        top = std::min(top, array.vertices()[2 * i + 1]);
        bottom = std::max(bottom, array.vertices()[2 * i + 1]);
    }
    return RectF(left, top, right - left, bottom - top);
}

// Particles recorded into the UI pool, read back from what the pool publishes.
class ParticleRenderTest : public UIPoolGLTest
{
protected:
    // Drawn as well, so that the pool's textures are made.
    static std::vector<const DrawObject*> record(const std::function<void()>& commands)
    {
        std::vector<const DrawObject*> objects = UIPoolGLTest::record(commands);
        g_drawPool.draw();
        return objects;
    }

    // The given keys land inside the Particle block, so they need its two-space indent and a
    // closing newline, because the Effect block follows directly.
    ParticleEffectPtr effect(const std::string& particleKeys)
    {
        // With no velocity, acceleration or radius the particle stays exactly at the emitter's
        // position, and its duration outlasts the few steps the tests run.
        const std::string text = "Particle\n  name: p\n  size: 6 4\n  duration: 10\n  velocity: 0\n"
                                 "  acceleration: 0\n  position-radius: 0\n" +
                                 particleKeys +
                                 "Effect\n  name: e\n  System\n    Emitter\n      particle-type: p\n"
                                 "      burst-count: 1\n      position: 20 30\n";
        EXPECT_TRUE(m_files.import("render", text));
        const ParticleEffectPtr made = g_particles.createEffect("e");
        // The burst happens during an update, so without this step there would be no particle to
        // render.
        runSteps(firstSystem(made), 1);
        return made;
    }

    // Its destructor terminates g_particles, so definitions don't leak into the next test. It runs
    // after the test body, when the local effects are already gone.
    ParticleFiles m_files;
};

TEST_F(ParticleRenderTest, UntexturedParticlesAreFilledRectanglesOfTheirColour)
{
    // The last two digits are the alpha: 0x80 is 128.
    const ParticleEffectPtr e = effect("  colors: #ff000080\n");
    const auto objects = record([&] { e->render(); });
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->state.color, Color(255, 0, 0, 128));
    EXPECT_FALSE(objects[0]->state.texture);
    EXPECT_EQ(objects[0]->state.textureId, 0u);
    EXPECT_FALSE(objects[0]->coords->hasTextureCoords());
    // One rectangle is two triangles of three vertices each.
    EXPECT_EQ(objects[0]->coords->getVertexCount(), 6);
    // The 6x4 rectangle centred on (20, 30): left 20 - 3, top 30 - 2, drawn as the pixel area.
    EXPECT_EQ(bounds(objects[0]->coords->getVertexArray()), RectF(17, 28, 6, 4));
}

TEST_F(ParticleRenderTest, TexturedParticlesUseTheWholeTextureAndTheirModeOnce)
{
    // The 8x4 picture differs in width from the 6x4 particle, so texture coordinates can't be
    // mistaken for the drawn size.
    m_files.writePicture("spark.png", fixture::solidPng(8, 4, {0, 0, 255, 255}));
    const ParticleEffectPtr e = effect("  texture: /spark.png\n  composition-mode: addition\n");
    const TexturePtr& texture = firstSystem(e).getParticles().front().getType()->texture;
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_TRUE(texture->hasMipmaps());
    EXPECT_NE(texture->getId(), 0u) << "created on the GL thread";

    const auto objects = record([&] {
        e->render();
        // A plain rectangle recorded after the particles shows whether their blend mode or texture
        // stays set for later commands.
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color::green);
    });
    ASSERT_GE(objects.size(), 2u);
    int texturedVertices = 0;
    // Stops before the last object, which is the green rectangle; the objects before it belong to
    // the particle.
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
        SCOPED_TRACE(i);
        const DrawState& state = objects[i]->state;
        EXPECT_EQ(state.compositionMode, CompositionMode::Add);
        // A draw object may name its texture by pointer or by GL id, and either is accepted.
        EXPECT_TRUE(state.texture == texture || state.textureId == texture->getId());
        // The coordinates are in texels, not from 0 to 1, so the whole picture spans 8 by 4.
        EXPECT_EQ(bounds(objects[i]->coords->getTextureCoordArray()), RectF(0, 0, 8, 4)) << "the whole texture";
        texturedVertices += objects[i]->coords->getVertexCount();
    }
    EXPECT_EQ(texturedVertices, 6);
    EXPECT_EQ(objects.back()->state.compositionMode, CompositionMode::Normal)
        << "the mode applied to the particles' rectangles only";
    EXPECT_FALSE(objects.back()->state.texture);
}

TEST_F(ParticleRenderTest, AnimatedTexturesStepWithTheParticlesAndDrawTheirCurrentFrame)
{
    m_files.writePicture("anim.png", texmgr::apng(3, 0, 0));
    const ParticleEffectPtr e = effect("  texture: /anim.png\n");
    const AnimatedTexturePtr& animated = firstSystem(e).getParticles().front().getType()->animatedTexture;
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->getCurrentFrameIndex(), 0u) << "the first update presents the first frame";
    // One step means one call of update, so the index moves by exactly one, from 0 to 1.
    runSteps(firstSystem(e), 1);
    EXPECT_EQ(animated->getCurrentFrameIndex(), 1u) << "each later update steps a frame of no delay";

    const auto objects = record([&] { e->render(); });
    ASSERT_EQ(objects.size(), 1u);
    // Rendering at index 1 tells the current frame apart from the first one, which would be drawn
    // if the index were ignored.
    const TexturePtr& frame = animated->getFrames()[1];
    EXPECT_TRUE(objects[0]->state.texture == frame || objects[0]->state.textureId == frame->getId());
    EXPECT_EQ(bounds(objects[0]->coords->getTextureCoordArray()), RectF(0, 0, 2, 2)) << "the whole frame";
}

} // namespace
