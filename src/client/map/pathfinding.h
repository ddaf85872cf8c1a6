#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/position.h"

namespace Qel {

enum PathFindResult : uint8_t
{
    PathFindResultOk = 0,
    PathFindResultSamePosition = 1,
    PathFindResultImpossible = 2,
    PathFindResultTooFar = 3,
    PathFindResultNoWay = 4
};

enum PathFindFlags : uint32_t
{
    PathFindAllowNotSeenTiles = 1,
    PathFindAllowCreatures = 2,
    PathFindAllowNonPathable = 4,
    PathFindAllowNonWalkable = 8,
    PathFindIgnoreCreatures = 16
};

} // namespace Qel

// The answer of the background search, handed to its callback on the logic thread.
struct PathFindResult
{
    Qel::PathFindResult status{Qel::PathFindResultNoWay};
    std::vector<Qel::Direction> path;
    int32_t complexity{0};
    Position start;
    Position destination;
};
using PathFindResultPtr = std::shared_ptr<PathFindResult>;
using PathFindCallback = std::function<void(const PathFindResultPtr&)>;

// Position text -> (cost, steps, direction of the last step or -1, predecessor text or "").
using PathFloodResult = std::map<std::string, std::tuple<int, int, int, std::string>>;
using PathFloodOptions = std::map<std::string, std::string>;
