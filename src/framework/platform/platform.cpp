/*
 * Translates device types and operating systems to short names and back through two constant
 * tables. Both directions scan a table linearly and take the first match, so a new platform needs
 * only a row there and the matching array size.
 */
#include "framework/platform/platform.h"

#include <array>
#include <utility>

namespace {

// Browser has no short name.
constexpr std::array<std::pair<Platform::DeviceType, std::string_view>, 3> DeviceNames{{
    {Platform::Desktop, "desktop"},
    {Platform::Mobile, "mobile"},
    {Platform::Console, "console"},
}};

constexpr std::array<std::pair<Platform::OperatingSystem, std::string_view>, 5> OsNames{{
    {Platform::Windows, "windows"},
    {Platform::Linux, "linux"},
    {Platform::macOS, "macos"},
    {Platform::Android, "android"},
    {Platform::iOS, "ios"},
}};

template <typename Table, typename Key> std::string nameOf(const Table& table, Key key)
{
    for (const auto& [value, name] : table)
        if (value == key) return std::string(name);
    // A key without a row, such as Browser, gives an empty string.
    return {};
}

template <typename Value, std::size_t N>
Value valueOf(const std::array<std::pair<Value, std::string_view>, N>& table, std::string_view name)
{
    for (const auto& [value, entry] : table)
        if (entry == name) return value;
    // An unlisted name gives the enumerator of value 0; the comparison is case-sensitive, so
    // "Linux" does not find "linux".
    return Value{};
}

} // namespace

std::string Platform::getDeviceShortName(DeviceType type) const
{
    // Passing DeviceUnknown asks for the name of the device in m_device.
    return nameOf(DeviceNames, type == DeviceUnknown ? m_device.type : type);
}

std::string Platform::getOsShortName(OperatingSystem os) const
{
    return nameOf(OsNames, os == OsUnknown ? m_device.os : os);
}

Platform::DeviceType Platform::getDeviceTypeByName(std::string_view shortName)
{
    return valueOf(DeviceNames, shortName);
}

Platform::OperatingSystem Platform::getOsByName(std::string_view shortName)
{
    return valueOf(OsNames, shortName);
}
