#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/core/scheduledevent.h"
#include "framework/luaengine/luaobject.h"
#include "framework/net/declarations.h"

// Replays the received messages of a recording made by PacketRecorder at their
// recorded times, so a session plays again without a server. Steps run as
// g_dispatcher events on the logic thread.
class PacketPlayer : public LuaObject
{
public:
    using Packet = std::shared_ptr<std::vector<uint8_t>>;
    using PacketCallback = std::function<void(const Packet&)>;
    using EndCallback = std::function<void(const std::error_code&)>;

    // Refuses a name that is not a plain file name (throws stdext::exception);
    // a file that cannot be read gives a player without packets.
    explicit PacketPlayer(std::string_view file);
    ~PacketPlayer() override;
    PacketPlayer(const PacketPlayer&) = delete;
    PacketPlayer& operator=(const PacketPlayer&) = delete;

    void start(PacketCallback packetCallback, EndCallback endCallback);
    void stop();
    // A message the protocol would have sent while playing: 0x14 ends the playback.
    void onOutputPacket(const OutputMessagePtr& packet);

    std::size_t inputPacketCount() const { return m_inputPackets.size(); }
    std::size_t outputPacketCount() const { return m_outputPackets.size(); }

private:
    struct Record
    {
        int64_t time;
        Packet bytes;
    };

    void process();
    void schedule(int32_t delay);
    void finish();

    int64_t m_startTime{0};
    ScheduledEventPtr m_event;
    std::deque<Record> m_inputPackets;
    std::deque<Record> m_outputPackets;
    PacketCallback m_packetCallback;
    EndCallback m_endCallback;
};

using PacketPlayerPtr = std::shared_ptr<PacketPlayer>;
