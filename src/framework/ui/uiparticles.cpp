/*
 * Draws a widget's particle effects and keeps its list in step with the particle manager. Effects
 * come in by name, from a style or a call, and are taken out of both places together.
 */
#include "framework/ui/uiparticles.h"

#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/klml/klmlnode.h"

void UIParticles::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::ForegroundUI) return;
    UIWidget::drawSelf(drawPane);

    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool) return;
    // Kept because the clip is replaced below and has to be put back after drawing.
    const Rect savedClip = pool->getCurrentState().clipRect;
    // Replaced, not intersected: the effects stay inside the widget whatever the parent allows.
    g_drawPool.setClipRect(Rect(Point(m_rect.left() + m_paddingLeft, m_rect.top() + m_paddingTop),
                                Point(m_rect.right() - m_paddingRight, m_rect.bottom() - m_paddingBottom)));
    g_drawPool.pushTransformMatrix();
    // One coordinate of zero or more is enough to leave the centre. With left 100, width 200 and x
    // 0.25, the effects' origin lies at 150.
    if (m_referencePos.x >= 0 || m_referencePos.y >= 0)
        pool->translate(static_cast<float>(m_rect.left()) + static_cast<float>(m_rect.width()) * m_referencePos.x,
                        static_cast<float>(m_rect.top()) + static_cast<float>(m_rect.height()) * m_referencePos.y);
    else
        g_drawPool.translate(m_rect.center());

    for (const ParticleEffectPtr& effect : m_effects) effect->render();

    g_drawPool.popTransformMatrix();
    g_drawPool.setClipRect(savedClip);
}

void UIParticles::addEffect(const std::string& name)
{
    // An empty handle is not stored, so drawSelf can render each entry unchecked.
    if (ParticleEffectPtr effect = g_particles.createEffect(name)) m_effects.push_back(std::move(effect));
}

void UIParticles::setEffect(const std::string& name)
{
    clearEffects();
    addEffect(name);
}

void UIParticles::clearEffects()
{
    // Emptying the list alone would leave the manager holding the effects and advancing them.
    for (const ParticleEffectPtr& effect : m_effects) g_particles.removeEffect(effect);
    m_effects.clear();
}

void UIParticles::onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // Effect tags add up, as they go through addEffect and not setEffect.
    for (const KLMLNodePtr& node : styleNode->children()) {
        if (node->isNull()) continue;
        if (node->tag() == "effect")
            addEffect(node->value());
        else if (node->tag() == "reference-pos")
            setReferencePos(node->value<PointF>());
    }
}
