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
// Run inside an X server after building lumora, lumora_firstframe_floor, lumora_swapprobe and
// this program: xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/lumora_firstframe_map [runs]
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

std::optional<double> floorRun()
{
    std::vector<std::string> env{"LD_PRELOAD=" + Probe};
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(Floor.c_str()), nullptr};
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, Floor.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return std::nullopt;
    return timeToExit(pid, start);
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
    const char* display = std::getenv("DISPLAY");
    if (!display) {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 1;
    }
    setenv("LUMORA_SUPPORT", LUMORA_SUPPORT, 0);

    const RsaTestKey key;
    const endtoend::WorkDirectory work(fs::temp_directory_path() / ("lumora-mapframe-" + std::to_string(getpid())));
    work.write(BundledWorkDir, key);
    nlohmann::json scenario = endtoend::loginScenario(key);
    // Whatever the client sends after the map until the probe ends it.
    scenario["steps"].push_back({{"record", true}});
    const FakeGameServer server(scenario);
    if (server.port() == 0) {
        std::fprintf(stderr, "the fake game server did not start\n");
        return 1;
    }
    work.writeModule("firstframe_login", LoginModule, loginScript(server.port()));

    const fs::path output = work.dir() / "output.txt";
    const std::vector<std::string> probe{"LD_PRELOAD=" + Probe,
                                         fmt::format("LUMORA_SWAPPROBE_COLOUR={:06X}", endtoend::rgb(endtoend::Ground))};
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
    fs::remove_all(work.dir());
    if (status != 0) return status;

    const double floorMs = median(floorTimes), clientMs = median(clientTimes);
    std::printf("first map frame, median of %d: floor %.1f ms, client %.1f ms, ratio %.2f\n", runs, floorMs, clientMs,
                clientMs / floorMs);
    return 0;
}
