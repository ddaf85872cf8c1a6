#pragma once

// What the sound tests share: OpenAL Soft's wave writer as the output device,
// sound files at the virtual root, driven clocks and sox's view of the output.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <AL/al.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "framework/sound/oggfixture.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"
#include "framework/stdext/thread.h"

namespace soundfixture {

// The library reads its configuration once per process, so each test program
// calls this before its first library call, with its own output file.
inline std::filesystem::path configureWaveWriter(const std::filesystem::path& wav, const std::string& extra = {})
{
    static testing_fs::TempDir configDir;
    const auto conf = configDir / "alsoft.conf";
    testing_fs::writeText(conf, "[general]\ndrivers = wave\n" + extra + "\n[wave]\nfile = " + wav.string() + "\n");
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    return wav;
}

// Driven clocks for the poll and the fades, in milliseconds.
struct Clocks
{
    static inline int64_t poll = 1000;
    static inline int64_t fade = 1000;
    static int64_t pollNow() { return poll; }
    static int64_t fadeNow() { return fade; }
    // The manager keeps the time of its last working poll, so the clocks only move forward.
    static void drive() { g_sounds.setTimeSources(pollNow, fadeNow); }
};

// Sound files in a temporary directory mounted at the virtual root.
class SoundFiles
{
public:
    SoundFiles() { g_resources.addSearchPath(m_root.path().string(), true); }
    ~SoundFiles() { g_resources.removeSearchPath(m_root.path().string()); }
    SoundFiles(const SoundFiles&) = delete;
    SoundFiles& operator=(const SoundFiles&) = delete;

    void write(const std::string& name, const std::string& bytes) { testing_fs::writeText(m_root / name, bytes); }
    void tone(const std::string& name, const Tone& tone) { write(name, encodeOgg(tone)); }

private:
    testing_fs::TempDir m_root;
};

// The worker pool's log lines come back through the dispatcher, as on the logic thread.
inline void becomeLogicThread()
{
    g_eventThreadId = stdext::getThreadId();
}

// One working poll: the driven clock moves on by the poll interval.
inline void pollOnce()
{
    Clocks::poll += SoundManager::PollInterval;
    g_sounds.poll();
    g_dispatcher.poll();
}

// Polls until the decoding tasks have all been collected; bounded by wall time.
inline bool pollUntilDecoded()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_sounds.getPendingLoadCount() > 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pollOnce();
    }
    g_dispatcher.poll();
    return true;
}

// Polls while the library mixes in real time; the wave writer keeps its own pace.
inline void pollFor(std::chrono::milliseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pollOnce();
    }
}

inline bool isPlayed(const SoundSourcePtr& source)
{
    const auto& played = g_sounds.getPlayedSources();
    return std::find(played.begin(), played.end(), source) != played.end();
}

// An integer property of the source's library object.
inline int sourceInt(const SoundSourcePtr& source, int property)
{
    ALint value = -1;
    alGetSourcei(source->getSourceId(), property, &value);
    return value;
}

struct SoxStat
{
    double maximum{-1};
    double rms{-1};
};

// sox's statistics of a written wave file, or of one of its channels (1 is the left).
inline std::optional<SoxStat> soxStat(const std::filesystem::path& wav, int channel = 0)
{
    const std::string remix = std::to_string(channel);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (channel > 0)
            execlp("sox", "sox", wav.c_str(), "-n", "remix", remix.c_str(), "stat", static_cast<char*>(nullptr));
        else
            execlp("sox", "sox", wav.c_str(), "-n", "stat", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char chunk[512];
    for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof(chunk))) > 0;) text.append(chunk, static_cast<size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;

    auto valueAfter = [&text](const std::string& label) {
        const auto at = text.find(label);
        return at == std::string::npos ? -1.0 : std::atof(text.c_str() + text.find(':', at) + 1);
    };
    return SoxStat{valueAfter("Maximum amplitude"), valueAfter("RMS     amplitude")};
}

} // namespace soundfixture
