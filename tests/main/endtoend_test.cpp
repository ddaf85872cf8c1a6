// The real lumora binary on the bundled work directory, driven as a player would: XTEST fills
// the entry panel and logs in to the fake game server, which sends a small map; the map's
// screenshot shows the appearance data the test wrote. Then the player walks, turns, reads the
// server's texts in the console, talks and logs out. A second start replays that session's
// recording from the list with no server, and the window's close ends each run in order; a
// third, without the server's key, is refused the replay.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/endtoendwork.h"
#include "support/fakegameserver.h"

// After the protobuf headers of the asset writers: X11's macros (Status) break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/privatexserver.h"
#include "support/x11query.h"

namespace fs = std::filesystem;

namespace {

using namespace endtoend;

const std::string Binary = LUMORA_BINARY;
const fs::path BundledWorkDir = LUMORA_WORK_DIR;

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Image
{
    int width{0};
    int height{0};
    std::vector<uint32_t> pixels; // 0xRRGGBB, top row first
    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A whole PNG read with libpng; empty while the file is missing or not written to its end.
Image readPng(const fs::path& path)
{
    Image image;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return image;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    std::vector<uint8_t> data;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return {};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    const std::size_t stride = png_get_rowbytes(png, info);
    data.resize(stride * height);
    for (int y = 0; y < height; ++y) rows.push_back(data.data() + stride * y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    image.width = width;
    image.height = height;
    image.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = rows[y] + x * 3;
            image.pixels.push_back(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
        }
    return image;
}

int channelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (const int shift : {16, 8, 0})
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

struct Rect
{
    int x{0}, y{0}, width{0}, height{0};
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

// Reports what the test needs to drive the bundled modules: where their widgets are once the
// window has its size, the map's tiles once a map has been drawn, and the shutdown steps.
const char* const ProbeModule = R"(Module
  name: e2e_probe
  autoload: true
  autoload-priority: 5000
  scripts: [/modules/e2e_probe/probe.lua]
  @onUnload: say('shutdown: modules unloaded')
)";

const char* const ProbeScript = R"(
-- Each line flushed at once: the test reads the output while the program runs.
function say(line)
    io.write(line, '\n')
    io.flush()
end
g_resources.setWriteDir(g_resources.getWorkDir())
local root = g_ui.getRootWidget()
local function report(name, r)
    say(string.format('rect %s %d %d %d %d', name, r.x, r.y, r.width, r.height))
end
local function whenReady()
    if not g_window.isVisible() or g_window.getWidth() ~= 1024 then
        g_dispatcher.scheduleEvent(whenReady, 100)
        return
    end
    g_dispatcher.scheduleEvent(function()
        for _, id in ipairs({ 'port', 'account', 'password', 'character', 'loginButton' }) do
            report(id, root:recursiveGetChildById(id):getRect())
        end
        local records = root:recursiveGetChildById('recordList'):getChildren()
        if #records > 0 then report('firstRecording', records[1]:getRect()) end
        say('ready ' .. #records)
    end, 300)
end
whenReady()

connect(g_game, 'onMapDescription', function()
    g_dispatcher.scheduleEvent(function()
        local map = root:recursiveGetChildById('gameMapPanel')
        report('map', map:getRect())
        report('centre', map:getTileRect({ x = 100, y = 100, z = 7 }))
        report('row', map:getTileRect({ x = 102, y = 98, z = 7 }))
        report('plain', map:getTileRect({ x = 97, y = 102, z = 7 }))
        report('logoutButton', root:recursiveGetChildById('logoutButton'):getRect())
        g_app.doScreenshot('map.png')
        say('screenshot map.png')
    end, 1500)
    -- Well after the screenshot the player turns, and the server answers with a ping: a replay
    -- ends with its last recorded message, so the replayed map stays until past its screenshot.
    -- The screenshot is taken at a later frame than it is asked for, seconds later on a loaded
    -- machine, hence the wide margin; the client's ping, which the server leaves unanswered, is
    -- not sent again within it.
    g_game.setPingDelay(65535)
    g_dispatcher.scheduleEvent(function() g_game.turn(0) end, 10000)
end)
connect(g_game, 'onPing', function() say('pinged') end)

-- The texts the test reads off the widgets, each reported when it changes: the console's
-- lines (joined by " | "), the player's status line and the entry panel's status.
local function entryPanel() return root:recursiveGetChildById('entryPanel') end
local watched = {
    { 'console', function() return (root:recursiveGetChildById('consoleLines'):getText():gsub('\n', ' | ')) end },
    { 'player', function() return root:recursiveGetChildById('playerStatus'):getText() end },
    { 'panel', function()
        return entryPanel():getChildById('status'):getText() .. (g_game.isLogging() and ' (logging)' or '')
    end },
}
local reported = {}
local function watch()
    for _, entry in ipairs(watched) do
        local name, value = entry[1], entry[2]()
        if value ~= reported[name] then
            reported[name] = value
            say(name .. ' ' .. value)
        end
    end
    g_dispatcher.scheduleEvent(watch, 50)
end
watch()
-- Called after the modules' own handlers.
connect(g_game, 'onGameEnd', function()
    say('game ended, entry panel ' .. (entryPanel():isVisible() and 'shown' or 'hidden'))
end)

connect(g_app, 'onTerminate', function() say('shutdown: onTerminate') end)
local sample = g_html.getRootWidget(sampleDocument)
sample.onDestroy = function()
    say('shutdown: interface destroyed, html document ' ..
        (g_html.getRootWidget(sampleDocument) and 'still open' or 'gone'))
end
)";

class EndToEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_server.display().empty()) << "Xvfb did not start";
        m_display = XOpenDisplay(m_server.display().c_str());
        ASSERT_NE(m_display, nullptr);
        m_work.write(BundledWorkDir, m_key);
        m_work.writeModule("e2e_probe", ProbeModule, ProbeScript);
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_display) XCloseDisplay(m_display);
        fs::remove_all(m_work.dir());
    }

    fs::path work() const { return m_work.work(); }

    void start()
    {
        m_output = m_work.dir() / ("output-" + std::to_string(++m_runs) + ".txt");
        m_pid = m_work.start(Binary, m_server.display(), m_output);
        ASSERT_GT(m_pid, 0);
    }

    std::string output() const { return readFile(m_output); }

    // Waits until the output holds the text; false when the time is up, the program ended or the
    // server, when one is given, failed its scenario.
    bool waitFor(const std::string& text, int seconds = 90, const FakeGameServer* server = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (output().find(text) != std::string::npos) return true;
            if (waitpid(m_pid, nullptr, WNOHANG) != 0 || (server && !server->errors().empty())) {
                m_pid = -1;
                return output().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The last rectangle the probe reported under that name.
    std::optional<Rect> rect(const std::string& name) const
    {
        const std::regex line("rect " + name + " (-?\\d+) (-?\\d+) (\\d+) (\\d+)");
        std::optional<Rect> found;
        const std::string text = output();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            found = Rect{std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4])};
        return found;
    }

    // The client's window carries no process id, which the query reads as 0; the server is
    // this test's own, so the title alone tells the window.
    Window window() const { return x11query::findWindowNamed(m_display, "Lumora", 0); }

    // Typed keys go to the window, as a window manager would arrange on a click.
    void focusWindow()
    {
        XSetInputFocus(m_display, window(), RevertToParent, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    // Window coordinates, as the widgets' rectangles are.
    void click(const Rect& target, int times = 1)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window(), DefaultRootWindow(m_display), target.centreX(), target.centreY(),
                              &rootX, &rootY, &child);
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), rootX, rootY, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
            XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
            XSync(m_display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(times > 1 ? 60 : 200));
        }
    }
    void key(KeySym keysym)
    {
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // The key pressed while Ctrl is held.
    void ctrlKey(KeySym keysym)
    {
        const KeyCode ctrl = XKeysymToKeycode(m_display, XK_Control_L);
        XTestFakeKeyEvent(m_display, ctrl, True, CurrentTime);
        key(keysym);
        XTestFakeKeyEvent(m_display, ctrl, False, CurrentTime);
        XSync(m_display, False);
    }
    // Held down long enough for the client's auto-repeat to start.
    void holdKey(KeySym keysym, std::chrono::milliseconds time)
    {
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(time);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }
    // Letters and digits only: each is its own keysym, a capital's key pressed with Shift held.
    void type(const std::string& text)
    {
        const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
        for (const char c : text) {
            const bool capital = std::isupper(static_cast<unsigned char>(c)) != 0;
            if (capital) XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
            key(XStringToKeysym(std::string(1, c).c_str()));
            if (capital) XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
        }
        XSync(m_display, False);
    }
    void fill(const std::string& field, const std::string& text, bool clear = false)
    {
        const auto target = rect(field);
        ASSERT_TRUE(target) << field << "\n" << output();
        click(*target);
        if (clear) {
            key(XK_End);
            for (int i = 0; i < 8; ++i) key(XK_BackSpace);
        }
        type(text);
    }

    // Waits for the probe's screenshot to be written whole.
    Image screenshot()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Image image = readPng(work() / "map.png"); image.width > 0) return image;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    // Closes the window as its close button does; the exit status, -1 when it did not end.
    int closeAndWait()
    {
        const Window target = window();
        if (!target) return -1;
        x11query::sendDeleteWindow(m_display, target);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The shutdown steps the probe saw, in order: scripts told, modules unloaded, then the
    // interface destroyed after the HTML documents were.
    void expectOrderedShutdown() const
    {
        const std::string text = output();
        const auto terminate = text.find("shutdown: onTerminate");
        const auto unloaded = text.find("shutdown: modules unloaded");
        const auto interface = text.find("shutdown: interface destroyed, html document gone");
        ASSERT_NE(terminate, std::string::npos) << text;
        ASSERT_NE(unloaded, std::string::npos) << text;
        ASSERT_NE(interface, std::string::npos) << text;
        EXPECT_LT(terminate, unloaded);
        EXPECT_LT(unloaded, interface);
    }

    void expectMapColours(const Image& image) const
    {
        const auto centre = rect("centre"), row = rect("row"), plain = rect("plain");
        ASSERT_TRUE(centre && row && plain) << output();
        ASSERT_GT(centre->width, 4);
        EXPECT_EQ(channelDistance(image.at(plain->centreX(), plain->centreY()), rgb(Ground)), 0);
        EXPECT_EQ(channelDistance(image.at(row->centreX(), row->centreY()), rgb(RowGround)), 0);
        EXPECT_EQ(channelDistance(image.at(centre->centreX(), centre->centreY()), rgb(Outfit)), 0);
    }

    xserver::PrivateXServer m_server;
    Display* m_display{nullptr};
    const WorkDirectory m_work{fs::temp_directory_path() / ("lumora-e2e-" + std::to_string(getpid()))};
    fs::path m_output;
    int m_runs{0};
    pid_t m_pid{-1};
    const RsaTestKey m_key;
};

