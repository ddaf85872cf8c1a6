// Preloaded into a program under measurement: counts its eglSwapBuffers calls in the 8-byte
// file named by LUMORA_SWAPCOUNT_FILE, mapped shared, so that the measuring script reads the
// count at any moment without stopping the program.
#define _GNU_SOURCE
#include <EGL/egl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static volatile uint64_t* counter(void)
{
    static volatile uint64_t* mapped;
    static int tried;
    if (tried) return mapped;
    tried = 1;
    const char* path = getenv("LUMORA_SWAPCOUNT_FILE");
    if (!path) return NULL;
    const int fd = open(path, O_RDWR | O_CREAT, 0644);
    if (fd < 0) return NULL;
    if (ftruncate(fd, sizeof(uint64_t)) == 0) {
        void* memory = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED) mapped = memory;
    }
    close(fd);
    return mapped;
}

EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface)
{
    static EGLBoolean (*real)(EGLDisplay, EGLSurface);
    if (!real) real = (EGLBoolean(*)(EGLDisplay, EGLSurface))dlsym(RTLD_NEXT, "eglSwapBuffers");
    const EGLBoolean swapped = real(display, surface);
    volatile uint64_t* count = counter();
    if (count) __atomic_add_fetch(count, 1, __ATOMIC_RELAXED);
    return swapped;
}
