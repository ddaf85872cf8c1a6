// Preloaded into a program under measurement: the first eglSwapBuffers ends
// the process right after the swap, so that the time from start to exit is
// the time to the first frame.
#define _GNU_SOURCE
#include <EGL/egl.h>
#include <dlfcn.h>
#include <unistd.h>

EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface)
{
    EGLBoolean (*real)(EGLDisplay, EGLSurface) =
        (EGLBoolean(*)(EGLDisplay, EGLSurface))dlsym(RTLD_NEXT, "eglSwapBuffers");
    const EGLBoolean swapped = real(display, surface);
    _exit(swapped ? 0 : 3);
}
