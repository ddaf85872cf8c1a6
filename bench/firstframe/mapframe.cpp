// Process start to the first frame showing the map in the end-to-end scenario (the bundled
// work directory, a login at 1098 to the fake game server, its small map), against the
// first-frame floor program on the same X server. Both run with the swap probe preloaded and
// are timed from spawn to exit, as bench/firstframe/measure.py times them.
//
// The map counts as drawn at the swap of the first frame whose middle row holds the first
// ground's colour: the probe reads that row back before the swap and ends the client right
// after it. Neither "onGameStart" nor the map panel being shown marks it: the game starts
// before the server has sent the map, and the map pool is drawn on the logic thread while the
// main thread composes and swaps the frame later; only the swapped pixels say that the player
// sees the map. Daylight is full in the scenario, so the light view leaves the colour as it is.
//
// The login goes the entry panel's way without typing: a module loaded after the bundled ones
// fills the panel's fields and calls its login as the button does, as soon as it is loaded.
//
// Then the frames after it: in runs of their own the probe lets the client live on for a number
// of swaps after the first map frame and records the time from each swap to the next (those
// frames draw the map as the player sees it; the atlas pages grown for the first frame are in
// place, and a later growth would show as one long frame). Against them, frames of the floor
// program in a window of the client's size, each a clear and a swap.
//
// Run inside an X server after building lumora, lumora_firstframe_floor, lumora_swapprobe and
// this program: xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/lumora_firstframe_map [runs]
// [frames after the first, 30 by default] [server delay in ms, 0 by default]
//
// With a server delay the world waits that long before it sends the map, as a real one answers
// later than this one, and the floor is the floor program's first swap plus that delay: the
// least a client could take to show a map that comes that late.
//
// The program stays connected to the X server while it measures: an X server whose last client
// leaves resets itself, and the next program's connection then waits some 30 ms for the reset,
// which no desktop, with its window manager connected, ever makes a client wait.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/endtoendwork.h"
#include "support/fakegameserver.h"

// Last: its macros (Status, Bool) would break the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string Client = LUMORA_BINARY;
const std::string Floor = LUMORA_FLOOR;
const std::string Probe = LUMORA_SWAPPROBE;
const fs::path BundledWorkDir = LUMORA_WORK_DIR;
constexpr int RunLimitMs = 60000;

const char* const LoginModule = R"(Module
  name: firstframe_login
  autoload: true
  autoload-priority: 5000
  scripts: [/modules/firstframe_login/probe.lua]
)";

std::string loginScript(uint16_t port)
{
    return fmt::format(R"(
local panel = g_ui.getRootWidget():recursiveGetChildById('entryPanel')
for id, text in pairs({{ port = '{}', account = '{}', password = '{}', character = '{}' }}) do
    panel:getChildById(id):setText(text)
end
EntryPanel.login()
)",
                       port, endtoend::Account, endtoend::Password, endtoend::Character);
}

