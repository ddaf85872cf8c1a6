#pragma once

#include <memory>
#include <vector>

#include "client/declarations.h"
#include "framework/luaengine/luaobject.h"

class AttachedEffect;
using AttachedEffectPtr = std::shared_ptr<AttachedEffect>;

// The base of every map object that can carry attached effects. The session
// reads and copies the effect list; the attach and detach hooks, timed
// effects, particles and widgets come with the attachable-object work.
class AttachableObject : public LuaObject
{
public:
    virtual bool isTile() const { return false; }
    virtual bool isThing() const { return false; }
    // Hooks of the owner: on attaching, on the posted part of attaching, on detaching.
    virtual void onAttachEffect(const AttachedEffectPtr& /*effect*/) {}
    virtual void onAttachEffectDispatched(const AttachedEffectPtr& /*effect*/) {}
    virtual void onDetachEffect(const AttachedEffectPtr& /*effect*/) {}

    void attachEffect(const AttachedEffectPtr& effect)
    {
        if (effect) m_attachedEffects.push_back(effect);
    }
    const std::vector<AttachedEffectPtr>& getAttachedEffects() const { return m_attachedEffects; }

private:
    std::vector<AttachedEffectPtr> m_attachedEffects;
};
