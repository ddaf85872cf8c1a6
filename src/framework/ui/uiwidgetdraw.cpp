/*
 * Paints a widget and its children into the current draw pool. draw sets up clipping and rotation,
 * lets drawSelf paint the widget's own layers and then runs drawChildren, which calls draw on each
 * child it cannot rule out. Clip, transform, shader and opacity are state of the shared pool, so
 * each step puts back what it changed before the next sibling is painted.
 */
#include <numbers>
#include <string>

#include "framework/core/eventdispatcher.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/shadermanager.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

// Below this alpha a colour or a widget counts as invisible.
constexpr float MinVisibleAlpha = 0.003f;

} // namespace

bool UIWidget::isClippingChildren() const
{
    // Hidden overflow is not tested here because setOverflow asks for clipping through
    // setClipping.
    return hasFlag(FlagClipping) ||
           (m_htmlNode && (m_cssBox.overflow == OverflowType::Scroll || m_cssBox.overflow == OverflowType::Clip));
}

void UIWidget::draw(const Rect& visibleRect, DrawPoolType drawPane)
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool) return;

    const bool clips = isClippingChildren();
    Rect savedClip;
    if (clips) {
        savedClip = pool->getCurrentState().clipRect;
        g_drawPool.setClipRect(visibleRect);
    }

    const bool rotated = m_rotation != 0;
    if (rotated) {
        g_drawPool.pushTransformMatrix();
        // The angle is kept in degrees, so 90 becomes about 1.571 radians. The matrix stays pushed
        // until the children are drawn, so they turn with the widget.
        g_drawPool.rotate(m_rect.center(), m_rotation * (std::numbers::pi_v<float> / 180.0f));
    }

    drawSelf(drawPane);

    if (hasChildren()) {
        if (clips) {
            Rect padded = m_rect;
            padded.expand(-m_paddingTop, -m_paddingRight, -m_paddingBottom, -m_paddingLeft);
            // Children are kept inside the padding: a rect 100 wide with 10 on both sides leaves
            // them 80.
            g_drawPool.setClipRect(padded.intersection(visibleRect));
        }
        drawChildren(visibleRect, drawPane);
    }

    if (rotated) pool->popTransformMatrix();
    if (clips) g_drawPool.setClipRect(savedClip);
}

void UIWidget::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::ForegroundUI) return;

    const bool shaded = hasShader();
    if (shaded) g_drawPool.setShaderProgram(m_shader);

    if (m_backgroundColor.aF() > MinVisibleAlpha) drawBackground(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
    drawBorder(m_rect);

    if (shaded) g_drawPool.resetShaderProgram();
}

void UIWidget::drawChildren(const Rect& visibleRect, DrawPoolType drawPane)
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool) return;

    for (const UIWidgetPtr& child : m_children) {
        if (!child->isExplicitlyVisible() || child->m_opacity <= MinVisibleAlpha) continue;
        if (child->m_cssBox.display == DisplayType::None) continue;
        if (!child->m_htmlNode && !child->m_rect.isValid()) continue;

        Rect childVisible = child->m_rect.intersection(visibleRect);
        if (!childVisible.isValid()) {
            // A child outside the visible part may still have descendants that reach into it, so
            // it is skipped only when this widget does not let content overflow.
            if (m_cssBox.overflow != OverflowType::Visible) continue;
            childVisible = visibleRect;
        }

        const float savedOpacity = pool->getCurrentState().opacity;
        // The lower opacity wins and the two are not multiplied: 0.5 inside 0.8 draws at 0.5, and
        // 0.9 inside 0.5 stays at 0.5.
        if (child->m_opacity < savedOpacity) g_drawPool.setOpacity(child->m_opacity);

        child->draw(childVisible, drawPane);

        if (drawPane == DrawPoolType::ForegroundUI && g_ui.isDrawingDebugBoxes())
            g_drawPool.addBoundingRect(child->m_rect, child->hasState(Fw::FocusState) ? Color::yellow : Color::green);

        g_drawPool.setOpacity(savedOpacity);
    }
}

void UIWidget::setShader(std::string_view name)
{
    if (name.empty()) {
        m_shader.reset();
        return;
    }
    // Posted, so that a shader created in the same turn is found.
    g_dispatcher.addEvent([self = self(), name = std::string(name)] { self->m_shader = g_shaders.getShader(name); });
}
