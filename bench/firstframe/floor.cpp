// The least program that reaches a first frame the way the client does: an
// X11 window, an EGL context made current on it, one clear and one swap.
// Given a width and a height it opens a window of that size and goes on
// clearing and swapping, a frame of the least program, until the swap probe
// ends it (or a bound on the frames is reached).
#include <cstdio>
#include <cstdlib>

#include <GLES2/gl2.h>

#include "../eglwindow.h"

int main(int argc, char** argv)
{
    const bool frames = argc > 2;
    const unsigned width = frames ? static_cast<unsigned>(std::atoi(argv[1])) : 800;
    const unsigned height = frames ? static_cast<unsigned>(std::atoi(argv[2])) : 600;
    if (width == 0 || height == 0) return 2;
    benchegl::EglWindow w;
    if (!w.open(width, height)) return 1;

    glClearColor(0, 0, 0, 1);
    for (int frame = 0; frame < (frames ? 100000 : 1); ++frame) {
        glClear(GL_COLOR_BUFFER_BIT);
        eglSwapBuffers(w.egl, w.surface);
    }

    return 0;
}
