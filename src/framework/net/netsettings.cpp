/*
 * Keeps the client version and world name process-wide; the version is atomic, so other threads
 * may read it, while the name has no lock.
 */
#include "netsettings.h"

#include <atomic>

namespace {

std::atomic<uint16_t> clientVersion{0};
std::string worldName;

} // namespace

void NetSettings::setClientVersion(uint16_t version)
{
    clientVersion.store(version, std::memory_order_relaxed);
}

uint16_t NetSettings::getClientVersion()
{
    return clientVersion.load(std::memory_order_relaxed);
}

void NetSettings::setWorldName(std::string_view name)
{
    worldName = name;
}

const std::string& NetSettings::getWorldName()
{
    return worldName;
}
