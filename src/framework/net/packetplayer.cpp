#include "packetplayer.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <asio/error.hpp>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/net/outputmessage.h"
#include "framework/net/packetrecorder.h"

namespace {

constexpr int32_t FirstStepDelay = 50;
constexpr uint8_t LogoutOpcode = 0x14;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two characters a byte; a pair that is not hex keeps the value of its leading hex digit.
std::vector<uint8_t> parseHex(std::string_view word)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(word.size() / 2 + 1);
    for (std::size_t pos = 0; pos < word.size(); pos += 2) {
        const int high = hexValue(word[pos]);
        const int low = pos + 1 < word.size() ? hexValue(word[pos + 1]) : -1;
        if (high < 0)
            bytes.push_back(0);
        else
            bytes.push_back(static_cast<uint8_t>(low < 0 ? high : high * 16 + low));
    }
    return bytes;
}

} // namespace

PacketPlayer::PacketPlayer(std::string_view file)
{
    const std::string path = PacketRecorder::recordPath(file);
    std::ifstream stream(path);
    // Playback of nothing looks like a replay that ended at once: a typo in the name must show.
    const auto refuse = [&path] {
        g_logger.warning("packet recording '{}' cannot be read: {}", path, std::strerror(errno));
    };
    if (!stream) {
        refuse();
        return;
    }
    // Line by line: a message without bytes ends in the blank, and must not take
    // the next line's direction for its bytes.
    std::string line;
    for (int lineNumber = 1; std::getline(stream, line); ++lineNumber) {
        std::istringstream items(line);
        std::string direction;
        int64_t time = 0;
        std::string hex;
        if (!(items >> direction)) continue;
        if (!(items >> time)) break;
        // Delays are scheduled in 32-bit milliseconds.
        if (time > INT32_MAX) {
            g_logger.warning("record '{}' line {}: time {} out of range", file, lineNumber, time);
            continue;
        }
        items >> hex;
        auto& packets = direction == "<" ? m_inputPackets : m_outputPackets;
        if (direction == "<" || direction == ">")
            packets.push_back({time, std::make_shared<std::vector<uint8_t>>(parseHex(hex))});
    }
    // A directory of that name opens and fails at the first read.
    if (stream.bad()) refuse();
}

PacketPlayer::~PacketPlayer()
{
    stop();
}

void PacketPlayer::start(PacketCallback packetCallback, EndCallback endCallback)
{
    m_startTime = g_clock.millis();
    m_packetCallback = std::move(packetCallback);
    m_endCallback = std::move(endCallback);
    schedule(FirstStepDelay);
}

void PacketPlayer::stop()
{
    if (m_event) {
        m_event->cancel();
        m_event = nullptr;
    }
}

void PacketPlayer::onOutputPacket(const OutputMessagePtr& packet)
{
    if (packet->getMessageSize() > 0 && packet->getHeaderBuffer()[0] == LogoutOpcode) finish();
}

void PacketPlayer::schedule(int32_t delay)
{
    // The dispatcher must not keep a player alive that its protocol let go.
    std::weak_ptr<PacketPlayer> weak = std::static_pointer_cast<PacketPlayer>(shared_from_this());
    m_event = g_dispatcher.scheduleEvent(
        [weak] {
            if (auto self = weak.lock()) self->process();
        },
        delay);
}

void PacketPlayer::process()
{
    while (!m_inputPackets.empty()) {
        const Record& next = m_inputPackets.front();
        const int64_t delay = next.time + m_startTime - g_clock.millis();
        if (delay > 1) {
            schedule(static_cast<int32_t>(delay));
            return;
        }
        const Packet bytes = next.bytes;
        m_inputPackets.pop_front();
        if (m_packetCallback) m_packetCallback(bytes);
    }
    finish();
}

void PacketPlayer::finish()
{
    // Ends once: a later logout message or step finds no callback.
    auto endCallback = std::move(m_endCallback);
    m_endCallback = nullptr;
    m_packetCallback = nullptr;
    if (endCallback) endCallback(asio::error::make_error_code(asio::error::eof));
    stop();
}
