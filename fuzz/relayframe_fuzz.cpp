// Reads arbitrary bytes the way a relay proxy's connection delivers them: length
// fields and bodies, told apart as pongs, closes and data frames, whose game
// messages are put back in order while their acknowledgements release the frames
// kept for resending. The first byte picks the framing (block framing when odd).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "framework/net/proxyrelay.h"
#include "framework/net/relayorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const bool blockFraming = data[0] & 1;
    ++data;
    --size;

    // Frames the client sent and keeps until the other side acknowledges them.
    std::map<uint32_t, std::shared_ptr<std::vector<uint8_t>>> unacknowledged;
    const uint8_t message[] = {2, 0, 'h', 'i'};
    for (uint32_t number = 1; number <= 16; ++number)
        unacknowledged[number] = relayframe::make(7, number, 0, message, sizeof(message));

    RelayOrder order;
    std::size_t delivered = 0;
    while (size >= 2) {
        const std::size_t length = data[0] | data[1] << 8;
        data += 2;
        size -= 2;
        // A length of 11 or less drops the connection; a shorter body has not arrived yet.
        if (length <= 11 || length > size) break;
        const relayframe::Incoming in = relayframe::read(data, length, blockFraming);
        if (in.kind == relayframe::Incoming::Data) {
            if (in.messageOffset + in.messageSize > length) std::abort();
            if (!order.isStale(in.number)) {
                unacknowledged.erase(unacknowledged.begin(), unacknowledged.upper_bound(in.third));
                const uint8_t* start = data + in.messageOffset;
                order.accept(in.number, std::make_shared<std::vector<uint8_t>>(start, start + in.messageSize),
                             [&delivered](const RelayOrder::Message& next) { delivered += next->size(); });
            }
        }
        data += length;
        size -= length;
    }
    volatile std::size_t sink = delivered + unacknowledged.size();
    (void)sink;
    return 0;
}
