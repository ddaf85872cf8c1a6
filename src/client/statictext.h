#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "client/declarations.h"
#include "framework/core/color.h"
#include "framework/core/position.h"
#include "framework/luaengine/luaobject.h"

// A speech bubble or label over a map position: the messages of one speaker and mode.
class StaticText : public LuaObject
{
public:
    static StaticTextPtr create() { return std::make_shared<StaticText>(); }

    // False when messages of another speaker or mode are held.
    bool addMessage(const std::string& name, uint8_t mode, const std::string& text);
    // The first message's text, empty without one.
    std::string getFirstMessage() const { return m_messages.empty() ? std::string() : m_messages.front().first; }
    std::size_t getMessageCount() const { return m_messages.size(); }
    const std::string& getName() const { return m_name; }
    uint8_t getMessageMode() const { return m_mode; }

    const std::string& getText() const { return m_text; }
    void setText(const std::string& text)
    {
        if (m_text != text) m_text = text;
    }
    const Color& getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }

private:
    // (text, expiry in clock milliseconds)
    std::deque<std::pair<std::string, int64_t>> m_messages;
    std::string m_name;
    uint8_t m_mode{0};
    Color m_color{Color::white};
    std::string m_text;
    Position m_position;
};
