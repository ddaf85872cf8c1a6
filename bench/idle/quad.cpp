// The least program that shows an unchanging picture the way the client does: an X11 window
// of the client's size, an EGL context on it, and each frame one clear, one full-window
// textured quad and one swap, paced to 60 frames a second as the client's frame counter paces.
//
// With --painter-program the quad is drawn with the painter's textured program (its vertex and
// fragment sources as the painter joins them, white colour, full opacity) instead of a bare
// texture fetch: the per-pixel work of the one pass the client's idle frame makes.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <GLES2/gl2.h>

#include "../eglwindow.h"
#include "framework/graphics/shaders.h"

namespace {

constexpr int Width = 1024;
constexpr int Height = 720;
constexpr int64_t FrameMicros = 1000000 / 60;

volatile std::sig_atomic_t g_stop = 0;

int64_t micros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

GLuint compile(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint link(GLuint program)
{
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        std::fprintf(stderr, "the quad's program did not link\n");
        std::exit(1);
    }
    return program;
}

GLuint quadProgram()
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, "attribute vec2 a_position;\n"
                                                      "varying vec2 v_texCoord;\n"
                                                      "void main() {\n"
                                                      "  v_texCoord = a_position * 0.5 + 0.5;\n"
                                                      "  gl_Position = vec4(a_position, 0.0, 1.0);\n"
                                                      "}\n"));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, "precision mediump float;\n"
                                                        "varying vec2 v_texCoord;\n"
                                                        "uniform sampler2D u_texture;\n"
                                                        "void main() { gl_FragColor = texture2D(u_texture, v_texCoord); }\n"));
    glBindAttribLocation(program, 0, "a_position");
    return link(program);
}

// The painter's textured program with identity matrices: a_Vertex and a_TexCoord take the quad's
// corners in clip space and in texture space.
GLuint painterProgram()
{
    const auto source = [](std::string_view main, std::string_view piece) {
        return std::string(Shaders::precisionPrologue).append(main).append(piece);
    };
    const std::string vertex = source(Shaders::vertexMainWithTexCoords, Shaders::vertexPositionPiece);
    const std::string fragment = source(Shaders::fragmentMain, Shaders::fragmentTexturedPiece);
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex.c_str()));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment.c_str()));
    glBindAttribLocation(program, 0, "a_Vertex");
    glBindAttribLocation(program, 1, "a_TexCoord");
    link(program);
    glUseProgram(program);
    const GLfloat identity[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const char* matrix : {"u_TransformMatrix", "u_ProjectionMatrix", "u_TextureMatrix"})
        glUniformMatrix3fv(glGetUniformLocation(program, matrix), 1, GL_FALSE, identity);
    glUniform4f(glGetUniformLocation(program, "u_Color"), 1.0f, 1.0f, 1.0f, 1.0f);
    glUniform1f(glGetUniformLocation(program, "u_Opacity"), 1.0f);
    glUniform1i(glGetUniformLocation(program, "u_Tex0"), 0);
    return program;
}

// A picture with some variety, so that the sampling is not of one colour.
std::vector<uint8_t> windowPicture()
{
    std::vector<uint8_t> pixels(static_cast<std::size_t>(Width) * Height * 4);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint8_t* p = &pixels[(static_cast<std::size_t>(y) * Width + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>((x / 32 + y / 32) % 2 ? 200 : 40);
            p[3] = 255;
        }
    return pixels;
}

GLuint windowTexture(const std::vector<uint8_t>& pixels)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return texture;
}

} // namespace

int main(int argc, char** argv)
{
    const bool painter = argc > 1 && std::string_view(argv[1]) == "--painter-program";
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::signal(SIGINT, [](int) { g_stop = 1; });

    benchegl::EglWindow w;
    if (!w.open(Width, Height, StructureNotifyMask | ExposureMask | KeyPressMask | PointerMotionMask)) return 1;
    // The client leaves the swap interval at the driver's default; so does this program.

    const GLuint program = painter ? painterProgram() : quadProgram();
    glUseProgram(program);
    if (!painter) glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
    const std::vector<uint8_t> picture = windowPicture();
    const GLuint texture = windowTexture(picture);
    const GLfloat corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat texCoords[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
    if (painter) {
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    }
    glViewport(0, 0, Width, Height);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0, 0, 0, 1);

    bool checked = false;
    int64_t lastFrame = micros();
    while (!g_stop) {
        while (XPending(w.display)) {
            XEvent event;
            XNextEvent(w.display, &event);
        }
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Once: the window must show the picture texel for pixel, or the two programs do not
        // draw the same frame.
        if (!checked) {
            checked = true;
            std::vector<uint8_t> shown(picture.size());
            glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
            if (shown != picture) {
                std::fprintf(stderr, "the quad's first frame is not its picture\n");
                return 1;
            }
        }
        eglSwapBuffers(w.egl, w.surface);

        // The client's pacing: wake 1 ms before the frame is due.
        const int64_t sleepUs = lastFrame + FrameMicros - micros() - 1000;
        if (sleepUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(sleepUs, 1000000)));
        lastFrame = micros();
    }

    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    return 0;
}
