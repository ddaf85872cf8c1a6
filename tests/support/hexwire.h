#pragma once

// Game messages written as hex text, and messages as the connection hands them on.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/net/inputmessage.h"

// Little-endian fields as hex text.
inline std::string hex8(unsigned value)
{
    static const char* digits = "0123456789ABCDEF";
    return {' ', digits[(value >> 4) & 15], digits[value & 15], ' '};
}
inline std::string hex16(unsigned value)
{
    return hex8(value & 0xFF) + hex8(value >> 8);
}
inline std::string hex32(uint32_t value)
{
    return hex16(value & 0xFFFF) + hex16(value >> 16);
}
inline std::string hexPos(int x, int y, int z)
{
    return hex16(static_cast<unsigned>(x)) + hex16(static_cast<unsigned>(y)) + hex8(static_cast<unsigned>(z));
}
inline std::string hexString(const std::string& text)
{
    std::string out = hex16(static_cast<unsigned>(text.size()));
    for (const unsigned char c : text) out += hex8(c);
    return out;
}

// A received message holding `body` (the bytes after the header), read from its start.
inline InputMessagePtr incomingMessage(const std::string& body)
{
    const auto message = std::make_shared<InputMessage>();
    message->setBuffer(body);
    message->setHeaderPos(message->getMaxHeaderSize());
    message->setMessageSize(static_cast<uint32_t>(body.size()));
    return message;
}
