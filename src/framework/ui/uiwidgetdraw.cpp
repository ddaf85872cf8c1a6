#include <string>

#include "framework/core/eventdispatcher.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/shadermanager.h"
#include "framework/ui/uiwidget.h"

// Drawing into the interface pool joins here with the widget painter.
void UIWidget::drawSelf(DrawPoolType) {}

void UIWidget::draw(const Rect&, DrawPoolType) {}

void UIWidget::drawChildren(const Rect&, DrawPoolType) {}

void UIWidget::setShader(std::string_view name)
{
    if (name.empty()) {
        m_shader.reset();
        return;
    }
    // Posted, so that a shader created in the same turn is found.
    g_dispatcher.addEvent([self = self(), name = std::string(name)] { self->m_shader = g_shaders.getShader(name); });
}
