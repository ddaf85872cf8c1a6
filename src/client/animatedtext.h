#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/declarations.h"
#include "framework/core/color.h"
#include "framework/core/position.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/point.h"

// A rising map text, usually a number; the map keeps the live ones.
class AnimatedText : public LuaObject
{
public:
    AnimatedText(std::string text, uint8_t color);

    const std::string& getText() const { return m_text; }
    const Color& getColor() const { return m_color; }
    const Point& getOffset() const { return m_offset; }
    void setOffset(const Point& offset) { m_offset = offset; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }
    int64_t getStartTime() const { return m_startTime; }

    // Adds a young text of the same look into this one when both are numbers.
    bool merge(const std::shared_ptr<AnimatedText>& other);
    // Restarts the clock and schedules the removal from the map's list.
    void onAppear();

private:
    Color m_color;
    int64_t m_startTime;
    std::string m_text;
    Point m_offset;
    Position m_position;
};
