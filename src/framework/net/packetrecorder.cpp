#include "packetrecorder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "framework/stdext/exception.h"

std::string PacketRecorder::recordPath(std::string_view file)
{
    // The name may come from a script or a command line: it must not leave "records".
    if (file.empty() || file == "." || file == ".." || file.find_first_of("/\\") != std::string_view::npos ||
        file.find('\0') != std::string_view::npos)
        throw stdext::exception("invalid record file name '{}': a plain file name inside \"{}\" is required", file,
                                RecordsDir);
    return fmt::format("{}/{}", RecordsDir, file);
}

PacketRecorder::PacketRecorder(std::string_view file) : m_startTime(g_clock.millis())
{
    const std::string path = recordPath(file);
    std::error_code ignored;
    std::filesystem::create_directory(std::string(RecordsDir), ignored);
    // A recording holds the whole session: owner-only, and never through a planted link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        g_logger.debug("packet recording '{}' not opened: {}", path, std::strerror(errno));
        return;
    }
    // An older file of that name may have had a wider mode.
    ::fchmod(fd, 0600);
    m_stream = ::fdopen(fd, "w");
    if (!m_stream) ::close(fd);
}

PacketRecorder::~PacketRecorder()
{
    if (m_stream) std::fclose(m_stream);
}

void PacketRecorder::addOutputPacket(const OutputMessagePtr& packet, bool rawPacket)
{
    if (packet->isSecret() || (!rawPacket && m_skipLogin)) {
        m_skipLogin = false;
        return;
    }
    writeLine('>', packet->getHeaderBuffer(), packet->getMessageSize());
}

void PacketRecorder::addInputPacket(const InputMessagePtr& packet)
{
    const uint32_t payload = packet->getMaxHeaderSize();
    const uint32_t end = packet->getHeaderPos() + packet->getMessageSize();
    writeLine('<', packet->data() + payload, end > payload ? end - payload : 0);
}

void PacketRecorder::writeLine(char direction, const uint8_t* data, std::size_t size)
{
    if (!m_stream) return;
    std::string line = fmt::format("{} {} ", direction, g_clock.millis() - m_startTime);
    line.reserve(line.size() + size * 2 + 1);
    static constexpr char Digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < size; ++i) {
        line += Digits[data[i] >> 4];
        line += Digits[data[i] & 0x0F];
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), m_stream);
    // A session that ends in a crash keeps what was recorded.
    std::fflush(m_stream);
}
