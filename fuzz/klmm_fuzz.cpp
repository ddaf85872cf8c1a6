// Feeds arbitrary bytes to the minimap as a KLMM file: loads may fail, nothing may crash,
// whatever was read must save again, and the records read are used as the client uses them:
// looked up tile by tile, as the map's colours and by both synchronous path searches.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <tuple>

#include "client/map/map.h"
#include "client/map/minimap.h"
#include "framework/stdext/endian.h"
#include "fuzzworkdir.h"

namespace {

FuzzFile g_file;

// The block of the file's first block record, when the header points at one; the queries look there.
Position firstBlock(const uint8_t* data, std::size_t size)
{
    if (size < 6) return {0, 0, 7};
    const std::size_t start = stdext::readLE<uint16_t>(data + 4);
    if (start + 5 > size) return {0, 0, 7};
    return {stdext::readLE<uint16_t>(data + start) / MinimapBlock::Size * MinimapBlock::Size,
            stdext::readLE<uint16_t>(data + start + 2) / MinimapBlock::Size * MinimapBlock::Size, data[start + 4]};
}

// Every record of the block and of the tiles around it, as the map reads them.
void readRecords(const Position& origin)
{
    for (int y = -1; y <= MinimapBlock::Size; ++y)
        for (int x = -1; x <= MinimapBlock::Size; ++x) {
            const Position position(origin.x + x, origin.y + y, origin.z);
            const MinimapTile record = g_minimap.getTile(position);
            if (!Minimap::isOnMinimap(position) && record != MinimapTile{}) __builtin_trap();
            // No map tile exists, so the map's colour is the record's.
            if (g_map.getMinimapColor(position) != record.color) __builtin_trap();
        }
}

// Searches across the block, steered by the last byte of the input: no map tile exists, so the
// records decide every step.
void searchRecords(const Position& origin, uint8_t steer)
{
    const Position start(origin.x + steer % 8, origin.y + steer / 8 % 8, origin.z);
    const Position goal(origin.x + MinimapBlock::Size - 1 - steer % 16, origin.y + MinimapBlock::Size - 1, origin.z);
    const auto [path, status] = g_map.findPath(start, goal, 4000, steer >> 3);
    if (status > Qel::PathFindResultNoWay) __builtin_trap();
    if (status == Qel::PathFindResultOk) {
        Position at = start;
        for (const Qel::Direction step : path) at = at.translatedToDirection(step);
        if (at != goal) __builtin_trap();
    }

    PathFloodOptions options;
    if (steer & 1) options["allowUnseen"] = "1";
    if (steer & 2) options["ignoreNonPathable"] = "1";
    if (steer & 4) options["ignoreStairs"] = "1";
    const PathFloodResult flood = g_map.findEveryPath(start, 6, options);
    const auto first = flood.find(start.toString());
    if (first == flood.end() || std::get<1>(first->second) != 0) __builtin_trap();
    for (const auto& [position, entry] : flood)
        if (std::get<1>(entry) > 6) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    const std::filesystem::path dir = mountFuzzWorkDirectory("klmm-fuzz", (*argv)[0]);
    g_resources.setWriteDir(dir.string());
    g_file = FuzzFile(dir, "fuzz.klmm");
    g_minimap.init();
    g_map.init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    g_file.write(data, size);
    if (g_minimap.loadKlmm("/fuzz.klmm")) {
        const Position origin = firstBlock(data, size);
        readRecords(origin);
        searchRecords(origin, size > 0 ? data[size - 1] : 0);
    }
    g_minimap.saveKlmm("/saved.klmm");
    // What was saved reads back whole.
    g_minimap.clean();
    if (!g_minimap.loadKlmm("/saved.klmm")) __builtin_trap();
    g_minimap.clean();
    return 0;
}
