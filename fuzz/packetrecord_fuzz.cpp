// Hands arbitrary bytes to the packet player as a recording file: the lines,
// times and hex words of a file that a user or another program may have written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "framework/core/logger.h"
#include "framework/net/packetplayer.h"
#include "framework/net/packetrecorder.h"

namespace {

// The recording lives in a directory of its own; the fuzzer's own paths are relative to where it started.
int g_startDir = -1;
int g_recordDir = -1;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every refused line logs; the log would cost more than the reading.
    g_logger.setLevel(Fw::LogFatal);
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-packetrecord-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::filesystem::create_directory(std::filesystem::path(pattern) / PacketRecorder::RecordsDir);
    g_startDir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    g_recordDir = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_startDir < 0 || g_recordDir < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (::fchdir(g_recordDir) != 0) std::abort();
    {
        std::ofstream file(PacketRecorder::recordPath("input.rec"), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto player = std::make_shared<PacketPlayer>("input.rec");
    // Every line holds at most one message.
    if (player->inputPacketCount() + player->outputPacketCount() > size) std::abort();
    if (::fchdir(g_startDir) != 0) std::abort();
    return 0;
}
