#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "framework/luaengine/luaobject.h"
#include "framework/net/declarations.h"

// Writes one text line per message a protocol sends ("> ") or receives ("< "):
// the milliseconds since creation and the bytes in hex. The file lives in
// "records" under the working directory and only its owner may read it.
class PacketRecorder : public LuaObject
{
public:
    static constexpr std::string_view RecordsDir = "records";

    // Refuses a name that is not a plain file name (throws stdext::exception).
    explicit PacketRecorder(std::string_view file);
    ~PacketRecorder() override;
    PacketRecorder(const PacketRecorder&) = delete;
    PacketRecorder& operator=(const PacketRecorder&) = delete;

    // Raw messages (the world-name line) come before the login and are recorded;
    // a secret message, and the first framed one, is the login and is not.
    void addOutputPacket(const OutputMessagePtr& packet, bool rawPacket = false);
    void addInputPacket(const InputMessagePtr& packet);

    // The path of a record inside "records"; throws when the name is not plain.
    static std::string recordPath(std::string_view file);

private:
    void writeLine(char direction, const uint8_t* data, std::size_t size);

    int64_t m_startTime;
    bool m_skipLogin{true};
    std::FILE* m_stream{nullptr};
};

using PacketRecorderPtr = std::shared_ptr<PacketRecorder>;
