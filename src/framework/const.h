#pragma once

#include <cstdint>

// The framework's enumerations, shared by every subsystem and by the scripts.
namespace Fw {

enum LogLevel : uint8_t
{
    LogFine = 0,
    LogDebug,
    LogInfo,
    LogWarning,
    LogError,
    LogFatal
};

} // namespace Fw
