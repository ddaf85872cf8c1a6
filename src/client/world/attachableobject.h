#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/point.h"

class ParticleEffect;
class UIWidget;
using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

// The base of every map object that can carry decorations: attached effects, particle
// effects and widgets that the map places at the owner's screen point. The lists live in a
// record made on first use, so the many objects that never carry anything stay small.
// Everything runs on the logic thread; drawing reads the lists and never changes them.
class AttachableObject : public LuaObject
{
public:
    AttachableObject() = default;
    // A copy holds the same effects and particles in a record of its own, and no widget: a
    // widget has one owner in the map's registry.
    AttachableObject(const AttachableObject& other);
    AttachableObject& operator=(const AttachableObject&) = delete;
    ~AttachableObject() override;

    virtual bool isTile() const { return false; }
    virtual bool isThing() const { return false; }
    virtual void onAttachEffect(const AttachedEffectPtr& /*effect*/) {}
    virtual void onAttachEffectDispatched(const AttachedEffectPtr& /*effect*/) {}
    virtual void onDetachEffect(const AttachedEffectPtr& /*effect*/) {}

    void attachEffect(const AttachedEffectPtr& effect);
    bool detachEffect(const AttachedEffectPtr& effect);
    bool detachEffectById(uint16_t id);
    void clearAttachedEffects(bool ignoreLuaEvent = false);
    void clearTemporaryAttachedEffects();
    const std::vector<AttachedEffectPtr>& getAttachedEffects() const;
    AttachedEffectPtr getAttachedEffectById(uint16_t id) const;
    bool hasAttachedEffects() const { return m_data && !m_data->attachedEffects.empty(); }

    // Effects that follow their owner draw at ownerDest, the others at dest; lightView may be null.
    void drawAttachedEffect(const Point& dest, const Point& ownerDest, LightView* lightView, bool isOnTop);
    void drawAttachedLightEffect(const Point& dest, LightView* lightView);
    void drawAttachedParticlesEffect(const Point& dest);

    void attachParticleEffect(const std::string& name);
    bool detachParticleEffectByName(const std::string& name);
    void clearAttachedParticlesEffect();
    bool hasAttachedParticles() const { return m_data && !m_data->attachedParticles.empty(); }

    void attachWidget(const UIWidgetPtr& widget);
    bool detachWidget(const UIWidgetPtr& widget);
    bool detachWidgetById(const std::string& id);
    void clearAttachedWidgets(bool callEvent = true);
    const std::vector<UIWidgetPtr>& getAttachedWidgets() const;
    UIWidgetPtr getAttachedWidgetById(const std::string& id) const;
    bool hasAttachedWidgets() const { return m_data && !m_data->attachedWidgets.empty(); }

    bool isOwnerHidden() const { return m_ownerHidden > 0; }
    uint8_t getOwnerHiddenCount() const { return m_ownerHidden; }

protected:
    struct Data
    {
        std::vector<AttachedEffectPtr> attachedEffects;
        std::vector<ParticleEffectPtr> attachedParticles;
        std::vector<UIWidgetPtr> attachedWidgets;
        // Effects and widgets whose detach runs now: a handler's detach of one of them does nothing.
        std::vector<const void*> detaching;
    };

    std::shared_ptr<Data> m_data;
    uint8_t m_ownerHidden{0};

private:
    Data& data();
    bool isDetaching(const void* object) const;
    // Runs the hooks and the event while the effect is still listed, then takes one entry of it
    // off the list; false when it is not listed or its detach already runs.
    bool detachListedEffect(const AttachedEffectPtr& effect, bool callEvent);
    void onDetachAttachedEffect(const AttachedEffectPtr& effect, bool callEvent);
    bool detachFirstEffect(const std::function<bool(const AttachedEffectPtr&)>& matches);
    // The event while the widget lives and is listed, then the map forgets and destroys it and
    // it leaves the list; false when it is not listed or its detach already runs.
    bool releaseWidget(const UIWidgetPtr& widget, bool callEvent);
};
