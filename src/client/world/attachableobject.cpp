#include "client/world/attachableobject.h"

#include <algorithm>

#include "client/appearance/attachedeffect.h"
#include "client/map/map.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/ui/uiwidget.h"

namespace {

const std::string AttachedWidgetDestroy = "attached-widget-destroy";

template <typename T> const std::vector<T>& emptyList()
{
    static const std::vector<T> empty;
    return empty;
}

} // namespace

AttachableObject::AttachableObject(const AttachableObject& other)
    : LuaObject(other), m_data(other.m_data ? std::make_shared<Data>(*other.m_data) : nullptr),
      m_ownerHidden(other.m_ownerHidden)
{
}

AttachableObject::~AttachableObject()
{
    clearAttachedEffects(true);
    clearAttachedParticlesEffect();
    clearAttachedWidgets(false);
    m_data.reset();
}

AttachableObject::Data& AttachableObject::data()
{
    if (!m_data) m_data = std::make_shared<Data>();
    return *m_data;
}

void AttachableObject::attachEffect(const AttachedEffectPtr& effect)
{
    if (!effect) return;
    onAttachEffect(effect);
    if (effect->isHidingOwner()) ++m_ownerHidden;

    const auto self = std::static_pointer_cast<AttachableObject>(asLuaObject());
    if (effect->getDuration() > 0) {
        g_dispatcher.scheduleEventEx(
            "ScheduledEvent", [self, effect] { self->detachEffect(effect); }, effect->getDuration());
    }
    data().attachedEffects.push_back(effect);
    g_dispatcher.addEventEx("Event", [self, effect] {
        self->onAttachEffectDispatched(effect);
        effect->callLuaField("onAttach", self->asLuaObject());
    });
}

void AttachableObject::onDetachAttachedEffect(const AttachedEffectPtr& effect, bool callEvent)
{
    if (effect->isHidingOwner() && m_ownerHidden > 0) --m_ownerHidden;
    onDetachEffect(effect);
    // The destructor detaches without events, so asLuaObject is never needed there.
    if (callEvent) effect->callLuaField("onDetach", asLuaObject());
}

bool AttachableObject::detachEffect(const AttachedEffectPtr& effect)
{
    return detachFirstEffect([&effect](const AttachedEffectPtr& e) { return e == effect; });
}

bool AttachableObject::detachEffectById(uint16_t id)
{
    return detachFirstEffect([id](const AttachedEffectPtr& e) { return e->getId() == id; });
}

bool AttachableObject::detachFirstEffect(const std::function<bool(const AttachedEffectPtr&)>& matches)
{
    if (!m_data) return false;
    auto& effects = m_data->attachedEffects;
    const auto it = std::find_if(effects.begin(), effects.end(), matches);
    if (it == effects.end()) return false;
    const AttachedEffectPtr detached = *it;
    effects.erase(it);
    onDetachAttachedEffect(detached, true);
    return true;
}

void AttachableObject::clearAttachedEffects(bool ignoreLuaEvent)
{
    if (!m_data) return;
    // Hooks may attach or detach again; they see the list as it was.
    const std::vector<AttachedEffectPtr> effects = m_data->attachedEffects;
    for (const auto& effect : effects) onDetachAttachedEffect(effect, !ignoreLuaEvent);
    m_data->attachedEffects.clear();
}

void AttachableObject::clearTemporaryAttachedEffects()
{
    if (!m_data) return;
    std::vector<AttachedEffectPtr> kept;
    const std::vector<AttachedEffectPtr> effects = std::move(m_data->attachedEffects);
    m_data->attachedEffects.clear();
    for (const auto& effect : effects) {
        if (effect->isPermanent())
            kept.push_back(effect);
        else
            onDetachAttachedEffect(effect, true);
    }
    // Effects attached by the hooks stay behind the permanent ones.
    kept.insert(kept.end(), m_data->attachedEffects.begin(), m_data->attachedEffects.end());
    m_data->attachedEffects = std::move(kept);
}

const std::vector<AttachedEffectPtr>& AttachableObject::getAttachedEffects() const
{
    return m_data ? m_data->attachedEffects : emptyList<AttachedEffectPtr>();
}

AttachedEffectPtr AttachableObject::getAttachedEffectById(uint16_t id) const
{
    for (const auto& effect : getAttachedEffects())
        if (effect->getId() == id) return effect;
    return nullptr;
}

