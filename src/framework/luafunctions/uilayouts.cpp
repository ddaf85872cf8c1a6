/*
 * Binds the layout base class and the anchor layout to scripts. What the layouts have in common
 * sits on UILayout, and the anchor layout names it as its base. Most entries are plain member
 * pointers, but centerIn and fill go through scriptMember with a lambda that turns the script's
 * text into the string passed on.
 */
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/luafunctions/widgetmember.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/uiwidget.h"

namespace luafunctions {

void registerUILayout()
{
    g_lua.registerClass<UILayout>();
    g_lua.bindClassMemberFunction<UILayout>("update", &UILayout::update);
    g_lua.bindClassMemberFunction<UILayout>("updateLater", &UILayout::updateLater);
    g_lua.bindClassMemberFunction<UILayout>("applyStyle", &UILayout::applyStyle);
    g_lua.bindClassMemberFunction<UILayout>("addWidget", &UILayout::addWidget);
    g_lua.bindClassMemberFunction<UILayout>("removeWidget", &UILayout::removeWidget);
    // Bound as a plain call with no scope guard, so a script that disables updates has to call
    // enableUpdates itself, also on its early exits.
    g_lua.bindClassMemberFunction<UILayout>("disableUpdates", &UILayout::disableUpdates);
    g_lua.bindClassMemberFunction<UILayout>("enableUpdates", &UILayout::enableUpdates);
    g_lua.bindClassMemberFunction<UILayout>("setParent", &UILayout::setParent);
    g_lua.bindClassMemberFunction<UILayout>("getParentWidget", &UILayout::getParentWidget);
    g_lua.bindClassMemberFunction<UILayout>("isUpdateDisabled", &UILayout::isUpdateDisabled);
    g_lua.bindClassMemberFunction<UILayout>("isUpdating", &UILayout::isUpdating);
    // The questions about the kind are bound on the base, so a script can ask them of a layout
    // before using functions that only one kind has.
    g_lua.bindClassMemberFunction<UILayout>("isUIAnchorLayout", &UILayout::isUIAnchorLayout);
    g_lua.bindClassMemberFunction<UILayout>("isUIBoxLayout", &UILayout::isUIBoxLayout);
    g_lua.bindClassMemberFunction<UILayout>("isUIHorizontalLayout", &UILayout::isUIHorizontalLayout);
    g_lua.bindClassMemberFunction<UILayout>("isUIVerticalLayout", &UILayout::isUIVerticalLayout);
    g_lua.bindClassMemberFunction<UILayout>("isUIGridLayout", &UILayout::isUIGridLayout);
}

void registerUIAnchorLayout()
{
    g_lua.registerClass<UIAnchorLayout, UILayout>();
    g_lua.bindClassStaticFunction<UIAnchorLayout>(
        "create", [](const UIWidgetPtr& parent) { return std::make_shared<UIAnchorLayout>(parent); });
    g_lua.bindClassMemberFunction<UIAnchorLayout>("removeAnchors", &UIAnchorLayout::removeAnchors);
    // The template arguments give the object type, the return type and then the two script
    // arguments. A string_view does not convert to std::string implicitly, hence the explicit
    // construction, which also gives the call its own copy of the characters.
    g_lua.bindClassMemberFunction<UIAnchorLayout>(
        "centerIn",
        scriptMember<UIAnchorLayout, void, UIWidgetPtr, std::string_view>(
            [](UIAnchorLayout& l, const UIWidgetPtr& w, std::string_view id) { l.centerIn(w, std::string(id)); }));
    g_lua.bindClassMemberFunction<UIAnchorLayout>(
        "fill", scriptMember<UIAnchorLayout, void, UIWidgetPtr, std::string_view>(
                    [](UIAnchorLayout& l, const UIWidgetPtr& w, std::string_view id) { l.fill(w, std::string(id)); }));
}

} // namespace luafunctions
