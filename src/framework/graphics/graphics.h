#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/stdext/size.h"

// What the GL context offers, and the graphics layer's start and stop. Main
// thread only, with the context current; the viewport size and the
// initialised flag are also read from other threads.
class Graphics
{
public:
    void init();
    void terminate();

    // Objects that own GL names post their deletion only while this holds.
    bool isInitialized() const { return m_initialized.load(std::memory_order_acquire); }

    std::string getVendor() const { return m_vendor; }
    std::string getRenderer() const { return m_renderer; }
    std::string getVersion() const { return m_version; }
    const std::string& getExtensions() const { return m_extensions; }
    int getMaxTextureSize() const { return m_maxTextureSize; }
    int getAlphaBits() const { return m_alphaBits; }

    void setViewportSize(const Size& size);
    Size getViewportSize() const;

    // The bound frame buffer from its lower-left corner as RGBA bytes, rows
    // bottom-up as GL hands them out; rgba holds width * height * 4 bytes.
    void readPixels(const Size& size, uint8_t* rgba) const;

private:
    std::atomic<bool> m_initialized{false};
    std::string m_vendor;
    std::string m_renderer;
    std::string m_version;
    std::string m_extensions;
    int m_maxTextureSize{-1};
    int m_alphaBits{0};
    mutable std::mutex m_viewportMutex;
    Size m_viewportSize{-1, -1};
};

extern Graphics g_graphics;

// GL belongs to the main thread: every function that calls it checks this in
// debug builds, so a stray call from the logic thread or a worker aborts at
// once instead of corrupting the context.
void assertGLThread();
