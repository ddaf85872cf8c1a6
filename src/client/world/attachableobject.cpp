/*
 * Keeps the effects, particles and widgets attached to an object, and takes them off again while
 * script handlers may be changing the same lists. The lists sit in a record made at the first
 * attachment. To detach an effect, it is marked in the record's detaching list, the hook and event
 * run, and it is then looked up afresh and erased, so a nested detach of it does nothing;
 * releaseWidget treats widgets likewise. Widgets are also registered with the map, and effects
 * that hide the owner are counted in m_ownerHidden.
 */
#include "client/world/attachableobject.h"

#include <algorithm>

#include "client/appearance/attachedeffect.h"
#include "client/client.h"
#include "client/map/map.h" // the map keeps the attached widgets
#include "client/ui/uimap.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

const std::string AttachedWidgetDestroy = "attached-widget-destroy";

// The getters return references, so an object without a record needs a list that outlives the
// call: one shared empty vector for each element type.
template <typename T> const std::vector<T>& emptyList()
{
    static const std::vector<T> empty;
    return empty;
}

} // namespace

// The lists are copied but not the effects in them, so both objects refer to the same ones. The
// hidden count comes along with the effects that raised it. Widgets stay with the original, since
// a widget already attached through the map is refused a second owner.
AttachableObject::AttachableObject(const AttachableObject& other) : LuaObject(other), m_ownerHidden(other.m_ownerHidden)
{
    if (!other.m_data) return;
    m_data = std::make_shared<Data>();
    m_data->attachedEffects = other.m_data->attachedEffects;
    m_data->attachedParticles = other.m_data->attachedParticles;
}

AttachableObject::~AttachableObject()
{
    clearAttachedEffects(true);
    clearAttachedParticlesEffect();
    clearAttachedWidgets(false);
    m_data.reset();
}

// Makes the record on first use. The attach methods call this; the others test m_data instead, so
// that a query or a detach on a bare object allocates nothing.
AttachableObject::Data& AttachableObject::data()
{
    if (!m_data) m_data = std::make_shared<Data>();
    return *m_data;
}

void AttachableObject::attachEffect(const AttachedEffectPtr& effect)
{
    if (!effect) return;
    onAttachEffect(effect);
    // Counted down again in onDetachAttachedEffect, so with two hiding effects the count returns
    // to 0 when both are gone.
    if (effect->isHidingOwner()) ++m_ownerHidden;

    const auto self = std::static_pointer_cast<AttachableObject>(asLuaObject());
    // The scheduled call holds the owner and the effect alive until it fires. If the effect was
    // detached earlier, detachEffect finds no entry and returns false.
    if (effect->getDuration() > 0) {
        g_dispatcher.scheduleEventEx(
            "ScheduledEvent", [self, effect] { self->detachEffect(effect); }, effect->getDuration());
    }
    data().attachedEffects.push_back(effect);
    // Queued rather than called here, so that the handlers run after the effect has been put in
    // the list.
    g_dispatcher.addEventEx("Event", [self, effect] {
        self->onAttachEffectDispatched(effect);
        effect->callLuaField("onAttach", self->asLuaObject());
    });
}

// The marks are plain addresses used for comparison alone, so one list serves both effects and
// widgets. Whoever sets a mark holds the object until the mark is erased.
bool AttachableObject::isDetaching(const void* object) const
{
    return m_data && std::find(m_data->detaching.begin(), m_data->detaching.end(), object) != m_data->detaching.end();
}

void AttachableObject::onDetachAttachedEffect(const AttachedEffectPtr& effect, bool callEvent)
{
    if (effect->isHidingOwner() && m_ownerHidden > 0) --m_ownerHidden;
    onDetachEffect(effect);
    // The destructor detaches without events, so asLuaObject is never needed there.
    if (callEvent) effect->callLuaField("onDetach", asLuaObject());
}

