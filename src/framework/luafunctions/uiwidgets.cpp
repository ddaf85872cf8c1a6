/*
 * Registers the UIWidget class with Lua and fills in what scripts can call on it. The class is
 * registered first, then the static create, then members for children, anchors, layout, input
 * grabs, style and flags, and finally three sibling functions add the query, property, and text
 * and image entries. All of them write to the shared g_lua object, so the class registration has
 * to stay in front. Where the type a script delivers differs from what the member is given, a
 * scriptMember lambda converts between the two.
 */
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/luafunctions/widgetmember.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/uiwidget.h"

namespace luafunctions {

// The widget's script table, in the order scripts see it; its members are bound in
// four translation units so that they build in parallel.
void registerUIWidget()
{
    // Has to run before the bindings here and in the three functions called at the end, because
    // each of them adds entries to the UIWidget class and none registers it. A call to
    // registerUIWidgetQueries moved above this line would bind members to a class that g_lua has
    // not been told about.
    g_lua.registerClass<UIWidget>();
    // Arguments given to create are dropped.
    g_lua.bindClassStaticFunction<UIWidget>("create", [] { return UIWidget::create(); });
    // Member bindings such as this one run on the widget the script calls them on, as in
    // parent:addChild(child), whereas create above is static and needs no widget.
    g_lua.bindClassMemberFunction<UIWidget>("addChild", &UIWidget::addChild);
    g_lua.bindClassMemberFunction<UIWidget>("insertChild", &UIWidget::insertChild);
    g_lua.bindClassMemberFunction<UIWidget>("removeChild", &UIWidget::removeChild);
    // uint32_t is the type the script argument is converted to, and the cast gives the member a
    // signed index. Values up to 2147483647 pass unchanged, so 2 stays 2, while larger ones turn
    // negative, so 4294967294 becomes -2.
    g_lua.bindClassMemberFunction<UIWidget>("removeChildByIndex",
                                            scriptMember<UIWidget, void, uint32_t>([](UIWidget& w, uint32_t index) {
                                                // -1 arrives as 4294967295 and reads back as -1, the last child.
                                                w.removeChildByIndex(static_cast<int32_t>(index));
                                            }));
    g_lua.bindClassMemberFunction<UIWidget>("focusChild", &UIWidget::focusChild);
    g_lua.bindClassMemberFunction<UIWidget>("focusNextChild", &UIWidget::focusNextChild);
    g_lua.bindClassMemberFunction<UIWidget>("focusPreviousChild", &UIWidget::focusPreviousChild);
    g_lua.bindClassMemberFunction<UIWidget>("lowerChild", &UIWidget::lowerChild);
    g_lua.bindClassMemberFunction<UIWidget>("raiseChild", &UIWidget::raiseChild);
    // Bound directly, so its index type is the one the member declares; the signed conversion used
    // for removeChildByIndex does not apply here.
    g_lua.bindClassMemberFunction<UIWidget>("moveChildToIndex", &UIWidget::moveChildToIndex);
    g_lua.bindClassMemberFunction<UIWidget>("reorderChildren", &UIWidget::reorderChildren);
    g_lua.bindClassMemberFunction<UIWidget>("lockChild", &UIWidget::lockChild);
    g_lua.bindClassMemberFunction<UIWidget>("unlockChild", &UIWidget::unlockChild);
    g_lua.bindClassMemberFunction<UIWidget>("mergeStyle", &UIWidget::mergeStyle);
    g_lua.bindClassMemberFunction<UIWidget>("applyStyle", &UIWidget::applyStyle);
    // The template arguments after the class and return type spell out the script's argument
    // order: edge, id, then the hooked edge. Both edges have the same type, so the compiler would
    // not notice if they were swapped in the lambda.
    g_lua.bindClassMemberFunction<UIWidget>(
        "addAnchor", scriptMember<UIWidget, void, Fw::AnchorEdge, std::string_view, Fw::AnchorEdge>(
                         [](UIWidget& w, Fw::AnchorEdge edge, std::string_view id, Fw::AnchorEdge hooked) {
                             // std::string has no implicit conversion from std::string_view, so
                             // the copy is written out. The temporary lives until addAnchor
                             // returns, and anything that keeps the id longer needs its own copy.
                             w.addAnchor(edge, std::string(id), hooked);
                         }));
    g_lua.bindClassMemberFunction<UIWidget>("removeAnchor", &UIWidget::removeAnchor);
    // fill and centerIn convert the id in the same way as addAnchor and take no edges. Neither
    // wrapper checks the id, so an empty or unknown one goes to the member as it is.
    g_lua.bindClassMemberFunction<UIWidget>("fill",
                                            scriptMember<UIWidget, void, std::string_view>(
                                                [](UIWidget& w, std::string_view id) { w.fill(std::string(id)); }));
    g_lua.bindClassMemberFunction<UIWidget>("centerIn",
                                            scriptMember<UIWidget, void, std::string_view>(
                                                [](UIWidget& w, std::string_view id) { w.centerIn(std::string(id)); }));
    g_lua.bindClassMemberFunction<UIWidget>("breakAnchors", &UIWidget::breakAnchors);
    g_lua.bindClassMemberFunction<UIWidget>("updateParentLayout", &UIWidget::updateParentLayout);
    g_lua.bindClassMemberFunction<UIWidget>("updateLayout", &UIWidget::updateLayout);
    g_lua.bindClassMemberFunction<UIWidget>("lock", &UIWidget::lock);
    g_lua.bindClassMemberFunction<UIWidget>("unlock", &UIWidget::unlock);
    g_lua.bindClassMemberFunction<UIWidget>("focus", &UIWidget::focus);
    g_lua.bindClassMemberFunction<UIWidget>("lower", &UIWidget::lower);
    g_lua.bindClassMemberFunction<UIWidget>("raise", &UIWidget::raise);
    // Mouse and keyboard grabs are released by their own ungrab calls. The bindings add no
    // automatic release, so a script that grabs has to plan for the matching call.
    g_lua.bindClassMemberFunction<UIWidget>("grabMouse", &UIWidget::grabMouse);
    g_lua.bindClassMemberFunction<UIWidget>("ungrabMouse", &UIWidget::ungrabMouse);
    g_lua.bindClassMemberFunction<UIWidget>("grabKeyboard", &UIWidget::grabKeyboard);
    g_lua.bindClassMemberFunction<UIWidget>("ungrabKeyboard", &UIWidget::ungrabKeyboard);
    g_lua.bindClassMemberFunction<UIWidget>("bindRectToParent", &UIWidget::bindRectToParent);
    g_lua.bindClassMemberFunction<UIWidget>("destroy", &UIWidget::destroy);
    // destroyChildren and removeChildren are bound to different members and are not two names for
    // one action, unlike setId and setWidgetId below.
    g_lua.bindClassMemberFunction<UIWidget>("destroyChildren", &UIWidget::destroyChildren);
    g_lua.bindClassMemberFunction<UIWidget>("removeChildren", &UIWidget::removeChildren);
    g_lua.bindClassMemberFunction<UIWidget>("hideChildren", &UIWidget::hideChildren);
    g_lua.bindClassMemberFunction<UIWidget>("showChildren", &UIWidget::showChildren);
    g_lua.bindClassMemberFunction<UIWidget>("setId", &UIWidget::setId);
    // A second script name for setId. Both strings point at the same member, so a change to setId
    // reaches scripts that use either name.
    g_lua.bindClassMemberFunction<UIWidget>("setWidgetId", &UIWidget::setId);
    g_lua.bindClassMemberFunction<UIWidget>("setParent", &UIWidget::setParent);
    g_lua.bindClassMemberFunction<UIWidget>("setLayout", &UIWidget::setLayout);
    g_lua.bindClassMemberFunction<UIWidget>("setRect", &UIWidget::setRect);
    g_lua.bindClassMemberFunction<UIWidget>("setStyle", &UIWidget::setStyle);
    g_lua.bindClassMemberFunction<UIWidget>("setStyleFromNode", &UIWidget::setStyleFromNode);
    // Scripts can also use enable, disable, show and hide, which registerUIWidgetQueries binds to
    // members of their own.
    g_lua.bindClassMemberFunction<UIWidget>("setEnabled", &UIWidget::setEnabled);
    g_lua.bindClassMemberFunction<UIWidget>("setDisabled", &UIWidget::setDisabled);
    g_lua.bindClassMemberFunction<UIWidget>("setVisible", &UIWidget::setVisible);
    g_lua.bindClassMemberFunction<UIWidget>("setClickSound", &UIWidget::setClickSound);
    g_lua.bindClassMemberFunction<UIWidget>("addSound", &UIWidget::addSound);
    g_lua.bindClassMemberFunction<UIWidget>("removeSound", &UIWidget::removeSound);
    // Display and overflow keep setter and getter side by side, unlike the flags that follow.
    g_lua.bindClassMemberFunction<UIWidget>("setDisplay", &UIWidget::setDisplay);
    g_lua.bindClassMemberFunction<UIWidget>("getDisplay", &UIWidget::getDisplay);
    g_lua.bindClassMemberFunction<UIWidget>("setOverflow", &UIWidget::setOverflow);
    g_lua.bindClassMemberFunction<UIWidget>("getOverflow", &UIWidget::getOverflow);
    g_lua.bindClassMemberFunction<UIWidget>("setConditionIf", &UIWidget::setConditionIf);
    // From here to setVirtualOffset the matching getters are in registerUIWidgetQueries: is names
    // for the flags, such as isOn and isChecked, and get names for the last four. A new flag of
    // this kind needs a line in both functions.
    g_lua.bindClassMemberFunction<UIWidget>("setOn", &UIWidget::setOn);
    g_lua.bindClassMemberFunction<UIWidget>("setChecked", &UIWidget::setChecked);
    g_lua.bindClassMemberFunction<UIWidget>("setFocusable", &UIWidget::setFocusable);
    g_lua.bindClassMemberFunction<UIWidget>("setPhantom", &UIWidget::setPhantom);
    g_lua.bindClassMemberFunction<UIWidget>("setDraggable", &UIWidget::setDraggable);
    g_lua.bindClassMemberFunction<UIWidget>("setFixedSize", &UIWidget::setFixedSize);
    g_lua.bindClassMemberFunction<UIWidget>("setClipping", &UIWidget::setClipping);
    g_lua.bindClassMemberFunction<UIWidget>("setLastFocusReason", &UIWidget::setLastFocusReason);
    g_lua.bindClassMemberFunction<UIWidget>("setAutoFocusPolicy", &UIWidget::setAutoFocusPolicy);
    g_lua.bindClassMemberFunction<UIWidget>("setAutoRepeatDelay", &UIWidget::setAutoRepeatDelay);
    g_lua.bindClassMemberFunction<UIWidget>("setVirtualOffset", &UIWidget::setVirtualOffset);
    g_lua.bindClassMemberFunction<UIWidget>("isVisible", &UIWidget::isVisible);
    // A separate member from isVisible, so the two may answer differently for the same widget.
    // isHidden and isExplicitlyVisible are bound in registerUIWidgetQueries.
    g_lua.bindClassMemberFunction<UIWidget>("isEffectivelyVisible", &UIWidget::isEffectivelyVisible);
    g_lua.bindClassMemberFunction<UIWidget>("isChildLocked", &UIWidget::isChildLocked);
    g_lua.bindClassMemberFunction<UIWidget>("hasChild", &UIWidget::hasChild);
    g_lua.bindClassMemberFunction<UIWidget>("getChildIndex", &UIWidget::getChildIndex);
    g_lua.bindClassMemberFunction<UIWidget>("getMarginRect", &UIWidget::getMarginRect);
    g_lua.bindClassMemberFunction<UIWidget>("getPaddingRect", &UIWidget::getPaddingRect);
    g_lua.bindClassMemberFunction<UIWidget>("getChildrenRect", &UIWidget::getChildrenRect);
    g_lua.bindClassMemberFunction<UIWidget>("getAnchoredLayout", &UIWidget::getAnchoredLayout);
    g_lua.bindClassMemberFunction<UIWidget>("getAnchors", &UIWidget::getAnchors);
    g_lua.bindClassMemberFunction<UIWidget>("getAnchorType", &UIWidget::getAnchorType);
    g_lua.bindClassMemberFunction<UIWidget>("getRootParent", &UIWidget::getRootParent);
    g_lua.bindClassMemberFunction<UIWidget>("getChildAfter", &UIWidget::getChildAfter);
    g_lua.bindClassMemberFunction<UIWidget>("getChildBefore", &UIWidget::getChildBefore);
    // UIWidgetPtr is the return type given to the binder, so the member's result must convert to
    // it. The lambda adds no test for an id that matches nothing; whatever the member returns in
    // that case is passed back.
    g_lua.bindClassMemberFunction<UIWidget>(
        "getChildById", scriptMember<UIWidget, UIWidgetPtr, std::string_view>(
                            [](UIWidget& w, std::string_view id) { return w.getChildById(std::string(id)); }));
    g_lua.bindClassMemberFunction<UIWidget>("getChildByPos", &UIWidget::getChildByPos);
    g_lua.bindClassMemberFunction<UIWidget>("getChildByIndex", &UIWidget::getChildByIndex);
    g_lua.bindClassMemberFunction<UIWidget>("getChildByState", &UIWidget::getChildByState);
    g_lua.bindClassMemberFunction<UIWidget>("getChildByStyleName", &UIWidget::getChildByStyleName);
    g_lua.bindClassMemberFunction<UIWidget>("getNearestChild", &UIWidget::getNearestChild);
    // Takes and returns the same types as getChildById and differs only in the member it calls, so
    // a script can switch between them without changing its arguments.
    g_lua.bindClassMemberFunction<UIWidget>(
        "recursiveGetChildById",
        scriptMember<UIWidget, UIWidgetPtr, std::string_view>(
            [](UIWidget& w, std::string_view id) { return w.recursiveGetChildById(std::string(id)); }));
    g_lua.bindClassMemberFunction<UIWidget>("recursiveGetChildByPos", &UIWidget::recursiveGetChildByPos);
    g_lua.bindClassMemberFunction<UIWidget>("recursiveGetChildByState", &UIWidget::recursiveGetChildByState);
    g_lua.bindClassMemberFunction<UIWidget>("recursiveGetChildren", &UIWidget::recursiveGetChildren);
    g_lua.bindClassMemberFunction<UIWidget>("recursiveGetChildrenByPos", &UIWidget::recursiveGetChildrenByPos);
    g_lua.bindClassMemberFunction<UIWidget>("recursiveGetChildrenByMarginPos",
                                            &UIWidget::recursiveGetChildrenByMarginPos);
    g_lua.bindClassMemberFunction<UIWidget>("recursiveGetChildrenByState", &UIWidget::recursiveGetChildrenByState);
    g_lua.bindClassMemberFunction<UIWidget>("recursiveGetChildrenByStyleName",
                                            &UIWidget::recursiveGetChildrenByStyleName);
    // The third id lookup with this signature. A change to how ids are passed belongs in all three
    // wrappers, or scripts will see lookups that behave differently.
    g_lua.bindClassMemberFunction<UIWidget>(
        "backwardsGetWidgetById",
        scriptMember<UIWidget, UIWidgetPtr, std::string_view>(
            [](UIWidget& w, std::string_view id) { return w.backwardsGetWidgetById(std::string(id)); }));
    // These calls complete the same class. They rely on registerClass above but not on each other,
    // since they share no script name. A further function that binds widget members also has to be
    // called after registerClass, or its names will not reach scripts.
    registerUIWidgetQueries();
    registerUIWidgetProperties();
    registerUIWidgetText();
}

} // namespace luafunctions
