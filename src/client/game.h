#pragma once

#include <bitset>
#include <cstdint>

#include "client/const.h"

// The game session. This holds the versions and the feature set that data
// readers, world objects and the protocol branch on.
class Game
{
public:
    // The first protocol version whose sprites come from sprite sheets.
    static constexpr uint16_t FirstSheetProtocolVersion = 1281;

    uint16_t getProtocolVersion() const { return m_protocolVersion; }
    void setProtocolVersion(uint16_t version) { m_protocolVersion = version; }
    uint16_t getClientVersion() const { return m_clientVersion; }
    // A new client version starts with no features; the modules enable them after it.
    void setClientVersion(uint16_t version);

    // Feature numbers of LastGameFeature or more raise "invalid bitset position".
    bool getFeature(int feature) const;
    void enableFeature(int feature) { setFeature(feature, true); }
    void disableFeature(int feature) { setFeature(feature, false); }
    void setFeature(int feature, bool enabled);

    bool isUsingProtobuf() const;

private:
    static std::size_t checkedFeature(int feature);

    uint16_t m_protocolVersion = 0;
    uint16_t m_clientVersion = 0;
    std::bitset<Qel::LastGameFeature> m_features;
};

extern Game g_game;
