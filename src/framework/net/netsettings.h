#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the network layer reads of the game session: the client layer sets these
// whenever its own values change, so the framework never depends on the game.
class NetSettings
{
public:
    // From this version on frames use 8-byte blocks and messages reserve 7 header bytes.
    static constexpr uint16_t BlockFramingVersion = 1405;
    // From this version on a connection starts with the world-name line and sequence numbers.
    static constexpr uint16_t WorldNameVersion = 1200;

    static void setClientVersion(uint16_t version);
    static uint16_t getClientVersion();
    static bool useBlockFraming() { return getClientVersion() >= BlockFramingVersion; }
    // Room kept in front of every message body for the frame fields.
    static uint8_t maxHeaderSize() { return useBlockFraming() ? 7 : 8; }

    // Logic thread only.
    static void setWorldName(std::string_view name);
    static const std::string& getWorldName();
};
