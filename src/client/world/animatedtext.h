#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/declarations.h"
#include "framework/core/color.h"
#include "framework/core/position.h"
#include "framework/graphics/text/cachedtext.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/rect.h"

// A short text, usually a number, that rises from a map position and fades out. The map
// merges a same-looking young number at the position into it.
class AnimatedText : public LuaObject
{
public:
    AnimatedText(const std::string& text, uint8_t colorIndex);

    // Placed by its age; skipped when any corner leaves the visible rectangle.
    void drawText(const Point& dest, const Rect& visibleRect);
    // Restarts the age and schedules the removal from the map on the text dispatcher.
    void onAppear();
    // Adds the other number into this one; false for texts that differ in look, an old
    // receiver, or a text that is not an integer.
    bool merge(const AnimatedTextPtr& other);

    const std::string& getText() const { return m_cachedText.getText(); }
    const CachedText& getCachedText() const { return m_cachedText; }
    const Color& getColor() const { return m_color; }
    const Point& getOffset() const { return m_offset; }
    void setOffset(const Point& offset) { m_offset = offset; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }
    int64_t getStartTime() const { return m_startTime; }

private:
    AnimatedTextPtr asAnimatedText() { return std::static_pointer_cast<AnimatedText>(shared_from_this()); }

    Color m_color;
    int64_t m_startTime{0};
    CachedText m_cachedText;
    Point m_offset;
    Position m_position;
};