// What the server says once the player has walked, and how the console shows it.
const std::string ServerText = "The gate is closed.";
const std::string Speaker = "Guard";
const std::string Speech = "Who goes there?";

TEST_F(EndToEndTest, APlayerLogsInSeesTheMapAndReplaysTheSession)
{
    std::optional<FakeGameServer> server;
    nlohmann::json scenario = loginScenario(m_key);
    auto& steps = scenario["steps"];
    // The client's own ping a second after the game started, unanswered; then the probe's turn,
    // answered by a ping of the server's.
    for (const char* step : {"1D", "6F"}) steps.push_back({{"expect", step}});
    steps.push_back({{"send", "1D"}});
    steps.push_back({{"expect", "1E"}});
    // The player's keys: a step north (Up), south-east (keypad 3), east held down (its repeats),
    // then a turn west (Ctrl+Left).
    steps.push_back({{"expect", "65"}});
    steps.push_back({{"expect", "6B"}});
    steps.push_back({{"expect", "66"}, {"atLeast", 2}});
    steps.push_back({{"expect", "72"}});
    // Health 150 of 185, capacity 0, experience 0, level 8 at 0 %, mana 35 of 60, magic level 0
    // at 0 %, no experience boost and its byte.
    steps.push_back({{"send", "A0" + hex16(150) + hex16(185) + hex16(0) + hex32(0) + hex8(8) + hex8(0) + hex16(35) +
                                  hex16(60) + hex8(0) + hex8(0) + hex16(0) + hex8(0)}});
    // Text messages of client mode 19 (0x15 from 1055 on), more than the console keeps, then a
    // creature saying something (mode 1, with its position).
    std::vector<std::string> lines;
    for (int i = 1; i <= 300; ++i) lines.push_back(fmt::format("News {}", i));
    lines.push_back(ServerText);
    for (const auto& line : lines) steps.push_back({{"send", "B4 15" + hexString(line)}});
    steps.push_back({{"send", "AA" + hexString(Speaker) + " 01" + hexPos(101, 100, 7) + hexString(Speech)}});
    // "hello" said (mode 1, no receiver); a step south and one west after the console gave the
    // focus back; the logout of Ctrl+L and of the button, the second answered by the server's
    // close.
    steps.push_back({{"expect", "96 01" + hexString("hello")}});
    for (const char* step : {"67", "68", "14", "14"}) steps.push_back({{"expect", step}});
    steps.push_back({{"close", true}});
    server.emplace(scenario);
    ASSERT_NE(server->port(), 0) << "the fake game server did not start";

    start();
    ASSERT_TRUE(waitFor("ready 0")) << output();
    focusWindow();
    fill("port", std::to_string(server->port()), true);
    fill("account", Account);
    fill("password", Password);
    fill("character", Character);
    click(*rect("loginButton"));
    ASSERT_TRUE(waitFor("screenshot map.png")) << output() << server->errors();
    const Image live = screenshot();
    ASSERT_GT(live.width, 0) << "no screenshot written\n" << output();
    expectMapColours(live);
    ASSERT_TRUE(waitFor("pinged")) << output() << server->errors();
    const auto served = [&](const std::string& text) { return waitFor(text, 90, &*server); };

    // The map has the focus: the keys walk and turn.
    key(XK_Up);
    key(XK_KP_3);
    holdKey(XK_Right, std::chrono::milliseconds(2000));
    ctrlKey(XK_Left);
    ASSERT_TRUE(served("player " + Character + "   Health 150/185   Mana 35/60\n")) << output() << server->errors();
    // The newest 300 lines, oldest first.
    lines.push_back(Speaker + ": " + Speech);
    lines.erase(lines.begin(), lines.end() - 300);
    ASSERT_TRUE(served(fmt::format("console {}\n", fmt::join(lines, " | ")))) << output() << server->errors();

    // Enter goes to the input line and says its text; Enter on the empty line, and Escape, give
    // the focus back to the map.
    key(XK_Return);
    type("hello");
    key(XK_Return);
    key(XK_Return);
    key(XK_Down);
    key(XK_Return);
    key(XK_Escape);
    key(XK_Left);
    ctrlKey(XK_l);
    click(*rect("logoutButton"));
    ASSERT_TRUE(served("game ended, entry panel shown")) << output() << server->errors();
    EXPECT_TRUE(server->finished());
    EXPECT_EQ(server->errors(), "");
    EXPECT_EQ(closeAndWait(), 0) << output();
    expectOrderedShutdown();

    // The session's recording holds no credential; nor does the log.
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(work() / "records")) records.push_back(entry.path());
    ASSERT_EQ(records.size(), 1u);
    const std::string recording = readFile(records[0]);
    for (const auto& secret : {Account, Password}) {
        std::string hex;
        for (const unsigned char c : secret) hex += fmt::format("{:02X}", c);
        EXPECT_EQ(recording.find(hex), std::string::npos) << secret;
        EXPECT_EQ(output().find(secret), std::string::npos) << secret;
    }

    // No server now: the recording, chosen in the list, draws the same map.
    server.reset();
    fs::remove(work() / "map.png");
    start();
    ASSERT_TRUE(waitFor("ready 1")) << output();
    click(*rect("firstRecording"), 2);
    ASSERT_TRUE(waitFor("screenshot map.png")) << output();
    const Image replayed = screenshot();
    ASSERT_EQ(replayed.width, live.width);
    ASSERT_EQ(replayed.height, live.height);
    int worst = 0;
    for (std::size_t i = 0; i < live.pixels.size(); ++i)
        worst = std::max(worst, channelDistance(live.pixels[i], replayed.pixels[i]));
    EXPECT_LE(worst, 8) << "the replayed map differs from the live one";
    EXPECT_EQ(closeAndWait(), 0) << output();
    expectOrderedShutdown();

    // Without the server's key the replay of a version that seals its login is refused before
    // it starts, with the message the login button gives.
    std::ofstream(work() / "data" / "login.lua")
        << "return { rsaModulus = '', features = { [1098] = { 1, 2, 3, 24, 50, 63 } } }\n";
    start();
    ASSERT_TRUE(waitFor("ready 1")) << output();
    click(*rect("firstRecording"), 2);
    EXPECT_TRUE(waitFor("panel No server key in data/login.lua\n")) << output();
    EXPECT_EQ(closeAndWait(), 0) << output();
}

} // namespace
