/*
 * Checks the global shader manager against a live GL context, from registering programs by name to
 * deleting them. The tests put programs into g_shaders, fetch them back by name or id, and judge
 * them by their state, by a drawn pixel or by the captured log. The GL context, the painter and
 * the manager are shared by the whole suite, so a test that changes them has to put them back. The
 * last test splits the work between threads: calls made on a worker take effect only when the main
 * dispatcher is polled.
 */
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/shadermanager.h"
#include "framework/painter/painterfixture.h"

namespace {

// Uses no varying and no uniform, so linking can't fail on a mismatch with the vertex shader.
constexpr const char* redShader = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }";

class ShaderManagerTest : public PainterTest
{
protected:
    // The manager outlives the test. Without this, names and ids would carry over and the tests
    // that expect a first id of 1 would fail.
    void TearDown() override { g_shaders.clear(); }
};

} // namespace

TEST_F(ShaderManagerTest, ProgramsGetIdsFromOneAndDuplicatesAreDropped)
{
    // The second "a" differs from the first in its code and in its frame buffer flag, so the flag
    // read back below tells which of the two was kept.
    g_shaders.createFragmentShaderFromCode("a", redShader, false);
    g_shaders.createShader("b", true);
    g_shaders.createFragmentShaderFromCode("a", "void main() { gl_FragColor = vec4(0.0); }", true);

    const auto a = g_shaders.getShader("a");
    const auto b = g_shaders.getShader("b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getId(), 1);
    EXPECT_FALSE(a->isNeedsFrameBuffer()) << "the second 'a' replaced the first";
    EXPECT_TRUE(a->isLinked());
    EXPECT_EQ(b->getId(), 2);
    EXPECT_TRUE(b->isNeedsFrameBuffer());
    // createShader registers a bare entry: "b" takes an id and keeps its flag while holding no
    // shader.
    EXPECT_TRUE(b->getShaders().empty());

    EXPECT_EQ(g_shaders.getShaderById(1), a);
    EXPECT_EQ(g_shaders.getShaderById(2), b);
    // 0 and 3 lie just outside the two ids in use, one on each side.
    EXPECT_EQ(g_shaders.getShaderById(0), nullptr);
    EXPECT_EQ(g_shaders.getShaderById(3), nullptr);
    EXPECT_EQ(g_shaders.getShader("c"), nullptr);

    g_shaders.clear();
    EXPECT_EQ(g_shaders.getShader("a"), nullptr);
    EXPECT_EQ(g_shaders.getShaderById(1), nullptr);
    // Clearing restarts the numbering as well: "c" gets 1 here, not 3.
    g_shaders.createShader("c", false);
    ASSERT_TRUE(g_shaders.getShader("c"));
    EXPECT_EQ(g_shaders.getShader("c")->getId(), 1);
}

TEST_F(ShaderManagerTest, BadShadersLogTheirErrorAndRegisterNothing)
{
    struct Case
    {
        const char* name;
        const char* code;
        std::vector<std::string> messages;
    };
    // The cases stop at different stages. The first fails to compile, so both the compile error
    // and the load error are expected; the second gets as far as linking.
    const Case cases[] = {
        {"syntax",
         "void main() { this is not glsl }",
         {"Failed to compile shader: ", "Unable to load fragment shader 'syntax'"}},
        // Compiles, but its varying does not match the vertex shader's.
        {"mismatch",
         "varying highp vec4 v_TexCoord; void main() { gl_FragColor = v_TexCoord; }",
         {"Unable to link shader 'mismatch'"}},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so a message logged by the case before can't satisfy this
        // one.
        const LogCapture log;
        g_shaders.createFragmentShaderFromCode(c.name, c.code, false);
        EXPECT_EQ(g_shaders.getShader(c.name), nullptr) << c.name;
        for (const auto& message : c.messages)
            EXPECT_TRUE(log.contains(message)) << c.name << ": no '" << message << "' in\n" << log.all();
    }
    EXPECT_EQ(g_shaders.getShaderById(1), nullptr);

    // Failed programs took no id.
    g_shaders.createFragmentShaderFromCode("good", redShader, false);
    ASSERT_TRUE(g_shaders.getShader("good"));
    EXPECT_EQ(g_shaders.getShader("good")->getId(), 1);
}

TEST_F(ShaderManagerTest, CompileErrorCarriesTheDriverLog)
{
    const LogCapture log;
    g_shaders.createFragmentShaderFromCode("x", "void main() { undeclared_name = 1.0; }", false);
    // The wording of a compile error depends on the driver, so the test asks only that some text
    // follows the prefix. If several messages match, the last one decides.
    bool withLog = false;
    for (const auto& message : log.messages()) {
        const std::string prefix = "Failed to compile shader: ";
        if (const auto at = message.find(prefix); at != std::string::npos)
            withLog = message.size() > at + prefix.size();
    }
    EXPECT_TRUE(withLog) << log.all();
}

TEST_F(ShaderManagerTest, FragmentShaderFromFileGetsTheFragExtension)
{
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("lumora_painter_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "shaders");
    // The unnamed stream is closed at the end of the statement, so the shader is on disk before
    // the manager reads it.
    std::ofstream(dir / "shaders/red.frag") << redShader;
    g_resources.init("test_painter");
    ASSERT_TRUE(g_resources.addSearchPath(dir.string()));

    // The path is resolved through the search path added above and has no extension, while the
    // file on disk is red.frag.
    g_shaders.createFragmentShader("red", "/shaders/red", true);
    const auto red = g_shaders.getShader("red");
    ASSERT_TRUE(red);
    EXPECT_TRUE(red->isLinked());
    EXPECT_TRUE(red->isNeedsFrameBuffer());

    const LogCapture log;
    // This path already ends in .frag, and the messages expected below show it unchanged, with no
    // second extension.
    g_shaders.createFragmentShader("missing", "/shaders/missing.frag", false);
    EXPECT_EQ(g_shaders.getShader("missing"), nullptr);
    EXPECT_TRUE(log.contains("Unable to load shader source form file '/shaders/missing.frag'")) << log.all();
    EXPECT_TRUE(log.contains("Unable to load fragment shader 'missing' from source file '/shaders/missing.frag'"))
        << log.all();

    g_resources.terminate();
    std::filesystem::remove_all(dir);
}

TEST_F(ShaderManagerTest, UserProgramDrawsAndSamplesExtraTextures)
{
    // A program that shows texture unit 1 instead of unit 0.
    g_shaders.createFragmentShaderFromCode("extra",
                                           "varying mediump vec2 v_TexCoord; uniform sampler2D u_Tex1;"
                                           "void main() { gl_FragColor = texture2D(u_Tex1, v_TexCoord); }",
                                           false);
    const auto program = g_shaders.getShader("extra");
    ASSERT_TRUE(program);

    // Pixels are packed red-low, so 0xff0000ff is opaque red and 0xff00ff00 opaque green. Sampling
    // the wrong unit would show up as red.
    const TexturePtr unit0 = makeTexture(1, 1, {0xff0000ff});
    const TexturePtr unit1 = makeTexture(1, 1, {0xff00ff00});
    // The first extra texture goes to unit 1, since the painter's own texture holds unit 0.
    ASSERT_TRUE(program->addExtraTexture(unit1));
    g_painter->setTexture(unit0);
    g_painter->setShaderProgram(program.get());
    CoordsBuffer coords;
    coords.addRect(Rect(Point(0, 0), Point(3, 3)), Rect(Point(0, 0), Point(0, 0)));
    g_painter->drawCoords(coords);
    EXPECT_EQ(pixelAt(1, 1), 0xff00ff00u) << rgba(pixelAt(1, 1));
    EXPECT_EQ(g_painter->getDrawProgram(), program.get());

    // Binding the extra texture selects another unit. Unit 0 has to be active again afterwards, or
    // later texture binds would land on the wrong one.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);

    const LogCapture log;
    // One extra texture is already there, so two more reach the limit of three and the next is
    // refused without changing the count. Repeats of the same texture count separately.
    EXPECT_TRUE(program->addExtraTexture(unit1));
    EXPECT_TRUE(program->addExtraTexture(unit1));
    EXPECT_FALSE(program->addExtraTexture(unit1));
    EXPECT_EQ(program->getExtraTextures().size(), 3u);
    EXPECT_TRUE(log.contains("Cannot add more multi textures to shader, the max is 3")) << log.all();

    // The painter was given a raw pointer, so it lets go while the program is still alive;
    // TearDown then drops the manager's reference.
    g_painter->setShaderProgram(nullptr);
}

TEST_F(ShaderManagerTest, SetupOperationsLookUpTheirUniforms)
{
    g_shaders.createFragmentShaderFromCode("map",
                                           "uniform vec2 u_WalkOffset; uniform float u_MapZoom;"
                                           "void main() { gl_FragColor = vec4(u_WalkOffset, u_MapZoom, 1.0); }",
                                           false);
    const auto program = g_shaders.getShader("map");
    ASSERT_TRUE(program);
    // The uniform is declared and used in the shader, yet its location reads as -1 until a setup
    // call looks it up.
    EXPECT_EQ(program->getUniformLocation(PainterShaderProgram::WalkOffsetUniform), -1);
    g_shaders.setupMapShader("map");
    // GL hands out locations from 0 in an order of its own choosing, so only the sign is checked.
    EXPECT_GE(program->getUniformLocation(PainterShaderProgram::WalkOffsetUniform), 0);
    EXPECT_GE(program->getUniformLocation(PainterShaderProgram::MapZoomUniform), 0);
    // Declared nowhere in the shader: stays unknown.
    EXPECT_EQ(program->getUniformLocation(PainterShaderProgram::MapCenterCoordUniform), -1);
    // An unknown name does nothing.
    g_shaders.setupItemShader("nothing");
}

TEST_F(ShaderManagerTest, ProgramsDeleteTheirGLNameOnlyWhileGraphicsRuns)
{
    g_shaders.createFragmentShaderFromCode("live", redShader, false);
    // The id is copied out first because the program object dies in clear. The temporary pointer
    // from getShader is gone by then, which leaves the manager as the last owner.
    GLuint id = g_shaders.getShader("live")->getProgramId();
    g_shaders.clear();
    EXPECT_FALSE(glIsProgram(id)) << "dropped while graphics runs: the GL program goes";

    // After terminate nothing is posted, so the name stays.
    g_shaders.createFragmentShaderFromCode("late", redShader, false);
    id = g_shaders.getShader("late")->getProgramId();
    // This ends the graphics layer but not the GL context, which s_context owns, so the name can
    // still be queried and deleted below.
    g_graphics.terminate();
    g_shaders.clear();
    EXPECT_TRUE(glIsProgram(id));
    glDeleteProgram(id);

    // Later tests share this graphics layer, and their SetUp uses g_painter, so it has to be
    // running again.
    startGraphics();
    ASSERT_TRUE(g_painter);
}

TEST_F(ShaderManagerTest, CallsFromAnotherThreadWaitForTheMainThread)
{
    g_mainDispatcher.init(2);
    PainterShaderProgramPtr seenByWorker;
    std::thread worker([&seenByWorker] {
        g_shaders.createFragmentShaderFromCode("queued", redShader, false);
        seenByWorker = g_shaders.getShader("queued");
    });
    // Joining before the poll fixes the order: the worker's own lookup is over before the queued
    // creation can run, so it must have found nothing.
    worker.join();
    EXPECT_EQ(seenByWorker, nullptr);
    EXPECT_EQ(g_shaders.getShader("queued"), nullptr);

    // Runs the queued creation on this thread, where the GL context is current. Only now does the
    // program get its name and id.
    g_mainDispatcher.poll();
    auto program = g_shaders.getShader("queued");
    ASSERT_TRUE(program);
    EXPECT_EQ(program->getId(), 1);

    // The last owner lets go on another thread: the GL name goes on the main thread's next poll.
    const GLuint id = program->getProgramId();
    // Gives up the test's own reference, so that the clear on the other thread releases the last
    // one.
    program.reset();
    std::thread dropper([] { g_shaders.clear(); });
    dropper.join();
    // The program object is gone but its GL name is not: the deletion waits in the dispatcher
    // until the poll below.
    EXPECT_TRUE(glIsProgram(id));
    g_mainDispatcher.poll();
    EXPECT_FALSE(glIsProgram(id));
}
