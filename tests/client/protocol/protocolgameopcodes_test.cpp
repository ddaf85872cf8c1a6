#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/progressionfixture.h"

namespace {

using OpcodeTableTest = progression::ProgressionTest;

// The server opcodes that carry a message, as ranges.
const std::vector<std::pair<int, int>> MessageOpcodes = {
    {0x0A, 0x0B}, {0x0F, 0x0F}, {0x11, 0x11}, {0x14, 0x1F}, {0x28, 0x2B}, {0x32, 0x38}, {0x3C, 0x3D}, {0x43, 0x43},
    {0x4B, 0x4B}, {0x5B, 0x5F}, {0x61, 0x73}, {0x75, 0x7F}, {0x82, 0x98}, {0x9A, 0xBB}, {0xBD, 0xC1}, {0xC3, 0xC4},
    {0xC6, 0xC8}, {0xCA, 0xCA}, {0xCC, 0xDA}, {0xDC, 0xE2}, {0xE4, 0xF6}, {0xF8, 0xFE},
};

// Message opcodes whose handlers are not in the table yet; each one that lands leaves this list.
const std::set<int> Pending = {};

// Each opcode alone in a message: a message opcode reaches its handler (which may find its body
// missing), any other takes the unknown road with its warning.
TEST_F(OpcodeTableTest, EveryMessageOpcodeHasItsHandler)
{
    std::set<int> messages;
    for (const auto& [first, last] : MessageOpcodes)
        for (int opcode = first; opcode <= last; ++opcode) messages.insert(opcode);
    std::set<int> unknownMessages;
    for (int opcode = 0; opcode <= 0xFF; ++opcode) {
        version(1281);
        log.restart();
        char body[] = {static_cast<char>(opcode), 0};
        protocol->receive(std::string(body, 1));
        const bool unknown = log.contains("Unhandled opcode 0x");
        if (messages.contains(opcode)) {
            if (unknown) unknownMessages.insert(opcode);
        } else {
            EXPECT_TRUE(unknown) << "opcode " << opcode << " has a handler but no message";
        }
    }
    std::string still;
    for (const int opcode : unknownMessages) still += fmt::format("0x{:02X}, ", opcode);
    EXPECT_EQ(unknownMessages, Pending) << "still on the unknown road: " << still;
}

} // namespace
