#pragma once

#include <cstdint>
#include <memory>

// The pools of a frame, by index in the draw-pool manager. The main thread
// composites them in index order; NoPool is a thread's current pool while it fills
// none (not "None": X11 headers define that name as a macro).
enum class DrawPoolType : uint8_t
{
    Map = 0,
    CreatureInformation,
    Light,
    ForegroundMap,
    ForegroundUI,
    NoPool
};

// Drawing levels inside one pool: First is drawn first, whatever the order of the commands.
enum class DrawOrder : uint8_t
{
    First = 0,
    Second,
    Third,
    Fourth,
    Fifth
};

class BitmapFont;
class CachedText;
class CoordsBuffer;
class DrawPool;
class DrawPoolManager;
class FrameBuffer;
class TextureAtlas;

using BitmapFontPtr = std::shared_ptr<BitmapFont>;
using CachedTextPtr = std::shared_ptr<CachedText>;
using CoordsBufferPtr = std::shared_ptr<CoordsBuffer>;
using FrameBufferPtr = std::shared_ptr<FrameBuffer>;
using TextureAtlasPtr = std::shared_ptr<TextureAtlas>;