// Needs m_data to be set, which the callers check. The hook and event run while the effect is
// still listed. Returns false for an effect that is not listed or is already being detached.
bool AttachableObject::detachListedEffect(const AttachedEffectPtr& effect, bool callEvent)
{
    // Held here: the caller's reference may be the list entry itself.
    const AttachedEffectPtr held = effect;
    auto& effects = m_data->attachedEffects;
    if (isDetaching(held.get()) || std::find(effects.begin(), effects.end(), held) == effects.end()) return false;
    // The record outlives a handler that clears the owner's lists.
    const std::shared_ptr<Data> record = m_data;
    // From here on a nested detach of the same effect stops at the check above, so its hook and
    // event are not raised twice.
    record->detaching.push_back(held.get());
    onDetachAttachedEffect(held, callEvent);
    std::erase(record->detaching, held.get());
    // The handlers may have changed the list.
    const auto still = std::find(record->attachedEffects.begin(), record->attachedEffects.end(), held);
    // One entry is erased, not every match: attachEffect accepts an effect twice, and each detach
    // then takes off one of the two.
    if (still != record->attachedEffects.end()) record->attachedEffects.erase(still);
    return true;
}

bool AttachableObject::detachEffect(const AttachedEffectPtr& effect)
{
    return m_data && detachListedEffect(effect, true);
}

bool AttachableObject::detachEffectById(uint16_t id)
{
    return detachFirstEffect([id](const AttachedEffectPtr& e) { return e->getId() == id; });
}

bool AttachableObject::detachFirstEffect(const std::function<bool(const AttachedEffectPtr&)>& matches)
{
    if (!m_data) return false;
    const auto& effects = m_data->attachedEffects;
    // Effects being detached are passed over, so a handler that detaches by the same id reaches
    // the next match and not the one it was called for.
    const auto it = std::find_if(effects.begin(), effects.end(),
                                 [&](const AttachedEffectPtr& e) { return !isDetaching(e.get()) && matches(e); });
    return it != effects.end() && detachListedEffect(*it, true);
}

void AttachableObject::clearAttachedEffects(bool ignoreLuaEvent)
{
    if (!m_data) return;
    // Each effect held now goes once; one a handler detached meanwhile is skipped.
    const std::shared_ptr<Data> record = m_data;
    const std::vector<AttachedEffectPtr> effects = record->attachedEffects;
    for (const auto& effect : effects) {
        if (isDetaching(effect.get()) || std::find(record->attachedEffects.begin(), record->attachedEffects.end(),
                                                   effect) == record->attachedEffects.end())
            continue;
        // The entries stay listed until the loop is over, so an effect attached twice is handled
        // twice and lowers the hidden count once for each.
        record->detaching.push_back(effect.get());
        onDetachAttachedEffect(effect, !ignoreLuaEvent);
        std::erase(record->detaching, effect.get());
    }
    record->attachedEffects.clear();
}

void AttachableObject::clearTemporaryAttachedEffects()
{
    if (!m_data) return;
    // Effects attached by the hooks stay behind the permanent ones.
    const std::vector<AttachedEffectPtr> effects = m_data->attachedEffects;
    for (const auto& effect : effects) {
        if (!effect->isPermanent()) detachListedEffect(effect, true);
    }
}

// The reference is to the live list, so a caller that detaches while iterating needs a copy, as
// the clear methods here make.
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
            // Several frames may queue this before the first call runs; the later calls find the
            // effect gone and return false.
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
    // The particles are rendered under a matrix shifted to dest; push and pop keep that shift away
    // from whatever is drawn next.
    g_drawPool.pushTransformMatrix();
    g_drawPool.translate(dest);
    for (const auto& effect : m_data->attachedParticles) effect->render();
    g_drawPool.popTransformMatrix();
}

void AttachableObject::attachParticleEffect(const std::string& name)
{
    // A name that yields no effect leaves the object as it was, without a record being made.
    if (const ParticleEffectPtr effect = g_particles.createEffect(name)) data().attachedParticles.push_back(effect);
}