// Milliseconds from spawn to exit, waited for without polling; nothing when the program did not
// start, did not end with status 0 within the limit, or was killed.
std::optional<double> timeToExit(pid_t pid, std::chrono::steady_clock::time_point start)
{
    if (pid <= 0) return std::nullopt;
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ready{handle, POLLIN, 0};
    const bool ended = handle >= 0 && poll(&ready, 1, RunLimitMs) == 1;
    const auto end = std::chrono::steady_clock::now();
    if (handle >= 0) close(handle);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The floor program under the probe; with extra environment entries and its window's size when
// it draws frames after its first.
std::optional<double> floorRun(const std::vector<std::string>& extra = {}, const std::vector<std::string>& size = {})
{
    std::vector<std::string> env{"LD_PRELOAD=" + Probe};
    env.insert(env.end(), extra.begin(), extra.end());
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{Floor};
    args.insert(args.end(), size.begin(), size.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, Floor.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return std::nullopt;
    return timeToExit(pid, start);
}

// What the probe recorded of the frames after the first: the surface's size and each frame's
// milliseconds; nothing when the file is missing or short.
struct Frames
{
    std::vector<std::string> size;
    std::vector<double> ms;
};

std::optional<Frames> readFrames(const fs::path& path, int frames)
{
    std::ifstream file(path);
    Frames read;
    std::string width, height;
    if (!(file >> width >> height)) return std::nullopt;
    read.size = {width, height};
    for (long long micros = 0; file >> micros;) read.ms.push_back(static_cast<double>(micros) / 1000.0);
    if (static_cast<int>(read.ms.size()) != frames) return std::nullopt;
    return read;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string tail(const fs::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

// Until the server has ended as many sessions as there were runs; false on an error or after
// the limit.
bool sessionsDone(const FakeGameServer& server, std::size_t runs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RunLimitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!server.errors().empty()) return false;
        if (server.events("done").size() >= runs) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int frames = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 10000) : 30;
    const int serverDelayMs = argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 10000) : 0;
    const char* display = std::getenv("DISPLAY");
    if (!display) {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 1;
    }
    setenv("LUMORA_SUPPORT", LUMORA_SUPPORT, 0);
    Display* const held = XOpenDisplay(display);
    if (!held) {
        std::fprintf(stderr, "cannot connect to the X display %s\n", display);
        return 1;
    }

    const RsaTestKey key;
    const endtoend::WorkDirectory work(fs::temp_directory_path() / ("lumora-mapframe-" + std::to_string(getpid())));
    work.write(BundledWorkDir, key);
    nlohmann::json scenario = endtoend::loginScenario(key);
    // The map is the scenario's last message.
    auto& steps = scenario["steps"];
    if (serverDelayMs > 0) steps.insert(steps.end() - 1, nlohmann::json{{"pause", serverDelayMs / 1000.0}});
    // Whatever the client sends after the map until the probe ends it.
    steps.push_back({{"record", true}});
    const FakeGameServer server(scenario);
    if (server.port() == 0) {
        std::fprintf(stderr, "the fake game server did not start\n");
        return 1;
    }
    work.writeModule("firstframe_login", LoginModule, loginScript(server.port()));

    const fs::path output = work.dir() / "output.txt";
    const std::vector<std::string> probe{
        "LD_PRELOAD=" + Probe, fmt::format("LUMORA_SWAPPROBE_COLOUR={:06X}", endtoend::rgb(endtoend::Ground))};
    std::vector<double> floorTimes, clientTimes;
    int status = 0;
    // Taken in turns, so that a change of the machine's load falls on both.
    for (int run = 1; run <= runs && status == 0; ++run) {
        const auto floorTime = floorRun();
        if (!floorTime) {
            std::fprintf(stderr, "the floor program did not reach its first swap\n");
            status = 1;
            break;
        }
        floorTimes.push_back(*floorTime);

        // Every run starts as the first: no recording of an earlier one in the list.
        fs::remove_all(work.work() / "records");
        const auto start = std::chrono::steady_clock::now();
        const auto clientTime = timeToExit(work.start(Client, display, output, probe), start);
        if (!clientTime || !sessionsDone(server, static_cast<std::size_t>(run))) {
            std::fprintf(stderr, "run %d: no map frame\n%s%s", run, tail(output).c_str(), server.errors().c_str());
            status = 1;
            break;
        }
        clientTimes.push_back(*clientTime);
    }

    // The frames after the first map frame, the client's run first so that the floor takes its size.
    const fs::path times = work.dir() / "frames.txt";
    const std::vector<std::string> counting{"LUMORA_SWAPPROBE_FRAMES=" + std::to_string(frames),
                                            "LUMORA_SWAPPROBE_TIMES=" + times.string()};
    std::vector<std::string> next = probe;
    next.insert(next.end(), counting.begin(), counting.end());
    std::vector<double> floorFrames, clientFrames;
    double clientLongest = 0;
    int longestFrame = 0;
    for (int run = 1; run <= runs && status == 0; ++run) {
        fs::remove_all(work.work() / "records");
        fs::remove(times);
        const auto start = std::chrono::steady_clock::now();
        const bool ended = timeToExit(work.start(Client, display, output, next), start).has_value();
        const auto client = readFrames(times, frames);
        if (!ended || !client || !sessionsDone(server, static_cast<std::size_t>(runs + run))) {
            std::fprintf(stderr, "run %d: no %d frames after the map frame\n%s%s", run, frames, tail(output).c_str(),
                         server.errors().c_str());
            status = 1;
            break;
        }
        clientFrames.insert(clientFrames.end(), client->ms.begin(), client->ms.end());
        const auto longest = std::max_element(client->ms.begin(), client->ms.end());
        if (*longest > clientLongest) {
            clientLongest = *longest;
            longestFrame = static_cast<int>(longest - client->ms.begin()) + 2;
        }

        fs::remove(times);
        const auto floor = floorRun(counting, client->size) ? readFrames(times, frames) : std::nullopt;
        if (!floor) {
            std::fprintf(stderr, "the floor program did not draw %d frames after its first\n", frames);
            status = 1;
            break;
        }
        floorFrames.insert(floorFrames.end(), floor->ms.begin(), floor->ms.end());
    }
    fs::remove_all(work.dir());
    XCloseDisplay(held);
    if (status != 0) return status;

    const double floorMs = median(floorTimes) + serverDelayMs, clientMs = median(clientTimes);
    std::printf("first map frame, median of %d, the map sent %d ms late: floor %.1f ms, client %.1f ms, ratio %.2f\n",
                runs, serverDelayMs, floorMs, clientMs, clientMs / floorMs);
    const double floorFrame = median(floorFrames), clientFrame = median(clientFrames);
    std::printf("map frames 2 to %d, median over %d runs: floor %.2f ms, client %.2f ms (longest %.1f ms, frame %d), "
                "ratio %.2f\n",
                frames + 1, runs, floorFrame, clientFrame, clientLongest, longestFrame, clientFrame / floorFrame);
    return 0;
}
