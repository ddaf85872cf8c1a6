// The real lumora binary on a generated work directory logs in to the fake game
// server, plays a short session, and replays its recording without a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fakegameserver.h"
#include "support/rsatestkey.h"

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;

namespace {

const std::string Binary = LUMORA_BINARY;

// Distinct texts, so that any trace of them in the log or the recording shows.
const std::string Account = "accname77";
const std::string Password = "pw-secret-91";
const std::string Token = "tok-secret-5";
const std::string SessionKey = "sk-secret-3";
const std::string Character = "Knightly";

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The ways a secret could appear: as text, and as its bytes in hex (either case, spaced or not).
std::vector<std::string> forms(std::string_view secret)
{
    std::string upper, lower, spaced;
    for (const unsigned char c : secret) {
        upper += fmt::format("{:02X}", c);
        lower += fmt::format("{:02x}", c);
        spaced += fmt::format("{:02X} ", c);
    }
    spaced.pop_back();
    return {std::string(secret), upper, lower, spaced};
}

// A key word as the login block carries it (little-endian) and as a number.
std::vector<std::string> keyWordForms(uint32_t word)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(word >> (8 * i));
    auto out = forms(bytes);
    out.erase(out.begin());
    out.push_back(std::to_string(word));
    out.push_back(fmt::format("{:08X}", word));
    out.push_back(fmt::format("{:08x}", word));
    return out;
}

struct Version
{
    uint16_t number;
    std::vector<int> features;
    const char* challenge;
    const char* loginSuccess;
};

class GameLoginTest : public ::testing::TestWithParam<Version>
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("lumora-login-" + std::to_string(getpid()) + "-" + std::to_string(GetParam().number));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "work");
        fs::create_directories(m_dir / "home");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Events reach the log as "event name(arguments)"; the session's end starts the replay,
    // whose end closes the program.
    void writeInitLua(uint16_t port) const
    {
        const auto& version = GetParam();
        std::string features;
        for (const int feature : version.features) features += std::to_string(feature) + ",";
        std::ofstream(m_dir / "work" / "init.lua") << fmt::format(
            R"(
local replaying = false
local function event(name)
    return function(...)
        local parts = {{}}
        for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end
        g_logger.info('event ' .. name .. '(' .. table.concat(parts, ', ') .. ')')
        if name == 'onGameStart' then
            g_logger.info('state ' .. tostring(g_game.isOnline()) .. ' ' .. g_game.getLocalPlayer():getClassName())
        end
        if name == 'onGameEnd' then
            if replaying then
                g_dispatcher.addEvent(function() g_app.exit() end)
            else
                replaying = true
                g_dispatcher.addEvent(function() g_game.playRecord('session.rec') end)
            end
        end
    end
end
for _, name in ipairs({{'onLogin', 'onGameStart', 'onGameEnd', 'onPing', 'onPingBack', 'onLoginError',
                       'onConnectionError'}}) do
    g_game[name] = event(name)
end
g_gameConfig.setLastSupportedVersion({0})
g_game.setClientVersion({0})
g_game.setProtocolVersion({0})
for _, feature in ipairs({{{1}}}) do g_game.enableFeature(feature) end
g_crypt.rsaSetPublicKey('{2}', '{8}')
g_game.setPingDelay(200)
g_game.loginWorld('{3}', '{4}', 'Veldor', '127.0.0.1', {5}, '{9}', '{6}', '{7}', 'session.rec')
)",
            version.number, features, m_key.modulus(), Account, Password, port, Token, SessionKey,
            m_key.publicExponent(), Character);
    }

    // Runs lumora in the work directory until it exits (true) or the limit passes.
    bool run()
    {
        const std::string out = (m_dir / "output.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, (m_dir / "work").c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> env{"HOME=" + (m_dir / "home").string(), "XDG_DATA_HOME=" + (m_dir / "home").string()};
        for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(Binary.c_str()), nullptr};
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, Binary.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string log() const { return readFile(m_dir / "output.txt"); }

    // The event lines of the log, in order.
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find("event ");
            if (at == std::string::npos) continue;
            std::string name = line.substr(at + 6);
            // The ping answer carries its time in milliseconds.
            if (name.starts_with("onPingBack(")) name = "onPingBack";
            out.push_back(name);
        }
        return out;
    }

    fs::path m_dir;
    const RsaTestKey m_key;
};

TEST_P(GameLoginTest, LogsInPlaysAndReplaysItsRecording)
{
    const auto& version = GetParam();
    FakeGameServer server({{"version", version.number},
                           {"features", version.features},
                           {"rsa", {{"n", m_key.modulus()}, {"d", m_key.privateExponent()}}},
                           {"login",
                            {{"account", Account},
                             {"password", Password},
                             {"character", Character},
                             {"challengeTimestamp", 0x11223344},
                             {"challengeRandom", 0x55}}},
                           {"steps", FakeGameServer::sessionWithPings(version.challenge, version.loginSuccess)}});
    ASSERT_NE(server.port(), 0) << "the fake game server did not start";
    writeInitLua(server.port());

    ASSERT_TRUE(run()) << log();
    EXPECT_EQ(server.errors(), "");
    EXPECT_THAT(server.messages(), ElementsAre("A0 02 00 01 00", "1D", "1E"));
    if (version.number >= 1200) {
        const auto world = server.events("world");
        ASSERT_EQ(world.size(), 1u);
        EXPECT_EQ(world[0]["name"], "Veldor");
    }
    // The live session, closed by the server, then the replay: its ping answers were the live
    // session's, so the replay sees the server's ping only.
    EXPECT_THAT(events(), ElementsAre("onLogin()", "onGameStart()", "onPingBack", "onPing()", "onGameEnd()",
                                      "onLogin()", "onGameStart()", "onPing()", "onGameEnd()"))
        << log();

    // The session's state as scripts read it at the game start, live and replayed.
    const std::string state = "state true LocalPlayer";
    const std::string text = log();
    const auto first = text.find(state);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find(state, first + 1), std::string::npos);

    const fs::path record = m_dir / "work" / "records" / "session.rec";
    ASSERT_TRUE(fs::exists(record));
    struct stat info
    {
    };
    ASSERT_EQ(stat(record.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    const auto logins = server.events("login");
    ASSERT_EQ(logins.size(), 1u);
    std::vector<std::string> secrets;
    for (const auto& secret : {Account, Password, Token, SessionKey, Character})
        for (auto& form : forms(secret)) secrets.push_back(form);
    for (const uint32_t word : logins[0]["fields"]["key"].get<std::vector<uint32_t>>())
        for (auto& form : keyWordForms(word)) secrets.push_back(form);
    const std::string recording = readFile(record);
    const std::string output = log();
    for (const auto& secret : secrets) {
        EXPECT_EQ(recording.find(secret), std::string::npos) << secret;
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, GameLoginTest,
    ::testing::Values(
        // Challenge, checksum, RSA and XTEA; login success: id, beat, can report bugs, two unused bytes.
        Version{1098, {1, 2, 3, 24, 50, 63}, "1F 44 33 22 11 55", "17 01 00 00 10 32 00 01 00 00"},
        // World-name line, block framing and sequence numbers; the challenge has one more byte and
        // the login success the exiva-options byte.
        Version{1412, {1, 2, 3, 24, 50, 63}, "1F 44 33 22 11 55 07", "17 01 00 00 10 32 00 01 00 00 00"}),
    [](const auto& info) { return std::to_string(info.param.number); });

} // namespace
