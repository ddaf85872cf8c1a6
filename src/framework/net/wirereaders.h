#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/net/inputmessage.h"

// Readers of the lists a message carries: a count, then that many entries in order.
namespace wire {

// One value of a wire type: an unsigned integer of 8 to 64 bits, or a string.
template <typename T> T read(InputMessage& msg)
{
    static_assert(std::is_same_v<T, std::string> || std::is_unsigned_v<T>);
    if constexpr (std::is_same_v<T, std::string>)
        return msg.getString();
    else if constexpr (sizeof(T) == 1)
        return msg.getU8();
    else if constexpr (sizeof(T) == 2)
        return msg.getU16();
    else if constexpr (sizeof(T) == 4)
        return msg.getU32();
    else
        return msg.getU64();
}

// count entries, each made by read(), in order. A minEntrySize other than 0 checks the count
// against what is left first (InputMessage::checkCount); with 0 the entries are read until the
// message runs out.
template <typename Read> auto readList(InputMessage& msg, uint32_t count, uint32_t minEntrySize, Read&& read)
{
    std::vector<std::decay_t<decltype(read())>> entries;
    if (minEntrySize != 0) {
        msg.checkCount(count, minEntrySize);
        entries.reserve(count);
    }
    for (uint32_t i = 0; i < count; ++i) entries.push_back(read());
    return entries;
}

// count values of a wire type, read until the message runs out.
template <typename T> std::vector<T> readValues(InputMessage& msg, uint32_t count)
{
    return readList(msg, count, 0, [&msg] { return read<T>(msg); });
}

// count integers, the count checked against what is left before any is read.
template <typename T> std::vector<T> readCheckedValues(InputMessage& msg, uint32_t count)
{
    static_assert(std::is_unsigned_v<T>);
    return readList(msg, count, sizeof(T), [&msg] { return read<T>(msg); });
}

// A count of the wire type Count, then that many values of T.
template <typename Count, typename T> std::vector<T> readCountedValues(InputMessage& msg)
{
    return readValues<T>(msg, read<Count>(msg));
}

} // namespace wire
