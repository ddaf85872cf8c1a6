#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "framework/core/color.h"
#include "framework/core/position.h"
#include "framework/graphics/text/cachedtext.h"
#include "framework/luaengine/luaobject.h"

class ScheduledEvent;
class StaticText;
using StaticTextPtr = std::shared_ptr<StaticText>;

// A speech bubble over a map position: the lines one speaker said in one mode,
// each expiring on its own, oldest first. The map merges new talk into it.
class StaticText : public LuaObject
{
public:
    // A bubble that already holds more messages than this is emptied by the next one.
    static constexpr std::size_t MaxMessages = 10;

    StaticText();
    ~StaticText() override;

    static StaticTextPtr create() { return std::make_shared<StaticText>(); }

    // False for another speaker or mode than the bubble's.
    bool addMessage(const std::string& name, uint8_t mode, const std::string& text);
    void setText(const std::string& text);
    void setFont(const std::string& fontName);
    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }

    void drawText(const Point& dest, const Rect& parentRect);
    // Drops the oldest message; the last one takes the bubble off the map.
    void update();
    void scheduleUpdate();
    void compose();

    const std::string& getName() const { return m_name; }
    uint8_t getMessageMode() const { return m_mode; }
    // The first message's text, empty without one.
    std::string getFirstMessage() const { return m_messages.empty() ? std::string() : m_messages.front().first; }
    std::size_t getMessageCount() const { return m_messages.size(); }
    const std::string& getText() const { return m_cachedText.getText(); }
    const CachedText& getCachedText() const { return m_cachedText; }
    bool hasText() const { return m_cachedText.hasText(); }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }

    // How long a message of that many bytes stays, in milliseconds.
    static int64_t messageDuration(std::size_t length, uint8_t mode);

private:
    void cancelUpdate();

    // (text, expiry in clock milliseconds)
    std::deque<std::pair<std::string, int64_t>> m_messages;
    std::string m_name;
    uint8_t m_mode{0};
    Color m_color{Color::white};
    CachedText m_cachedText;
    std::shared_ptr<ScheduledEvent> m_updateEvent;
    Position m_position;
};