void AttachableObject::drawAttachedEffect(const Point& dest, const Point& ownerDest, LightView* lightView, bool isOnTop)
{
    if (!m_data) return;
    for (const auto& effect : m_data->attachedEffects) {
        effect->draw(effect->isFollowingOwner() ? ownerDest : dest, isOnTop, lightView, true);
        // Draw tasks never change the list: the logic thread detaches finished effects.
        if (effect->getLoop() == 0) {
            const auto self = std::static_pointer_cast<AttachableObject>(asLuaObject());
            g_dispatcher.addEventEx("Event", [self, effect] { self->detachEffect(effect); });
        }
    }
}

void AttachableObject::drawAttachedLightEffect(const Point& dest, LightView* lightView)
{
    if (!m_data) return;
    for (const auto& effect : m_data->attachedEffects) effect->drawLight(dest, lightView);
}

void AttachableObject::drawAttachedParticlesEffect(const Point& dest)
{
    if (!m_data || m_data->attachedParticles.empty()) return;
    g_drawPool.pushTransformMatrix();
    g_drawPool.translate(dest);
    for (const auto& effect : m_data->attachedParticles) effect->render();
    g_drawPool.popTransformMatrix();
}

void AttachableObject::attachParticleEffect(const std::string& name)
{
    if (const ParticleEffectPtr effect = g_particles.createEffect(name)) data().attachedParticles.push_back(effect);
}

bool AttachableObject::detachParticleEffectByName(const std::string& name)
{
    if (!m_data) return false;
    auto& particles = m_data->attachedParticles;
    const auto it = std::find_if(particles.begin(), particles.end(), [&name](const ParticleEffectPtr& effect) {
        return effect->getEffectType() && effect->getEffectType()->getName() == name;
    });
    if (it == particles.end()) return false;
    particles.erase(it);
    return true;
}

void AttachableObject::clearAttachedParticlesEffect()
{
    if (m_data) m_data->attachedParticles.clear();
}

void AttachableObject::attachWidget(const UIWidgetPtr& widget)
{
    if (!widget) return;
    auto& widgets = data().attachedWidgets;
    if (std::find(widgets.begin(), widgets.end(), widget) != widgets.end()) return;
    if (g_map.isWidgetAttached(widget)) {
        g_logger.error("Failed to attach widget {}, this widget is already attached to map.", widget->getId());
        return;
    }

    widget->setDraggable(false);
    widget->setParent(nullptr);
    widgets.push_back(widget);

    const auto self = std::static_pointer_cast<AttachableObject>(asLuaObject());
    g_map.addAttachedWidget(widget, self);
    widget->callLuaField("onAttached", asLuaObject());
    // Weak both ways: the widget must not keep its owner, nor itself, alive.
    widget->addOnDestroyCallback(AttachedWidgetDestroy,
                                 [owner = std::weak_ptr<AttachableObject>(self), weakWidget = std::weak_ptr(widget)] {
                                     const auto attachedTo = owner.lock();
                                     const auto destroyed = weakWidget.lock();
                                     if (attachedTo && destroyed) attachedTo->detachWidget(destroyed);
                                 });
}

bool AttachableObject::detachWidget(const UIWidgetPtr& widget)
{
    if (!m_data) return false;
    if (std::erase(m_data->attachedWidgets, widget) == 0) return false;
    widget->removeOnDestroyCallback(AttachedWidgetDestroy);
    widget->callLuaField("onDetached", asLuaObject());
    g_map.removeAttachedWidget(widget);
    return true;
}

bool AttachableObject::detachWidgetById(const std::string& id)
{
    if (!m_data) return false;
    auto& widgets = m_data->attachedWidgets;
    const auto it = std::find_if(widgets.begin(), widgets.end(), [&id](const auto& w) { return w->getId() == id; });
    if (it == widgets.end()) return false;
    const UIWidgetPtr widget = *it;
    widgets.erase(it);
    releaseWidget(widget, true);
    return true;
}

void AttachableObject::releaseWidget(const UIWidgetPtr& widget, bool callEvent)
{
    g_map.removeAttachedWidget(widget);
    widget->removeOnDestroyCallback(AttachedWidgetDestroy);
    if (callEvent) widget->callLuaField("onDetached", asLuaObject());
}

void AttachableObject::clearAttachedWidgets(bool callEvent)
{
    if (!m_data) return;
    const std::vector<UIWidgetPtr> widgets = std::move(m_data->attachedWidgets);
    m_data->attachedWidgets.clear();
    for (const auto& widget : widgets) releaseWidget(widget, callEvent);
}

const std::vector<UIWidgetPtr>& AttachableObject::getAttachedWidgets() const
{
    return m_data ? m_data->attachedWidgets : emptyList<UIWidgetPtr>();
}

UIWidgetPtr AttachableObject::getAttachedWidgetById(const std::string& id) const
{
    for (const auto& widget : getAttachedWidgets())
        if (widget->getId() == id) return widget;
    return nullptr;
}
