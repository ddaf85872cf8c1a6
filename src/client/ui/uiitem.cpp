/*
 * Shows an item with optional count, duration and charges texts. The widget remembers the id it
 * wants to show apart from the item's own, and drawing uses an altered copy when id or colour
 * differ. The setters that change the item or its count finish by calling the script field
 * onItemChange, while the display switches ask for a repaint. The item and its texts are drawn
 * over the widget's image and under its border, icon and text.
 */
#include "client/ui/uiitem.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/appearance/thingtypemanager.h"
#include "client/game/gameconfig.h"
#include "client/world/item.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luaobject_calls.h"

namespace {

// Below this alpha the background counts as invisible.
constexpr float MinVisibleAlpha = 0.003f;
const Color CountColor(0xBF, 0xBF, 0xBF);

} // namespace

UIItem::UIItem()
{
    setDraggable(true);
}

std::string UIItem::formatCount(int count)
{
    // Examples: 999 stays as it is, 1005 gives 1,005 with the zeros padded, and 12345 gives 12K
    // with the rest cut.
    if (count < 1000) return std::to_string(count);
    if (count < 10000) return fmt::format("{},{:03d}", count / 1000, count % 1000);
    return fmt::format("{}K", count / 1000);
}

// Shows the two largest units: 3725 gives 1h02m, 125 gives 2m05 and 45 gives 45s. Zero gives an
// empty string, which drawTexts takes as nothing to draw.
std::string UIItem::formatDuration(uint32_t seconds)
{
    if (seconds == 0) return {};
    if (seconds >= 3600) return fmt::format("{}h{:02}m", seconds / 3600, seconds % 3600 / 60);
    if (seconds >= 60) return fmt::format("{}m{:02}", seconds / 60, seconds % 60);
    return fmt::format("{}s", seconds);
}

void UIItem::setItemId(int id)
{
    m_itemId = id;
    // A display count set for the former item would otherwise go on hiding the new item's count.
    m_displayCount = 0;
    if (id == 0) {
        m_item.reset();
    } else if (m_item) {
        // The held item is changed in place, so other holders of it see the new id. Only the low
        // 16 bits count: 70000 becomes 4464. Zero or a number at or past the size of the type list
        // sets id 0.
        const auto low = static_cast<uint16_t>(id);
        const bool known = low != 0 && low < g_things.getThingTypes(ThingCategoryItem).size();
        m_item->setId(known ? low : 0);
    } else {
        m_item = Item::create(static_cast<uint16_t>(id));
    }
    if (m_item) m_item->setShader(m_shaderName);
    // Called last, so a script that reads the widget in the callback finds the new state. It runs
    // for id 0 as well.
    callLuaField("onItemChange");
}

void UIItem::setItemCount(int value)
{
    // Without an item the value is not kept, yet the callback still runs.
    if (m_item) {
        m_item->setCountOrSubType(static_cast<uint16_t>(value));
        m_item->calculatePatterns();
    }
    callLuaField("onItemChange");
}

void UIItem::setItem(const ItemPtr& item)
{
    m_item = item;
    m_displayCount = 0;
    // Null leaves m_itemId at its old value; drawSelf skips the item then, and getItemId answers 0
    // because it asks the item.
    if (item) m_itemId = static_cast<int>(item->getId());
    callLuaField("onItemChange");
}

int UIItem::getItemId() const
{
    return m_item ? static_cast<int>(m_item->getId()) : 0;
}

int UIItem::getItemCount() const
{
    return m_item ? m_item->getCount() : 0;
}

int UIItem::getItemSubType() const
{
    return m_item ? m_item->getSubType() : 0;
}

int UIItem::getItemCountOrSubType() const
{
    return m_item ? m_item->getCountOrSubType() : 0;
}

