/*
 * Shows one missile inside an interface widget. The setters and style tags configure a missile
 * that setMissileId makes on the first non-zero id, and drawSelf paints it in the foreground pass
 * between the widget's image and its border. The shader name is kept in the widget, so it may be
 * given before a missile exists and is applied once setMissileId runs. A direction is not kept and
 * needs a missile first.
 */
#include "client/ui/uimissile.h"

#include "client/ui/uieffect.h"
#include "client/world/missile.h"
#include "framework/graphics/shadermanager.h"
#include "framework/klml/klmlnode.h"

UIMissile::UIMissile()
{
    setDraggable(true);
}

void UIMissile::setMissileId(int id)
{
    if (id == 0) {
        m_missile.reset();
        return;
    }
    if (!m_missile) m_missile = Missile::create();
    // The missile checks the low 16 bits against its types and takes 0 when they name none.
    m_missile->setId(static_cast<uint32_t>(id));
    // Each non-zero id turns the missile south again, so a direction has to be set after the id;
    // in a style, the direction tag must follow missile-id.
    m_missile->setDirection(Qel::South);
    m_missile->setShader(m_shaderName);
}

int UIMissile::getMissileId() const
{
    return m_missile ? static_cast<uint16_t>(m_missile->getId()) : 0;
}

void UIMissile::setDirection(Qel::Direction direction)
{
    if (m_missile) m_missile->setDirection(direction);
}

Qel::Direction UIMissile::getDirection() const
{
    return m_missile ? m_missile->getDirection() : Qel::InvalidDirection;
}

void UIMissile::setShader(std::string_view name)
{
    m_shaderName = name;
    if (m_missile) m_missile->setShader(m_shaderName);
}

bool UIMissile::hasShader()
{
    return m_missile && g_shaders.getShaderById(m_missile->getShaderId());
}

void UIMissile::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::ForegroundUI) return;
    if (m_backgroundColor.aF() > uithing::MinVisibleAlpha) drawBackground(m_rect);
    drawImage(m_rect);
    // Hiding the missile skips just this step; background, image, border, icon and text are still
    // drawn.
    if (m_visible && m_missile)
        uithing::drawFramed(*m_missile, getPaddingRect(), [this](const Point& dest) { m_missile->draw(dest); });
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIMissile::onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode)
{
    for (const KLMLNodePtr& node : styleNode->children()) {
        if (node->isNull()) continue;
        if (node->tag() == "missile-id")
            setMissileId(node->value<int>());
        else if (node->tag() == "missile-visible")
            setMissileVisible(node->value<bool>());
        else if (node->tag() == "direction")
            setDirection(static_cast<Qel::Direction>(node->value<int>()));
        else if (node->tag() == "virtual")
            setVirtual(node->value<bool>());
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
