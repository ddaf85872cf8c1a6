// The real lumora binary on the bundled work directory, driven as a player would: XTEST fills
// the entry panel, which refuses a bad port and a version that is no number in plain words, shows
// the client's own refusal of a version it does not support and the server's refusal of a wrong
// password whole; the login waits in the server's queue and is tried again, then the fake game
// server sends a small map; the map's screenshot shows the appearance data the test wrote and
// the player's name at the interface's text size. Then the player walks, turns, reads the
// server's texts and creatures' speech in the console, coloured by kind, wrapped and scrolled,
// is told why a line too long was not said, talks and logs out.
// Two more sessions end by the server: one closed at once, one after the player's death, and
// the entry panel says why. A second start replays the first session's recording, marked as a
// replay and ended by its button, and the window's close ends each run in order; a third,
// without the server's key, is refused the replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <ft2build.h>
#include FT_FREETYPE_H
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
        worst =
            std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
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
local function byId(id) return root:recursiveGetChildById(id) end
local function report(name, r)
    say(string.format('rect %s %d %d %d %d', name, r.x, r.y, r.width, r.height))
end
local function whenReady()
    if not g_window.isVisible() or g_window.getWidth() ~= 1024 then
        g_dispatcher.scheduleEvent(whenReady, 100)
        return
    end
    g_dispatcher.scheduleEvent(function()
        for _, id in ipairs({ 'port', 'account', 'password', 'character', 'version', 'loginButton' }) do
            report(id, byId(id):getRect())
        end
        local records = byId('recordList'):getChildren()
        for _, item in ipairs(records) do report('record:' .. item:getId(), item:getRect()) end
        -- The start screen as the bundled modules leave it; then the sample page is loaded, as a
        -- player's module would, so that the shutdown closes an HTML document too.
        say('html sample ' .. (sampleDocument and 'shown' or 'absent'))
        g_modules.ensureModuleLoaded('html_sample')
        g_html.getRootWidget(sampleDocument).onDestroy = function()
            say('shutdown: interface destroyed, html document ' ..
                (g_html.getRootWidget(sampleDocument) and 'still open' or 'gone'))
        end
        say('ready ' .. #records)
    end, 300)
end
whenReady()

connect(g_game, 'onMapDescription', function()
    g_dispatcher.scheduleEvent(function()
        local map = byId('gameMapPanel')
        report('map', map:getRect())
        report('centre', map:getTileRect({ x = 100, y = 100, z = 7 }))
        report('row', map:getTileRect({ x = 102, y = 98, z = 7 }))
        report('plain', map:getTileRect({ x = 97, y = 102, z = 7 }))
        report('logoutButton', byId('logoutButton'):getRect())
        report('playerStatus', byId('playerStatus'):getRect())
        report('consoleLines', byId('consoleLines'):getRect())
        g_app.doScreenshot('map.png')
        say('screenshot map.png')
    end, 1500)
    -- Well after the screenshot the player turns, and the server answers with a ping: a replay
    -- ends with its last recorded message, so the replayed map stays until past its screenshot.
    -- The screenshot is taken at a later frame than it is asked for, seconds later on a loaded
    -- machine, hence the wide margin; the client's ping, which the server leaves unanswered, is
    -- not sent again within it, nor in the sessions after this one.
    g_game.setPingDelay(65535)
    g_dispatcher.scheduleEvent(function() g_game.turn(0) end, 10000)
end)
connect(g_game, 'onPing', function() say('pinged') end)

-- The texts the test reads off the widgets, each reported when it changes.
local function oneLine(text) return (text:gsub('\n', ' / ')) end
local function hex(c) return string.format('#%02x%02x%02x', c.r, c.g, c.b) end
local function consoleLines()
    local panel = byId('consoleLines')
    return panel and panel:getChildren() or {}
end
-- Whether the label's text fits the label, and the label lies inside the outer widget.
local function whole(label, outer)
    local r, o, t = label:getRect(), outer:getRect(), label:getTextSize()
    return t.width <= r.width and t.height <= r.height and r.x >= o.x and r.y >= o.y and
           r.x + r.width <= o.x + o.width and r.y + r.height <= o.y + o.height
end
local function lineWith(prefix)
    for _, line in ipairs(consoleLines()) do
        if line:getText():sub(1, #prefix) == prefix then return line end
    end
end
local watched = {
    -- The console's lines, oldest first, joined by " | ".
    { 'console', function()
        local texts = {}
        for _, line in ipairs(consoleLines()) do table.insert(texts, line:getText()) end
        return table.concat(texts, ' | ')
    end },
    -- What the guard said, each line with its colour.
    { 'speech', function()
        local said = {}
        for _, line in ipairs(consoleLines()) do
            if line:getText():sub(1, 6) == 'Guard ' then table.insert(said, hex(line:getColor()) .. ' ' .. line:getText()) end
        end
        return table.concat(said, ' | ')
    end },
    -- The lowest line in sight.
    { 'view', function()
        local area, lowest = byId('consoleLines'):getPaddingRect(), ''
        for _, line in ipairs(consoleLines()) do
            local r = line:getRect()
            if r.y < area.y + area.height and r.y + r.height > area.y then lowest = line:getText() end
        end
        return lowest
    end },
    -- The long line: how many lines of the short one's height it takes, and whether it is whole.
    { 'wrap', function()
        local long, short = lineWith('Looo'), lineWith('The gate')
        if not long or not short then return 'none' end
        return string.format('%d %s', math.floor(long:getHeight() / short:getHeight() + 0.5),
                             whole(long, byId('consoleLines')) and 'whole' or 'cut')
    end },
    { 'input', function() return #byId('consoleInput'):getText() end },
    { 'player', function() return byId('playerStatus'):getText() end },
    { 'button', function() return byId('logoutButton'):getText() end },
    -- The entry panel's status, and whether it is shown whole inside the panel.
    { 'status', function()
        local status = byId('status')
        return (whole(status, byId('entryPanel')) and 'whole: ' or 'cut: ') .. oneLine(status:getText()) ..
               (g_game.isLogging() and ' (logging)' or '')
    end },
    { 'notice', function()
        local notice = byId('deathNotice')
        return notice and oneLine(notice:getText()) or 'none'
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
connect(g_game, 'onGameStart', function() say('game started') end)
-- Called after the modules' own handlers.
connect(g_game, 'onGameEnd', function()
    say('game ended, entry panel ' .. (byId('entryPanel'):isVisible() and 'shown' or 'hidden'))
end)

connect(g_app, 'onTerminate', function() say('shutdown: onTerminate') end)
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

    // The client's recordings are named by its local time, which the test's must match.
    void start()
    {
        m_output = m_work.dir() / ("output-" + std::to_string(++m_runs) + ".txt");
        std::vector<std::string> extra;
        if (const char* zone = std::getenv("TZ")) extra.push_back(std::string("TZ=") + zone);
        m_pid = m_work.start(Binary, m_server.display(), m_output, extra);
        ASSERT_GT(m_pid, 0);
    }

    std::string output() const { return readFile(m_output); }

    // Waits until the condition holds; false when the time is up, the program ended or the
    // server, when one is given, failed its scenario.
    bool waitUntil(const std::function<bool()>& done, int seconds = 90, const FakeGameServer* server = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            if (waitpid(m_pid, nullptr, WNOHANG) != 0 || (server && !server->errors().empty())) {
                m_pid = -1;
                return done();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool waitFor(const std::string& text, int seconds = 90, const FakeGameServer* server = nullptr)
    {
        return waitUntil([&] { return output().find(text) != std::string::npos; }, seconds, server);
    }

    // The value of the probe's last whole "name value" line; nothing before the first.
    std::optional<std::string> latest(const std::string& name) const
    {
        const std::string text = output();
        const std::string key = name + " ";
        std::optional<std::string> found;
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            if (at > 0 && text[at - 1] != '\n') continue;
            const auto end = text.find('\n', at);
            if (end == std::string::npos) break;
            found = text.substr(at + key.size(), end - at - key.size());
        }
        return found;
    }
    // Waits until the probe's last report of that name passes the check.
    bool waitForReport(const std::string& name, const std::function<bool(const std::string&)>& check,
                       const FakeGameServer* server = nullptr)
    {
        return waitUntil(
            [&] {
                const auto value = latest(name);
                return value && check(*value);
            },
            90, server);
    }
    bool waitForReport(const std::string& name, const std::string& value, const FakeGameServer* server = nullptr)
    {
        return waitForReport(
            name, [&](const std::string& v) { return v == value; }, server);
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
    void pointAt(const Rect& target)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window(), DefaultRootWindow(m_display), target.centreX(), target.centreY(),
                              &rootX, &rootY, &child);
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), rootX, rootY, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    void press(unsigned button, int times, std::chrono::milliseconds pause)
    {
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(m_display, button, True, CurrentTime);
            XTestFakeButtonEvent(m_display, button, False, CurrentTime);
            XSync(m_display, False);
            std::this_thread::sleep_for(pause);
        }
    }
    void click(const Rect& target, int times = 1)
    {
        pointAt(target);
        press(1, times, std::chrono::milliseconds(times > 1 ? 60 : 200));
    }
    // X buttons 4 and 5 are the wheel turned up and down.
    void wheel(const Rect& target, bool up, int turns)
    {
        pointAt(target);
        press(up ? 4 : 5, turns, std::chrono::milliseconds(60));
    }
    void key(KeySym keysym, std::chrono::milliseconds pause = std::chrono::milliseconds(40))
    {
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(pause);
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
    void type(const std::string& text, std::chrono::milliseconds pause = std::chrono::milliseconds(40))
    {
        const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
        for (const char c : text) {
            const bool capital = std::isupper(static_cast<unsigned char>(c)) != 0;
            if (capital) XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
            key(XStringToKeysym(std::string(1, c).c_str()), pause);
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
// Three words, each wider than half the console and narrower than all of it (held against the
// font's advances in the test): the text takes a line of its own for each word.
const std::vector<std::string> LongWords = {"L" + std::string(78, 'o') + "ng", "r" + std::string(78, 'o') + "ad",
                                            "a" + std::string(78, 'h') + "ead"};
const std::string LongText = fmt::format("{}", fmt::join(LongWords, " "));
const std::string Speaker = "Guard";
const std::string Speech = "Who goes there?";
const std::string Yell = "Halt!";
const std::string Whisper = "Psst, over here.";
// The server's refusals and notices, each longer than a line of the entry panel.
const std::string WrongPassword = "wrong91";
const std::string LoginErrorText = "Account name or password is not correct.";
const std::string QueueText = "Too many players online. You are at place 3 on the waiting list.";
const std::string DeathText = "You were slain by a troll.";
const std::string AdviceText = "Remember to keep your account data secret.";

// The name the client gives a recording started at that time, when no other has it yet.
std::string recordNameAt(std::time_t at)
{
    std::tm local{};
    localtime_r(&at, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d-%H%M%S.rec", &local);
    return name;
}

// Empty recordings under the plain name of every second from now on through the next minutes,
// but for names a recording already has: each session started then takes a numbered name, and
// must leave these as they are.
std::vector<fs::path> recordPlaceholders(const fs::path& records, int seconds)
{
    fs::create_directories(records);
    std::vector<fs::path> written;
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < seconds; ++i) {
        const fs::path path = records / recordNameAt(now + i);
        if (fs::exists(path)) continue;
        std::ofstream{path};
        written.push_back(path);
    }
    return written;
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

// The width of the text in the widget font by the font's own advances: DejaVu Sans at 14
// pixels (data/setup.klml), each advance rounded to whole pixels; -1 when the font is unread.
int advanceWidth(const std::string& text)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return -1;
    FT_Face face = nullptr;
    int width = -1;
    const fs::path font = BundledWorkDir / "data" / "fonts" / "ttf" / "DejaVuSans.ttf";
    if (FT_New_Face(library, font.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, 14) == 0) {
        width = 0;
        for (const unsigned char c : text) {
            if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) {
                width = -1;
                break;
            }
            width += static_cast<int>((face->glyph->advance.x + 32) >> 6);
        }
    }
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return width;
}

// The columns from the first ink, a pixel far from the background, to the last before a gap of
// a few empty columns: the width of the first word drawn in the area.
int firstWordWidth(const Image& image, const Rect& area, uint32_t background)
{
    int first = -1, last = -1;
    for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, image.width); ++x) {
        bool ink = false;
        for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, image.height) && !ink; ++y)
            ink = channelDistance(image.at(x, y), background) > 24;
        if (ink) {
            if (first < 0) first = x;
            last = x;
        } else if (first >= 0 && x - last > 4) {
            break;
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// The colour of the console's line with the text, from the probe's "#rrggbb text" entries.
std::string colourOf(const std::string& speech, const std::string& text)
{
    const auto at = speech.find(" " + text);
    return at == std::string::npos || at < 7 ? std::string() : speech.substr(at - 7, 7);
}

TEST_F(EndToEndTest, APlayerLogsInSeesTheMapAndReplaysTheSession)
{
    std::optional<FakeGameServer> server;
    nlohmann::json scenario = loginScenario(m_key);
    // The login up to the game start, without the map: the challenge, the login, its success,
    // the game start and the fight modes the client sends on it.
    const nlohmann::json login(scenario["steps"].begin(), scenario["steps"].begin() + 5);
    const nlohmann::json challenge(login.begin(), login.begin() + 1);
    auto steps = scenario["steps"];
    // The server's advice before it accepts the login, shown once the console starts.
    steps.insert(steps.begin() + 2, nlohmann::json{{"send", "15" + hexString(AdviceText)}});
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
    // Text messages of client mode 19 (0x15 from 1055 on), more than the console keeps; a
    // creature saying something (mode 1, with its position), yelling (mode 3, with it) and
    // whispering to the player alone (mode 4, a private message); the channel "Trade" opened
    // and a merchant talking in it (mode 7, with the channel's id); then a text longer than the
    // console is wide.
    std::vector<std::string> lines;
    for (int i = 1; i <= 300; ++i) lines.push_back(fmt::format("News {}", i));
    lines.push_back(ServerText);
    for (const auto& line : lines) steps.push_back({{"send", "B4 15" + hexString(line)}});
    const std::string at = hexPos(101, 100, 7);
    steps.push_back({{"send", "AA" + hexString(Speaker) + " 01" + at + hexString(Speech)}});
    steps.push_back({{"send", "AA" + hexString(Speaker) + " 03" + at + hexString(Yell)}});
    steps.push_back({{"send", "AA" + hexString(Speaker) + " 04" + hexString(Whisper)}});
    steps.push_back({{"send", "AC" + hex16(5) + hexString("Trade")}});
    steps.push_back({{"send", "AA" + hexString("Merchant") + " 07" + hex16(5) + hexString("Swords for sale.")}});
    steps.push_back({{"send", "B4 15" + hexString(LongText)}});
    lines.push_back(Speaker + " says: " + Speech);
    lines.push_back(Speaker + " yells: " + Yell);
    lines.push_back(Speaker + " (private): " + Whisper);
    lines.push_back("[Trade] Merchant: Swords for sale.");
    lines.push_back(LongText);
    // "hello" said (mode 1, no receiver), and nothing of the line too long before it; a step
    // south and one west after the console gave the focus back; the logout of Ctrl+L and of the
    // button, the second answered by the server's close.
    steps.push_back({{"expect", "96 01" + hexString("hello")}});
    for (const char* step : {"67", "68", "14", "14"}) steps.push_back({{"expect", step}});
    steps.push_back({{"close", true}});

    auto refused = challenge;
    refused.push_back({{"expect", "login"},
                       {"login", {{"account", Account}, {"password", WrongPassword}, {"character", Character}}}});
    refused.push_back({{"send", "14" + hexString(LoginErrorText)}});
    refused.push_back({{"close", true}});
    // The queue lets the login try again in 2 seconds.
    auto queued = challenge;
    queued.push_back(login[1]);
    queued.push_back({{"send", "16" + hexString(QueueText) + hex8(2)}});
    queued.push_back({{"close", true}});
    // Later sessions: closed by the server at once; ended by it after the player's death
    // (0x28 with neither its type nor its penalty at 1098) and its text.
    auto closed = login;
    closed.push_back({{"close", true}});
    auto death = login;
    death.push_back({{"send", "28"}});
    death.push_back({{"send", "B4 15" + hexString(DeathText)}});
    death.push_back({{"close", true}});
    scenario["connections"] = {refused, queued, steps, closed, death};
    scenario.erase("steps");
    server.emplace(scenario);
    ASSERT_NE(server->port(), 0) << "the fake game server did not start";
    const auto served = [&](const std::string& text) { return waitFor(text, 90, &*server); };
    const auto reported = [&](const std::string& name, const std::string& value) {
        return waitForReport(name, value, &*server);
    };

    const fs::path recordsDir = work() / "records";
    start();
    ASSERT_TRUE(waitFor("ready ")) << output();
    EXPECT_NE(output().find("html sample absent\n"), std::string::npos) << "the start screen shows the HTML sample";
    focusWindow();

    // Refusals in plain words before anything is sent: a port out of range, a version that is
    // no number, one past the last the client supports (the highest data/login.lua knows), told
    // by the client's own check; then the server's refusal of a wrong password, each shown whole
    // inside the panel.
    fill("port", "99999", true);
    fill("account", Account);
    fill("password", WrongPassword);
    fill("character", Character);
    click(*rect("loginButton"));
    EXPECT_TRUE(reported("status", "whole: The port is a whole number from 1 to 65535")) << output();
    fill("port", std::to_string(server->port()), true);
    fill("version", "new", true);
    click(*rect("loginButton"));
    EXPECT_TRUE(reported("status", "whole: Unknown client version \"new\": data/login.lua knows 1098")) << output();
    fill("version", "1099", true);
    click(*rect("loginButton"));
    EXPECT_TRUE(reported("status", "whole: Client version 1099 not supported")) << output();
    fill("version", "1098", true);
    const std::time_t firstLogin = std::time(nullptr);
    click(*rect("loginButton"));
    EXPECT_TRUE(reported("status", "whole: " + LoginErrorText)) << output() << server->errors();
    // The first recording of its second has that second's plain name; every later session
    // starts in a second whose plain name is taken and takes the next number.
    const auto firstRecords = filesIn(recordsDir);
    ASSERT_EQ(firstRecords.size(), 1u) << "the refused login was not recorded alone";
    const std::string firstName = firstRecords.front().filename().string();
    std::vector<std::string> plainNames;
    for (std::time_t at = firstLogin; at <= std::time(nullptr); ++at) plainNames.push_back(recordNameAt(at));
    EXPECT_NE(std::ranges::find(plainNames, firstName), plainNames.end())
        << firstName << " not among " << fmt::format("{}", plainNames);
    const auto placeholders = recordPlaceholders(recordsDir, 600);
    // No status told of a stack or of the native call it came from.
    std::istringstream reports(output());
    for (std::string line; std::getline(reports, line);) {
        if (!line.starts_with("status ")) continue;
        for (const char* trace : {"[C]", "builtin", "C++"}) EXPECT_EQ(line.find(trace), std::string::npos) << line;
    }

    // The queue's text and its count down, then the login again on a connection of its own.
    fill("password", Password);
    click(*rect("loginButton"));
    EXPECT_TRUE(served("status whole: " + QueueText + " / Trying again in 2 seconds.")) << output();
    EXPECT_TRUE(served("console " + AdviceText + "\n")) << output() << server->errors();
    ASSERT_TRUE(served("screenshot map.png")) << output() << server->errors();
    EXPECT_EQ(server->events("login").size(), 3u);
    const Image live = screenshot();
    ASSERT_GT(live.width, 0) << "no screenshot written\n" << output();
    expectMapColours(live);
    // The player's name over the map, in the free rows above its tile, as wide as the same name
    // at the start of the status line: the creature-text font is drawn at the widget font's size.
    const auto centre = rect("centre"), status = rect("playerStatus");
    ASSERT_TRUE(centre && status) << output();
    const int nameWidth =
        firstWordWidth(live, Rect{centre->x - 60, centre->y - 24, centre->width + 120, 24}, rgb(Ground));
    const int statusWidth = firstWordWidth(live, Rect{status->x, status->y - 4, status->width, status->height + 8},
                                           live.at(status->x, status->y));
    EXPECT_GT(statusWidth, 20);
    EXPECT_NEAR(nameWidth, statusWidth, 2) << "the name over the map, and in the status line";
    ASSERT_TRUE(served("pinged")) << output() << server->errors();

    // The map has the focus: the keys walk and turn.
    key(XK_Up);
    key(XK_KP_3);
    holdKey(XK_Right, std::chrono::milliseconds(2000));
    ctrlKey(XK_Left);
    ASSERT_TRUE(served("player " + Character + "   Health 150/185   Mana 35/60\n")) << output() << server->errors();
    // The newest 300 lines, oldest first; the guard's speech told apart by its verb and colour;
    // the long text wrapped whole over more than one line.
    lines.erase(lines.begin(), lines.end() - 300);
    ASSERT_TRUE(served(fmt::format("console {}\n", fmt::join(lines, " | ")))) << output() << server->errors();
    ASSERT_TRUE(waitForReport("speech", [](const std::string& v) { return v.find("(private)") != std::string::npos; }))
        << output();
    const std::string speech = latest("speech").value_or("");
    const std::string says = colourOf(speech, Speaker + " says:");
    EXPECT_FALSE(says.empty()) << speech;
    EXPECT_NE(colourOf(speech, Speaker + " yells:"), says) << speech;
    EXPECT_NE(colourOf(speech, Speaker + " (private):"), says) << speech;
    // No two of the long text's words fit one line of the console, and each fits one whole
    // (with room for the line's text offset): a line per word.
    const auto consoleLines = rect("consoleLines");
    ASSERT_TRUE(consoleLines) << output();
    for (const auto& word : LongWords) {
        const int width = advanceWidth(word);
        EXPECT_GT(2 * width, consoleLines->width) << word;
        EXPECT_LT(width + 16, consoleLines->width) << word;
    }
    EXPECT_TRUE(reported("wrap", fmt::format("{} whole", LongWords.size()))) << output();

    // The console scrolls back by the wheel and Page Up, forward by Page Down and the wheel;
    // the newest line is the lowest in sight until then.
    EXPECT_TRUE(reported("view", LongText)) << output();
    const auto scrolledBack = [](const std::string& view) { return view != LongText; };
    wheel(*consoleLines, true, 2);
    EXPECT_TRUE(waitForReport("view", scrolledBack, &*server)) << output();
    key(XK_Next);
    EXPECT_TRUE(reported("view", LongText)) << output();
    key(XK_Prior);
    EXPECT_TRUE(waitForReport("view", scrolledBack, &*server)) << output();
    wheel(*consoleLines, false, 20);
    EXPECT_TRUE(reported("view", LongText)) << output();

    // Enter goes to the input line. A line longer than a talk may be stays, and the console says
    // why; cleared, the line "hello" is said. Enter on the empty line, and Escape, give the focus
    // back to the map.
    key(XK_Return);
    const std::string tooLong = fmt::format("{:a>324}", "");
    type(tooLong, std::chrono::milliseconds(5));
    ASSERT_TRUE(reported("input", "324")) << output();
    key(XK_Return);
    EXPECT_TRUE(served("Not said: the line has 324 characters, at most 255 can be said at once.\n")) << output();
    EXPECT_EQ(latest("input"), "324");
    ctrlKey(XK_a);
    key(XK_BackSpace);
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
    // A logout the player asked for needs no word.
    EXPECT_TRUE(reported("status", "whole: ")) << output();

    // The server closes the next session at once, and the one after it once the player has died.
    fill("password", Password);
    click(*rect("loginButton"));
    EXPECT_TRUE(reported("status", "whole: Connection lost")) << output() << server->errors();
    fill("password", Password);
    click(*rect("loginButton"));
    EXPECT_TRUE(reported("notice", "You are dead. / " + DeathText)) << output() << server->errors();
    EXPECT_TRUE(reported("status", "whole: You are dead. / " + DeathText)) << output() << server->errors();
    EXPECT_EQ(server->events("done").size(), 5u);
    EXPECT_EQ(server->errors(), "");
    EXPECT_EQ(closeAndWait(), 0) << output();
    expectOrderedShutdown();

    // Every session has its own recording, the ones started in the same second too, none over
    // another's file; none holds a credential, nor does the log.
    for (const auto& placeholder : placeholders) EXPECT_EQ(fs::file_size(placeholder), 0u) << placeholder;
    for (const auto& placeholder : placeholders) fs::remove(placeholder);
    const std::vector<fs::path> records = filesIn(recordsDir);
    ASSERT_EQ(records.size(), 5u);
    // The later sessions' numbers, by second: from 2 on without a gap.
    std::map<std::string, std::vector<int>> numbers;
    const std::regex numbered(R"((\d{8}-\d{6})_(\d+)\.rec)");
    for (const auto& record : records) {
        const std::string name = record.filename().string();
        if (name == firstName) continue;
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(name, parts, numbered)) << name << " has no number";
        numbers[parts[1]].push_back(std::stoi(parts[2]));
    }
    EXPECT_NE(std::ranges::find(records, recordsDir / firstName), records.end()) << firstName;
    for (auto& [second, taken] : numbers) {
        std::ranges::sort(taken);
        std::vector<int> expected(taken.size());
        std::iota(expected.begin(), expected.end(), 2);
        EXPECT_EQ(taken, expected) << second;
    }
    for (const auto& record : records) {
        const std::string recording = readFile(record);
        for (const auto& secret : {Account, Password}) {
            std::string hex;
            for (const unsigned char c : secret) hex += fmt::format("{:02X}", c);
            EXPECT_EQ(recording.find(hex), std::string::npos) << secret << " in " << record;
        }
    }
    for (const auto& secret : {Account, Password}) EXPECT_EQ(output().find(secret), std::string::npos) << secret;

    // No server now: the recording of the session with the map, the largest, chosen in the list,
    // draws the same map, marked as a replay; its button ends it before the recorded texts come.
    server.reset();
    fs::remove(work() / "map.png");
    const fs::path mapSession = *std::ranges::max_element(
        records, [](const fs::path& a, const fs::path& b) { return fs::file_size(a) < fs::file_size(b); });
    start();
    ASSERT_TRUE(waitFor("ready 5")) << output();
    const auto listed = rect("record:" + mapSession.filename().string());
    ASSERT_TRUE(listed) << output();
    click(*listed, 2);
    ASSERT_TRUE(waitFor("screenshot map.png")) << output();
    const Image replayed = screenshot();
    ASSERT_EQ(replayed.width, live.width);
    ASSERT_EQ(replayed.height, live.height);
    // The map alike; the status line above it says the replay.
    const auto map = rect("map");
    ASSERT_TRUE(map) << output();
    int worst = 0;
    for (int y = map->y; y < map->y + map->height; ++y)
        for (int x = map->x; x < map->x + map->width; ++x)
            worst = std::max(worst, channelDistance(live.at(x, y), replayed.at(x, y)));
    EXPECT_LE(worst, 8) << "the replayed map differs from the live one";
    EXPECT_TRUE(waitForReport("player", [](const std::string& v) { return v.starts_with("Replay "); })) << output();
    EXPECT_EQ(latest("button"), "End replay");
    click(*rect("logoutButton"));
    ASSERT_TRUE(waitFor("game ended, entry panel shown")) << output();
    EXPECT_EQ(output().find(ServerText), std::string::npos) << "the replay ran on after its button";
    EXPECT_EQ(latest("status"), "whole: ");
    EXPECT_EQ(closeAndWait(), 0) << output();
    expectOrderedShutdown();

    // Without the server's key the replay of a version that seals its login is refused before
    // it starts, with the message the login button gives. A version the client refuses is told
    // by the refusal's own message.
    std::ofstream(work() / "data" / "login.lua")
        << "return { rsaModulus = '', features = { [500] = {}, [1098] = { 1, 2, 3, 24, 50, 63 } } }\n";
    start();
    ASSERT_TRUE(waitFor("ready 5")) << output();
    focusWindow();
    fill("version", "500", true);
    const auto record = rect("record:" + mapSession.filename().string());
    ASSERT_TRUE(record) << output();
    click(*record, 2);
    EXPECT_TRUE(waitFor("status whole: Client version 500 not supported\n")) << output();
    fill("version", "1098", true);
    click(*record, 2);
    EXPECT_TRUE(waitFor("status whole: No server key in data/login.lua\n")) << output();
    EXPECT_EQ(closeAndWait(), 0) << output();
}

} // namespace