void UIItem::setShowDuration(bool show)
{
    m_showDuration = show;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UIItem::setShowCharges(bool show)
{
    m_showCharges = show;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UIItem::setFlipDirection(uint8_t flip)
{
    m_flipDirection = flip;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UIItem::setShader(std::string_view name)
{
    m_shaderName = name;
    if (m_item) m_item->setShader(m_shaderName);
}

bool UIItem::hasShader()
{
    return m_item && m_item->hasShader();
}

std::string UIItem::countText() const
{
    if (!m_item || !m_showCount) return {};
    // A positive display count wins over the item's own, even for an item that does not stack.
    // Otherwise only stacks of two or more get a text.
    if (m_displayCount > 0) return formatCount(m_displayCount);
    const int count = m_item->isStackable() ? m_item->getCount() : 0;
    return count > 1 ? formatCount(count) : std::string();
}

std::string UIItem::durationText() const
{
    if (!m_item || !m_showDuration) return {};
    return formatDuration(m_item->getDurationTime());
}

void UIItem::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::ForegroundUI) return;

    if (m_backgroundColor.aF() > MinVisibleAlpha) drawBackground(m_rect);
    drawImage(m_rect);

    if (m_itemVisible && m_item) {
        drawItem();
        drawTexts();
    }

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIItem::drawItem()
{
    // The item may be shared with the world or a container: a widget that shows it with another id
    // or colour draws a copy, so a draw task never writes the shared item.
    ItemPtr item = m_item;
    if (static_cast<int>(item->getId()) != m_itemId || item->getColor() != m_color) {
        item = std::make_shared<Item>(*m_item);
        // Tested again because the copy may have been made for the colour alone.
        if (static_cast<int>(item->getId()) != m_itemId) item->setId(static_cast<uint32_t>(m_itemId));
        item->setColor(m_color);
    }

    const int spriteSize = g_gameConfig.getSpriteSize();
    const ThingType* type = item->getThingType();
    const int exact = type ? item->getExactSize() : 0;
    // At least one sprite, so an item without a type or with a small picture still gets a full
    // frame. With sprites of 32 and an exact size of 64, drawing starts at 32,32 plus the
    // displacement.
    const int size = std::max(exact, spriteSize);

    DrawPool* pool = g_drawPool.getCurrentPool();
    pool->bindFrameBuffer(Size(size, size));
    const Point dest(size - spriteSize + (type ? item->getDisplacementX() : 0),
                     size - spriteSize + (type ? item->getDisplacementY() : 0));
    // The test lies between bind and release, so a hidden item still leaves the two calls paired.
    if (item->canDraw(item->getColor()) && !item->isOwnerHidden()) {
        // Computed once, so the marking pass covers the same animation frame as the item below it.
        // A mark takes precedence over a highlight.
        const int phase = item->calculateAnimationPhase();
        item->internalDraw(phase, dest, item->getColor(), true, false);
        if (item->isMarked())
            item->internalDraw(phase, dest, item->getMarkedColor(), true, true);
        else if (item->isHighlighted())
            item->internalDraw(phase, dest, item->getHighlightColor(), true, true);
    }
    // The flip is handed over with the finished frame, so the drawing above needs no knowledge of
    // it.
    pool->releaseFrameBuffer(getPaddingRect(), m_flipDirection);
}

void UIItem::drawTexts()
{
    // One copy of the loaded font: the scripts may load the fonts again while this frame draws.
    BitmapFontPtr font = g_gameConfig.getItemCountFont();
    if (!font) font = m_font;
    if (!font) return;

    // Each text has its own corner: count at the lower right, duration at the lower left, charges
    // at the upper left. The charges are read from m_item directly, so this method needs an item,
    // which drawSelf checks.
    if (const std::string count = countText(); !count.empty())
        font->drawText(count, m_rect, CountColor, Fw::AlignBottomRight);
    if (const std::string duration = durationText(); !duration.empty())
        font->drawText(duration, m_rect, Color::white, Fw::AlignBottomLeft);
    if (m_showCharges && m_item->getCharges() != 0)
        font->drawText(std::to_string(m_item->getCharges()), m_rect.translated(2, 2), Color::white, Fw::AlignTopLeft);
}

void UIItem::onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode)
{
    // Nodes apply in document order. On an empty widget item-id has to precede item-count, since a
    // count needs an item to be stored in.
    for (const KLMLNodePtr& node : styleNode->children()) {
        if (node->isNull()) continue;
        if (node->tag() == "item-id")
            setItemId(node->value<int>());
        else if (node->tag() == "item-count")
            setItemCount(node->value<int>());
        else if (node->tag() == "item-visible")
            setItemVisible(node->value<bool>());
        else if (node->tag() == "virtual")
            setVirtual(node->value<bool>());
        else if (node->tag() == "always-show-count")
            setShowCount(node->value<bool>());
        else if (node->tag() == "flip-direction")
            setFlipDirection(static_cast<uint8_t>(node->value<int>()));
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
