#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/ui/uiwidget.h"

namespace luafunctions {

void registerUIWidgetText()
{
    g_lua.bindClassMemberFunction<UIWidget>("setText", [](const UIWidgetPtr& w, const std::string& text,
                                                          bool dontFireLuaCall) { w->setText(text, dontFireLuaCall); });
    g_lua.bindClassMemberFunction<UIWidget>("setColoredText",
                                            [](const UIWidgetPtr& w, const std::string& text, bool dontFireLuaCall) {
                                                w->setColoredText(text, dontFireLuaCall);
                                            });
    g_lua.bindClassMemberFunction<UIWidget>("resizeToText", &UIWidget::resizeToText);
    g_lua.bindClassMemberFunction<UIWidget>("setFont", &UIWidget::setFont);
    g_lua.bindClassMemberFunction<UIWidget>("setTTFFont", &UIWidget::setTTFFont);
    g_lua.bindClassMemberFunction<UIWidget>("setStroke", &UIWidget::setStroke);
    g_lua.bindClassMemberFunction<UIWidget>("getFont", &UIWidget::getFontName);
    g_lua.bindClassMemberFunction<UIWidget>("getDrawnText", &UIWidget::getDrawnText);
}

} // namespace luafunctions