bool AttachableObject::detachParticleEffectByName(const std::string& name)
{
    if (!m_data) return false;
    auto& particles = m_data->attachedParticles;
    // Takes the first effect of that name; one without a type cannot match.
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
    // Detaching destroys the widget: the root would take the whole interface with it.
    if (widget == g_ui.getRootWidget()) {
        g_logger.warning("AttachableObject::attachWidget: the root widget cannot be attached.");
        return;
    }
    auto& widgets = data().attachedWidgets;
    // Attaching a widget again to the same object is quietly ignored, while one that the map knows
    // from another object is refused with an error.
    if (std::find(widgets.begin(), widgets.end(), widget) != widgets.end()) return;
    if (g_map.isWidgetAttached(widget)) {
        g_logger.error("Failed to attach widget {}, this widget is already attached to map.", widget->getId());
        return;
    }

    widget->setDraggable(false);
    // Without a game map panel the widget simply leaves the widget tree.
    widget->setParent(gameMapPanel());
    // Listed before the map registration and the onAttached event, so a handler can already find
    // the widget through its owner.
    widgets.push_back(widget);

    const auto self = std::static_pointer_cast<AttachableObject>(asLuaObject());
    g_map.addAttachedWidget(widget, self);
    widget->callLuaField("onAttached", asLuaObject());
    // Weak both ways: the widget must not keep its owner, nor itself, alive.
    widget->addOnDestroyCallback(AttachedWidgetDestroy,
                                 [owner = std::weak_ptr<AttachableObject>(self), weakWidget = std::weak_ptr(widget)] {
                                     // Takes a widget destroyed from elsewhere off its owner. If
                                     // either of them is already gone, nothing is left to do.
                                     const auto attachedTo = owner.lock();
                                     const auto destroyed = weakWidget.lock();
                                     if (attachedTo && destroyed) attachedTo->detachWidget(destroyed);
                                 });
}

bool AttachableObject::detachWidget(const UIWidgetPtr& widget)
{
    return m_data && releaseWidget(widget, true);
}

bool AttachableObject::detachWidgetById(const std::string& id)
{
    if (!m_data) return false;
    const auto& widgets = m_data->attachedWidgets;
    const auto it = std::find_if(widgets.begin(), widgets.end(), [&](const UIWidgetPtr& widget) {
        return !isDetaching(widget.get()) && widget->getId() == id;
    });
    if (it == widgets.end()) return false;
    // Unlisted before the map destroys it, so its destroy callback finds nothing left to detach;
    // "onDetached" then reaches a destroyed widget.
    const UIWidgetPtr held = *it;
    const std::shared_ptr<Data> record = m_data;
    // No detaching mark is set on this path: being off the list is what makes a second detach
    // return false.
    record->attachedWidgets.erase(it);
    g_map.removeAttachedWidget(held);
    held->removeOnDestroyCallback(AttachedWidgetDestroy);
    held->callLuaField("onDetached", asLuaObject());
    return true;
}

bool AttachableObject::releaseWidget(const UIWidgetPtr& widget, bool callEvent)
{
    // Held here: the caller's reference may be the list entry itself.
    const UIWidgetPtr held = widget;
    // The local pointer keeps the record, and with it the list and the marks, valid even if the
    // handler lets go of the owner.
    const std::shared_ptr<Data> record = m_data;
    auto& widgets = record->attachedWidgets;
    if (!held || isDetaching(held.get()) || std::find(widgets.begin(), widgets.end(), held) == widgets.end())
        return false;
    record->detaching.push_back(held.get());
    // Taken off before the map destroys the widget, which would otherwise call back into
    // detachWidget.
    held->removeOnDestroyCallback(AttachedWidgetDestroy);
    // Raised while the widget still lives and is listed; the map destroys it after.
    if (callEvent) held->callLuaField("onDetached", asLuaObject());
    g_map.removeAttachedWidget(held);
    std::erase(record->detaching, held.get());
    // Erased by value, because the handler may have changed the list and made an earlier iterator
    // invalid.
    std::erase(record->attachedWidgets, held);
    return true;
}

void AttachableObject::clearAttachedWidgets(bool callEvent)
{
    if (!m_data) return;
    // A copy, since releaseWidget erases from the list. A widget that a handler released in the
    // meantime fails its list check and is skipped.
    const std::vector<UIWidgetPtr> widgets = m_data->attachedWidgets;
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
