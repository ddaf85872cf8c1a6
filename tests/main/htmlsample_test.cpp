// The bundled sample page, loaded as a module of the player's would load it: read back from
// the real window of the real binary, on an X server of this test's own. The sample does not
// load itself; the start screen is shown without it (see the end-to-end test).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "framework/platform/tempdir.h"
#include "support/privatexserver.h"
#include "support/x11query.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t BoxColour = 0x204060;
constexpr uint32_t BorderColour = 0xa0c0e0;

// One frame of a window as 0xRRGGBB values, top row first.
struct Frame
{
    int width{0};
    int height{0};
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The mapped top-level window of the server: the client's, as nothing else runs there.
Window clientWindow(Display* display)
{
    const x11query::IgnoreErrors ignore(display);
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width > 100)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

Frame grab(Display* display, Window window)
{
    const x11query::IgnoreErrors ignore(display);
    Frame frame;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return frame;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return frame;
    frame.width = attributes.width;
    frame.height = attributes.height;
    frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            frame.pixels[static_cast<std::size_t>(y) * frame.width + x] =
                static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffff;
    XDestroyImage(image);
    return frame;
}

bool isInk(uint32_t rgb)
{
    const auto channel = [rgb](int shift) { return (rgb >> shift) & 0xff; };
    return rgb != BorderColour && channel(16) > 0xb0 && channel(8) > 0xb0 && channel(0) > 0xb0;
}

class HtmlSampleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_server.display().empty()) << "Xvfb did not start";
        m_display = XOpenDisplay(m_server.display().c_str());
        ASSERT_NE(m_display, nullptr);
        fs::create_directories(m_dir / "home");
        fs::copy(LUMORA_WORK_DIR, m_dir / "work", fs::copy_options::recursive);
        testing_fs::writeText(m_dir / "work" / "modules" / "sample_loader.klmod",
                              "Module\n  name: sample_loader\n  autoload: true\n"
                              "  @onLoad: g_modules.ensureModuleLoaded('html_sample')\n");
        // Sound goes to a wave file, so the run needs no audio device.
        testing_fs::writeText(m_dir / "alsoft.conf",
                              "[general]\ndrivers = wave\n[wave]\nfile = " + (m_dir / "sound.wav").string() + "\n");
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_display) XCloseDisplay(m_display);
    }

    void start()
    {
        m_pid = fork();
        if (m_pid == 0) {
            const int out = open((m_dir / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || chdir((m_dir / "work").c_str()) != 0) _exit(127);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            setenv("HOME", (m_dir / "home").c_str(), 1);
            setenv("XDG_DATA_HOME", (m_dir / "home").c_str(), 1);
            setenv("ALSOFT_CONF", (m_dir / "alsoft.conf").c_str(), 1);
            execl(LUMORA_BINARY, LUMORA_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // The first frame whose centre shows the sample box, within the time limit.
    Frame waitForTheBox()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (const Window window = clientWindow(m_display)) {
                Frame frame = grab(m_display, window);
                if (!frame.pixels.empty() && frame.at(frame.width / 2, frame.height / 2) == BoxColour) return frame;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    std::string output() const { return testing_fs::readText(m_dir / "output.txt"); }

    xserver::PrivateXServer m_server;
    Display* m_display{nullptr};
    testing_fs::TempDir m_dir;
    pid_t m_pid{-1};
};

TEST_F(HtmlSampleTest, ThePageShowsItsTextInTheMiddleOfTheWindow)
{
    start();
    const Frame frame = waitForTheBox();
    ASSERT_FALSE(frame.pixels.empty()) << "no frame showed the sample box in the middle\n" << output();

    // Along the middle row the box ends at its border, 240 pixels wide around the centre.
    const int cx = frame.width / 2;
    const int cy = frame.height / 2;
    int left = cx;
    while (left > 0 && frame.at(left - 1, cy) == BoxColour) --left;
    int right = cx;
    while (right + 1 < frame.width && frame.at(right + 1, cy) == BoxColour) ++right;
    EXPECT_EQ(frame.at(left - 1, cy), BorderColour);
    EXPECT_EQ(frame.at(right + 1, cy), BorderColour);
    EXPECT_NEAR(right - left + 1, 248, 1) << "240 and the paddings, inside the 2-pixel border";
    EXPECT_NEAR((left + right) / 2, cx, 2);
    // Up the right side, clear of the text.
    int top = cy;
    while (top > 0 && frame.at(right - 4, top - 1) != BorderColour) --top;
    EXPECT_NEAR(cy - top, 38, 2) << "80 high, centred";

    // "Hello from HTML" in white along the top of the box.
    int ink = 0;
    for (int y = top; y < top + 24; ++y)
        for (int x = left; x <= right; ++x)
            if (isInk(frame.at(x, y))) ++ink;
    EXPECT_GT(ink, 60) << "the text's glyphs";

    kill(m_pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(m_pid, &status, 0), m_pid);
    m_pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
}

} // namespace
