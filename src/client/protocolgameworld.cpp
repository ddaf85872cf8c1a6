#include "client/protocolgame.h"
#include "framework/net/inputmessage.h"

Position ProtocolGame::getPosition(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    return {x, y, z};
}
