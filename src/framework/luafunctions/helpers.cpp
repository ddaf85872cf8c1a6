/*
 * Global conversion and text functions for scripts: shapes and colours to and from text, IPv4
 * addresses as numbers, subnet lists, word capitals and regex matching. The shape and colour
 * parsers share readOr, which answers bad text with a fallback value, while stringtoip and an
 * oversized subnet raise an error. The address functions share one number format, built by
 * toNetworkNumber and undone by fromNetworkNumber. Fixed limits bound the size of subnet lists and
 * regex work.
 */
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/address_v4.hpp>
#include <asio/system_error.hpp>
#include <fmt/format.h>

#include "framework/core/color.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

namespace {

// Whole-text read: trailing text of any kind, blanks included, fails.
template <typename T> T readOr(std::string_view text, const T& fallback)
{
    std::istringstream in{std::string(text)};
    T value;
    try {
        in >> value;
    } catch (const std::exception&) {
        // A malformed colour text ("rgb(x,0,0)", "#gg0000") throws from its reader.
        return fallback;
    }
    // Reading a last number up to the end of the text sets eof, so "10 20" passes as a point,
    // while "10 20 " stops before the end and gives the fallback.
    if (!in.eof() || in.fail() || in.bad()) return fallback;
    return value;
}

template <typename T> std::string twoInts(T a, T b)
{
    std::ostringstream out;
    out << a << ' ' << b;
    return out.str();
}

// Address numbers keep the first octet in the lowest byte.
uint32_t toNetworkNumber(const asio::ip::address_v4& address)
{
    const auto bytes = address.to_bytes();
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

asio::ip::address_v4 fromNetworkNumber(uint32_t number)
{
    return asio::ip::address_v4(asio::ip::address_v4::bytes_type{uint8_t(number), uint8_t(number >> 8),
                                                                 uint8_t(number >> 16), uint8_t(number >> 24)});
}

// Below /5 the list outgrows the largest array a LuaJIT table holds (2^27
// slots), and a /0 would first fill 16 GB; refuse before allocating.
constexpr int MinSubnetPrefix = 5;
// The most addresses a list may hold: those of a /MinSubnetPrefix.
constexpr uint32_t MaxSubnetAddresses = 1u << (32 - MinSubnetPrefix);
// std::regex recurses per character, so long texts could overflow the stack.
constexpr std::size_t MaxRegexText = 64 * 1024;
// Ends the loop for patterns that match empty text: "x*" on "abc" consumes nothing and would
// otherwise match forever.
constexpr int MaxRegexMatches = 10000;

std::vector<uint32_t> listSubnetAddresses(uint32_t address, uint8_t bits)
{
    // A single address is returned as given, without the last-octet filter below. Shifting a
    // 32-bit value by 32 or more would also be undefined.
    if (bits >= 32) return {address};
    if (bits < MinSubnetPrefix)
        throw stdext::exception(
            fmt::format("listSubnetAddresses: prefix /{} lists more than {} addresses", int(bits), MaxSubnetAddresses));
    const uint32_t hostMask = 0xFFFFFFFFu >> bits;
    const uint32_t network = fromNetworkNumber(address).to_uint() & ~hostMask;
    std::vector<uint32_t> result;
    result.reserve(std::size_t(hostMask) + 1);
    for (uint32_t host = 0;; ++host) {
        const uint32_t candidate = toNetworkNumber(asio::ip::address_v4(network | host));
        // The last octet is the top byte in this number format. The filter looks at that octet
        // alone, so a /23 loses four of its 512 addresses, not two.
        const uint8_t last = uint8_t(candidate >> 24);
        if (last != 0 && last != 255) result.push_back(candidate);
        if (host == hostMask) break;
    }
    return result;
}

// Returns one row per match, the whole match first and then its groups: "a1b2" with
// "([a-z])([0-9])" gives {a1, a, 1} and {b2, b, 2}. The text is a copy because the loop consumes
// it.
std::vector<std::vector<std::string>> regexMatch(std::string text, const std::string& pattern)
{
    std::vector<std::vector<std::string>> result;
    if (text.size() > MaxRegexText) {
        g_logger.warning("regexMatch: a text of {} bytes is over the limit of {} bytes; nothing is matched",
                         text.size(), MaxRegexText);
        return result;
    }
    if (text.empty() || pattern.empty()) return result;
    try {
        const std::regex expression(pattern);
        std::smatch match;
        for (int i = 0; i < MaxRegexMatches && std::regex_search(text, match, expression); ++i) {
            std::vector<std::string> groups;
            groups.reserve(match.size());
            // Copied into strings before the erase below, which invalidates the iterators that
            // match holds into text. A group that took no part becomes an empty string, so the
            // rows keep equal length.
            for (const auto& group : match) groups.push_back(group.matched ? group.str() : std::string());
            result.push_back(std::move(groups));
            // The suffix: an empty match at the start matches there again, up to the limit.
            text.erase(0, std::size_t(match.position(0) + match.length(0)));
        }
    } catch (const std::exception&) {
        // A pattern that does not compile or exhausts the engine ends the matching.
    }
    return result;
}

} // namespace

namespace luafunctions {

void registerGlobalHelpers()
{
    // The texts end at their first zero byte.
    g_lua.bindGlobalFunction("torect", [](std::string_view v) { return readOr<Rect>(v, Rect()); });
    g_lua.bindGlobalFunction("topoint", [](std::string_view v) { return readOr<Point>(v, Point()); });
    g_lua.bindGlobalFunction("tocolor", [](std::string_view v) { return readOr<Color>(v, Color(0xFFFFFFFFu)); });
    g_lua.bindGlobalFunction("tosize", [](std::string_view v) { return readOr<Size>(v, Size(-1, -1)); });
    g_lua.bindGlobalFunction("recttostring", [](const Rect& v) {
        std::ostringstream out;
        out << v.x() << ' ' << v.y() << ' ' << v.width() << ' ' << v.height();
        return out.str();
    });
    g_lua.bindGlobalFunction("pointtostring", [](const Point& v) { return twoInts(v.x, v.y); });
    g_lua.bindGlobalFunction("colortostring", [](const Color& v) {
        // The '#', eight hex digits and the closing zero fill the ten bytes exactly; the cast to
        // uint8_t in channel keeps each value to two digits. A channel of 0.5 scales to 127.5, is
        // cut to 127 and prints as 7f.
        char text[10];
        const auto channel = [](float c) { return unsigned(static_cast<uint8_t>(static_cast<int>(c * 255.0f))); };
        std::snprintf(text, sizeof(text), "#%02x%02x%02x%02x", channel(v.rF()), channel(v.gF()), channel(v.bF()),
                      channel(v.aF()));
        return std::string(text);
    });
    g_lua.bindGlobalFunction("sizetostring", [](const Size& v) { return twoInts(v.width(), v.height()); });
    g_lua.bindGlobalFunction("iptostring", [](uint32_t v) { return fromNetworkNumber(v).to_string(); });
    g_lua.bindGlobalFunction("stringtoip", [](const std::string& v) {
        asio::error_code error;
        const auto address = asio::ip::make_address_v4(v, error);
        if (error) throw asio::system_error(error);
        return double(toNetworkNumber(address));
    });
    g_lua.bindGlobalFunction("listSubnetAddresses",
                             [](uint32_t address, uint8_t bits) { return listSubnetAddresses(address, bits); });
    g_lua.bindGlobalFunction("ucwords", [](std::string text) {
        bool wordStart = true;
        for (char& c : text) {
            // isspace and toupper need a value in the unsigned char range, and a plain char may be
            // negative.
            const auto byte = static_cast<unsigned char>(c);
            if (std::isspace(byte)) {
                wordStart = true;
                continue;
            }
            // The other letters keep their case: "hello wORLD" becomes "Hello WORLD".
            if (wordStart) c = static_cast<char>(std::toupper(byte));
            wordStart = false;
        }
        return text;
    });
    g_lua.bindGlobalFunction(
        "regexMatch", [](const std::string& text, const std::string& pattern) { return regexMatch(text, pattern); });
}

} // namespace luafunctions
