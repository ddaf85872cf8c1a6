// Writes the seed inputs of the recording, relay, login-reply and archive fuzz
// targets with the program's own writers (libarchive writes the archives):
//   write_fuzz_seeds <seeds directory, e.g. fuzz/seeds>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "../downloads/zipwriter.h"
#include "framework/core/clock.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "framework/net/packetrecorder.h"
#include "framework/net/proxyrelay.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Creates the directory on demand and overwrites an earlier seed of the same name. Binary mode
// keeps the bytes as given.
void writeSeed(const fs::path& dir, const std::string& name, const std::string& bytes)
{
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

OutputMessagePtr outgoing(std::initializer_list<uint8_t> bytes)
{
    auto message = OutputMessage::create();
    for (const uint8_t byte : bytes) message->addU8(byte);
    return message;
}

// A game message as a connection frames it: its own 2-byte length, then the body.
std::string framedMessage(const std::string& text)
{
    auto message = OutputMessage::create();
    message->addU8(0x14);
    message->addString(text);
    // The size is taken before the prefix is added, so the length counts the body alone; the next
    // line reads the size again, after the prefix.
    message->prependU16(static_cast<uint16_t>(message->getMessageSize()));
    return {reinterpret_cast<const char*>(message->getHeaderBuffer()), message->getMessageSize()};
}

std::string frame(uint32_t session, uint32_t number, uint32_t third, const std::string& rest = {})
{
    const auto bytes =
        relayframe::make(session, number, third, reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    return {bytes->begin(), bytes->end()};
}

// PacketRecorder puts its file in records under the working directory, so the recording is made in
// a temporary directory and copied out. The seeds path must be absolute, because the working
// directory is still the temporary one when the seed is written.
void writeRecordings(const fs::path& seeds)
{
    const fs::path work = fs::temp_directory_path() / ("lumora-seeds-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path previous = fs::current_path();
    fs::current_path(work);
    {
        g_clock.update();
        PacketRecorder recorder("session.rec");
        recorder.addOutputPacket(outgoing({0x0A, 1, 2, 3}), true); // the world-name line
        recorder.addOutputPacket(outgoing({0x0A, 9, 9}));          // the login, never written
        auto in = InputMessage::create();
        using namespace std::string_literals;
        // The s suffix keeps the zero bytes inside the bodies, where a plain literal would be cut
        // short. The sleep and the clock update move the program time on, so that the packets do
        // not all share one time.
        for (const std::string& body : {"\x0A\x01\x02"s, ""s, "\x64\x10\x00\x20\x00\x07"s}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            g_clock.update();
            in->reset();
            in->fillBuffer(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint16_t>(body.size()));
            recorder.addInputPacket(in);
            recorder.addOutputPacket(outgoing({0x65}));
        }
        recorder.addOutputPacket(outgoing({0x14}));
    }
    // The recorder was destroyed at the end of the block above, so nothing writes to the file any
    // more when it is read.
    writeSeed(seeds / "packetrecord_fuzz", "session.rec", readFile(work / "records" / "session.rec"));
    // Leaves the directory before deleting it, or the process would keep a working directory that
    // is gone.
    fs::current_path(previous);
    fs::remove_all(work);
}

void writeRelayStreams(const fs::path& seeds)
{
    const fs::path dir = seeds / "relayframe_fuzz";
    const std::string pong = frame(0, 0, 0, std::string(4, '\0'));
    // Classic framing: out of order, a copy, acknowledgements, then the close.
    writeSeed(dir, "ordered",
              std::string(1, '\0') + pong + frame(7, 2, 1, framedMessage("two")) +
                  frame(7, 1, 0, framedMessage("one")) + frame(7, 2, 1, framedMessage("two")) +
                  frame(7, 3, 5, framedMessage("three")) + frame(7, relayframe::CloseNumber, 0));
    // Block framing: the length counts 8-byte blocks, then a 4-byte field.
    std::string blocks = std::string(1, '\1') + pong;
    // For number 2 the frame carries the bytes 02 00, the count of blocks with the low byte first,
    // then 8 * 2 + 4 = 20 times the letter c.
    for (uint32_t number = 1; number <= 3; ++number)
        blocks +=
            frame(7, number, number, std::string{char(number), 0} + std::string(8 * number + 4, char('a' + number)));
    writeSeed(dir, "blocks", blocks);
}

void writeLoginReplies(const fs::path& seeds)
{
    const fs::path dir = seeds / "loginreply_fuzz";
    // A seed is one status byte followed by the JSON text.
    const auto reply = [&](const std::string& name, uint8_t status, const json& body) {
        writeSeed(dir, name, std::string(1, char(status)) + body.dump());
    };
    reply("success", 0,
          {{"session", {{"key", "S3"}, {"expires", 1700000000}}},
           {"playdata",
            {{"characters", json::array({{{"name", "Ann"}, {"worldid", 1}}})},
             {"worlds", json::array({{{"id", 1}, {"name", "Veldra"}, {"port", 7172}}})}}}});
    // Here the session is a plain string instead of an object and both lists are empty; the
    // noworlds seed below has a null session and no worlds key.
    reply("stringsession", 0,
          {{"session", "abc"}, {"playdata", {{"characters", json::array()}, {"worlds", json::array()}}}});
    reply("errorcode", 0, {{"errorCode", 3}});
    reply("errormessage", 0, {{"errorCode", 6}, {"errorMessage", "Account disabled."}});
    reply("noworlds", 0, {{"session", nullptr}, {"playdata", {{"characters", json::array()}}}});
    reply("failed", 103, {{"errorCode", 401}, {"errorMessage", "Wrong password."}, {"sessionToken", "t0k3n"}});
}

using zipwriter::zipOf;

void writeArchives(const fs::path& seeds)
{
    const fs::path dir = seeds / "downloadarchive_fuzz";
    // In the rooted seed the flag byte is 2 | 1 = 3: bit 0 strips, and bits 1-2 hold 1, which
    // picks "data". The entry other/c.txt lies outside that root.
    const std::string text(300, 'x');
    // The flag byte: bit 0 strips the root, bits 1-2 pick it ("", "data", "data/", "/game/files/").
    writeSeed(dir, "rooted.zip",
              std::string(1, char(2 | 1)) + zipOf({{"data/", "", AE_IFDIR},
                                                   {"data/init.lua", "print('hi')"},
                                                   {"data/sub/b.png", text},
                                                   {"other/c.txt", "c"}},
                                                  "deflate"));
    // Names that climb upwards, start at the file system root or name a drive, one whose dots
    // resolve to a/c.txt, and a link to a place outside. Flag byte 0 strips nothing.
    writeSeed(dir, "escapes.zip",
              std::string(1, char(0)) + zipOf({{"../up.txt", "u"},
                                               {"/abs.txt", "a"},
                                               {"C:\\drive.txt", "d"},
                                               {"a/./b/../c.txt", "c"},
                                               {"link", "../outside", AE_IFLNK}},
                                              "store"));
    // Bit 3 is set and no archive follows: the rest is an entry path, a zero byte and a root. The
    // explicit length is 22 + 1 + 10 = 33; without it the string would end at the zero byte.
    writeSeed(dir, "entrypath", std::string(1, char(8 | 1)) + std::string("game/files/../../x.txt\0game/files", 33));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seeds directory>\n", argv[0]);
        return 2;
    }
    // Made absolute before writeRecordings changes the working directory; a relative path would
    // lead into the temporary directory that it deletes.
    const fs::path seeds = fs::absolute(argv[1]);
    writeRecordings(seeds);
    writeRelayStreams(seeds);
    writeLoginReplies(seeds);
    writeArchives(seeds);
    return 0;
}
