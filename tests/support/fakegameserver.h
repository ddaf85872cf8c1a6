#pragma once

// Runs tests/support/fake_game_server.py with a scenario and reads its transcript:
// one JSON object per line, written as the server goes (see the script's help text).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/peerprocess.h"
#include "support/testpaths.h"

class FakeGameServer
{
public:
    // The scenario's "transcript" is filled in here; the files live in a scratch folder.
    explicit FakeGameServer(nlohmann::json scenario)
    {
        static int count = 0;
        m_dir = std::filesystem::temp_directory_path() /
                ("lumora-gameserver-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_transcript = m_dir / "transcript.jsonl";
        scenario["transcript"] = m_transcript.string();
        const auto scenarioPath = m_dir / "scenario.json";
        std::ofstream(scenarioPath) << scenario.dump(2);
        m_process = std::make_unique<peerprocess::PeerProcess>(
            std::vector<std::string>{"python3", script(), scenarioPath.string()});
    }
    ~FakeGameServer()
    {
        m_process.reset();
        std::filesystem::remove_all(m_dir);
    }
    FakeGameServer(const FakeGameServer&) = delete;
    FakeGameServer& operator=(const FakeGameServer&) = delete;

    static std::string script() { return testpaths::supportFile("fake_game_server.py"); }

    uint16_t port() const { return m_process->port(); }

    // The steps of a session with feature 24: the challenge, the login, its success and the
    // game start (whose fight-mode message the client sends), the client's ping answered, the
    // server's ping, then the server's close.
    static nlohmann::json sessionWithPings(const std::string& challenge, const std::string& loginSuccess)
    {
        return nlohmann::json::array({
            {{"send", challenge}},
            {{"expect", "login"}},
            {{"send", loginSuccess}},
            {{"send", "0F"}},
            // fight mode 2, chase mode 0, safe fight on, PvP mode 0 (feature 50)
            {{"expect", "A0 02 00 01 00"}},
            {{"expect", "1D"}},
            {{"send", "1E"}},
            {{"send", "1D"}},
            {{"expect", "1E"}},
            {{"close", true}},
        });
    }

    // Every event so far, in order.
    std::vector<nlohmann::json> events() const
    {
        std::vector<nlohmann::json> out;
        std::ifstream file(m_transcript);
        std::string line;
        while (std::getline(file, line))
            if (!line.empty() && line.back() == '}') out.push_back(nlohmann::json::parse(line));
        return out;
    }
    // The events of one kind ("login", "message", ...).
    std::vector<nlohmann::json> events(const std::string& kind) const
    {
        std::vector<nlohmann::json> out;
        for (auto& event : events())
            if (event["event"] == kind) out.push_back(event);
        return out;
    }
    // True once the scenario ran to its end or failed on any connection.
    bool finished() const { return !events("done").empty() || !events("error").empty(); }
    // The error texts, one per line, for failure messages; empty when there are none.
    std::string errors() const
    {
        std::string text;
        for (const auto& event : events("error")) text += event["text"].get<std::string>() + "\n";
        return text;
    }
    // The hex of every client message after the login, in order.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& event : events("message")) out.push_back(event["hex"]);
        return out;
    }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_transcript;
    std::unique_ptr<peerprocess::PeerProcess> m_process;
};
