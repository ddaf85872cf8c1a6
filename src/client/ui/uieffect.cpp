/*
 * Draws one effect through a temporary frame scaled into the padding rectangle. drawSelf lists the
 * layers itself, which puts the effect above the widget's image and below its border, icon and
 * text. The framing helper at the end knows nothing of the widget: it takes a thing and a callback
 * that draws it.
 */
#include "client/ui/uieffect.h"

#include <algorithm>

#include "client/appearance/thingtype.h"
#include "client/game/gameconfig.h"
#include "client/world/effect.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/shadermanager.h"
#include "framework/klml/klmlnode.h"

UIEffect::UIEffect()
{
    setDraggable(true);
}

void UIEffect::setEffectId(int id)
{
    // A held effect is changed in place, so whoever shares the object given to setEffect sees the
    // new id too.
    if (id == 0) {
        m_effect.reset();
        return;
    }
    if (!m_effect) m_effect = Effect::create();
    // The effect checks the low 16 bits against its types and keeps its id when they name none.
    m_effect->setId(static_cast<uint32_t>(id));
    m_effect->setShader(m_shaderName);
}

int UIEffect::getEffectId() const
{
    // Cuts to the low 16 bits, so 65541 would read as 5; 0 stands for no effect.
    return m_effect ? static_cast<uint16_t>(m_effect->getId()) : 0;
}

void UIEffect::setShader(std::string_view name)
{
    m_shaderName = name;
    if (m_effect) m_effect->setShader(m_shaderName);
}

bool UIEffect::hasShader()
{
    return m_effect && g_shaders.getShaderById(m_effect->getShaderId());
}

void UIEffect::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::ForegroundUI) return;
    if (m_backgroundColor.aF() > uithing::MinVisibleAlpha) drawBackground(m_rect);
    drawImage(m_rect);
    if (m_visible && m_effect)
        uithing::drawFramed(*m_effect, getPaddingRect(), [this](const Point& dest) { m_effect->draw(dest); });
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIEffect::onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode)
{
    for (const KLMLNodePtr& node : styleNode->children()) {
        if (node->isNull()) continue;
        if (node->tag() == "effect-id")
            setEffectId(node->value<int>());
        else if (node->tag() == "effect-visible")
            setEffectVisible(node->value<bool>());
        else if (node->tag() == "virtual")
            setVirtual(node->value<bool>());
    }
    UIWidget::onStyleApply(styleName, styleNode);
}

void uithing::drawFramed(const Thing& thing, const Rect& dest, const std::function<void(const Point&)>& draw)
{
    ThingType* type = thing.getThingType();
    const int spriteSize = g_gameConfig.getSpriteSize();
    // Without a type the frame is one sprite and the drawing point is its corner. With sprites of
    // 32 and an exact size of 64, the frame is 64 wide and the point is 32,32 plus the
    // displacement.
    const int size = std::max(spriteSize, type ? type->getExactSize(0, 0, 0, 0, 0) : 0);
    const Point displacement = type ? type->getDisplacement() : Point();
    DrawPool* pool = g_drawPool.getCurrentPool();
    // What the callback draws lands in this frame until the release below puts it into dest, so
    // the two calls must stay paired.
    pool->bindFrameBuffer(Size(size, size));
    draw(Point(size - spriteSize + displacement.x, size - spriteSize + displacement.y));
    pool->releaseFrameBuffer(dest);
}
