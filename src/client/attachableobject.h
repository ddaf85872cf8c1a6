#pragma once

#include <memory>
#include <vector>

#include "client/declarations.h"
#include "framework/luaengine/luaobject.h"
#include "framework/ui/declarations.h"

class AttachedEffect;
using AttachedEffectPtr = std::shared_ptr<AttachedEffect>;

// The base of every map object that can carry attached effects and widgets.
// The session reads and copies the effect list; the attach and detach hooks,
// timed effects and particles come with the attachable-object work.
class AttachableObject : public LuaObject
{
public:
    virtual bool isTile() const { return false; }
    virtual bool isThing() const { return false; }

    void attachEffect(const AttachedEffectPtr& effect)
    {
        if (effect) m_attachedEffects.push_back(effect);
    }
    const std::vector<AttachedEffectPtr>& getAttachedEffects() const { return m_attachedEffects; }

    // The map places attached widgets at their owner; it keeps the registry of owners.
    void attachWidget(const UIWidgetPtr& widget);
    const std::vector<UIWidgetPtr>& getAttachedWidgets() const { return m_attachedWidgets; }
    // Every widget leaves the map's registry and is destroyed.
    void clearAttachedWidgets(bool raiseEvents = true);

private:
    std::vector<AttachedEffectPtr> m_attachedEffects;
    std::vector<UIWidgetPtr> m_attachedWidgets;
};
