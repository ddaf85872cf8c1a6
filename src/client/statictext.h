#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "client/declarations.h"
#include "framework/core/color.h"
#include "framework/core/position.h"
#include "framework/luaengine/luaobject.h"

// A speech bubble or label over a map position: the messages of one speaker and mode.
class StaticText : public LuaObject
{
public:
    struct Message
    {
        std::string text;
        int64_t expiry{0};
    };

    // False when messages of another speaker or mode are held.
    bool addMessage(const std::string& name, uint8_t mode, const std::string& text);
    const std::deque<Message>& getMessages() const { return m_messages; }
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
    std::deque<Message> m_messages;
    std::string m_name;
    uint8_t m_mode{0};
    Color m_color{Color::white};
    std::string m_text;
    Position m_position;
};
