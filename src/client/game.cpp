/*
 * Holds the session's version and feature switches, which decide whether assets are read as
 * protobuf.
 */
#include "client/game.h"

#include "framework/stdext/exception.h"

Game g_game;

void Game::setClientVersion(uint16_t version)
{
    // A new version clears every feature, so features must be set after it; repeating the current
    // version keeps them.
    if (version == m_clientVersion) return;
    m_features.reset();
    m_clientVersion = version;
}

std::size_t Game::checkedFeature(int feature)
{
    // Rejects indexes outside 0 to LastGameFeature - 1 before the conversion to unsigned.
    if (feature < 0 || feature >= Qel::LastGameFeature) throw stdext::exception("invalid bitset position");
    return static_cast<std::size_t>(feature);
}

bool Game::getFeature(int feature) const
{
    return m_features.test(checkedFeature(feature));
}

void Game::setFeature(int feature, bool enabled)
{
    m_features.set(checkedFeature(feature), enabled);
}

bool Game::isUsingProtobuf() const
{
    return m_protocolVersion >= FirstSheetProtocolVersion && !m_features.test(Qel::GameLoadSprInsteadProtobuf);
}
