// Preloaded into a program under measurement: the first eglSwapBuffers ends
// the process right after the swap, so that the time from start to exit is
// the time to the first frame.
//
// With LUMORA_SWAPPROBE_COLOUR=RRGGBB it is the first swap of a frame whose
// middle row holds that colour: the frame is read back before it is swapped.
// One row read per frame keeps the probe's own cost small against a frame.
//
// With LUMORA_SWAPPROBE_FRAMES=N and LUMORA_SWAPPROBE_TIMES=path the process
// lives on for N more swaps after that one and then ends; the file gets the
// surface's width and height, then the microseconds from each swap to the
// next, one a line. Nothing is read back after the first frame.
#define _GNU_SOURCE
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

enum { MaxRow = 8192, Tolerance = 2, MaxFrames = 10000 };

static int near(int a, int b)
{
    return a - b <= Tolerance && b - a <= Tolerance;
}

static int rowHolds(EGLDisplay display, EGLSurface surface, unsigned long colour)
{
    static unsigned char row[MaxRow * 4];
    EGLint width = 0, height = 0;
    eglQuerySurface(display, surface, EGL_WIDTH, &width);
    eglQuerySurface(display, surface, EGL_HEIGHT, &height);
    if (width <= 0 || height <= 0) return 0;
    if (width > MaxRow) width = MaxRow;
    // The window's own framebuffer, whatever framebuffer object the program left bound.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    if (bound != 0) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(0, height / 2, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, row);
    if (bound != 0) glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)bound);
    const int red = (int)(colour >> 16 & 0xFF), green = (int)(colour >> 8 & 0xFF), blue = (int)(colour & 0xFF);
    for (EGLint x = 0; x < width; ++x) {
        const unsigned char* p = row + x * 4;
        if (near(p[0], red) && near(p[1], green) && near(p[2], blue)) return 1;
    }
    return 0;
}

static long long nowMicros(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

// The swaps after the first frame: written out and the process ended after the last.
static void countFrame(EGLDisplay display, EGLSurface surface, int frames)
{
    static long long times[MaxFrames + 1];
    static int taken = 0;
    times[taken++] = nowMicros();
    if (taken <= frames) return;
    const char* path = getenv("LUMORA_SWAPPROBE_TIMES");
    FILE* file = path ? fopen(path, "w") : NULL;
    if (!file) _exit(4);
    EGLint width = 0, height = 0;
    eglQuerySurface(display, surface, EGL_WIDTH, &width);
    eglQuerySurface(display, surface, EGL_HEIGHT, &height);
    fprintf(file, "%d %d\n", width, height);
    for (int i = 1; i < taken; ++i) fprintf(file, "%lld\n", times[i] - times[i - 1]);
    _exit(fclose(file) == 0 ? 0 : 4);
}

EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface)
{
    static int shown = 0;
    EGLBoolean (*real)(EGLDisplay, EGLSurface) =
        (EGLBoolean(*)(EGLDisplay, EGLSurface))dlsym(RTLD_NEXT, "eglSwapBuffers");
    const char* wanted = getenv("LUMORA_SWAPPROBE_COLOUR");
    const char* more = getenv("LUMORA_SWAPPROBE_FRAMES");
    int frames = more ? atoi(more) : 0;
    if (frames > MaxFrames) frames = MaxFrames;
    if (!shown && wanted && !rowHolds(display, surface, strtoul(wanted, NULL, 16))) return real(display, surface);
    shown = 1;
    const EGLBoolean swapped = real(display, surface);
    if (!swapped) _exit(3);
    if (frames <= 0) _exit(0);
    countFrame(display, surface, frames);
    return swapped;
}
