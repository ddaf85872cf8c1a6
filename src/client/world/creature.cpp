/*
 * Holds the look and state of one creature and tells Lua when they change. The typical setter
 * ignores an equal value, stores a new one and then raises an event with the new and the old, so
 * handlers already read the new state. The outfit is central: it selects the thing type that size,
 * light and displacement come from, and transforming effects swap it and later put it back. Facing
 * is passed on to attached effects and paperdolls, and squares and shield blinking run on
 * dispatcher events. Paperdoll handlers may call back in, so detaching marks its entry first.
 */
#include "client/world/creature.h"

#include <algorithm>
#include <cmath>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/paperdoll.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"                  // the session's features; typing goes out through it
#include "client/game/gameconfig.h"            // the game configuration, read by every layer
#include "client/luafunctions/clientrecords.h" // events push their records to Lua
#include "client/map/map.h"                    // a creature's tile and attached widgets
#include "client/map/tile.h"                   // things find their tile on the map
#include "client/world/configuredfont.h"
#include "client/world/localplayer.h"
#include "client/world/replaced.h"
#include "client/world/statictext.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/shadermanager.h"
#include "framework/graphics/texturemanager.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/sound/soundmanager.h"
#include "framework/ui/uiwidget.h"

namespace {

// Outfit sheets hold four facings; diagonals show the east or west one.
uint8_t patternDirection(Qel::Direction direction)
{
    switch (direction) {
    case Qel::NorthEast:
    case Qel::SouthEast:
        return 1;
    case Qel::SouthWest:
    case Qel::NorthWest:
        return 3;
    default:
        return static_cast<uint8_t>(direction);
    }
}

// The attached effect's thing type when it is a creature or missile type the manager knows.
bool hasDirectionalType(const AttachedEffect& effect)
{
    const uint8_t category = effect.getThingCategory();
    if (category != ThingCategoryCreature && category != ThingCategoryMissile) return false;
    return g_things.getRawThingType(effect.getThingId(), static_cast<ThingCategory>(category)) != nullptr;
}

// Accepts any category below the last one, unlike the directional test above. The range check
// comes first, so an out-of-range category never reaches the lookup.
bool hasKnownType(const AttachedEffect& effect)
{
    const uint8_t category = effect.getThingCategory();
    return category < ThingLastCategory &&
           g_things.getRawThingType(effect.getThingId(), static_cast<ThingCategory>(category)) != nullptr;
}

// Scripts name their pictures from the search path's root or relative to themselves;
// a path that climbs out with ".." (or names a drive, or a NUL) loads nothing.
TexturePtr confinedTexture(const std::string& path)
{
    if (path.empty()) return nullptr;
    if (!ResourceManager::isSafeVirtualName(path)) {
        g_logger.error("Creature: refused the texture path '{}', which leaves the search path", path);
        return nullptr;
    }
    return g_textures.getTexture(path);
}

} // namespace

// The font is chosen once, when the record is made; a record made before the fonts are loaded
// starts with the default one.
Creature::IconsInfo::IconsInfo()
{
    numberText.setFont(configuredFont(g_gameConfig.getStaticTextFontSetting()));
    numberText.setAlign(Fw::AlignCenter);
}

Creature::Creature()
{
    // One clock reading starts all four timers at the same instant.
    const int64_t now = g_clock.millis();
    m_walkTimer.restart(now);
    m_walkAnimTimer.restart(now);
    m_bounce.timer.restart(now);
    m_jumpTimer.restart(now);
    m_name.setFont(configuredFont(g_gameConfig.getCreatureTextFontSetting()));
    m_name.setAlign(Fw::AlignTopCenter);
}

Creature::~Creature()
{
    // Takes the widget off the map, so the registry keeps no entry for it once its creature is
    // gone. A widget already destroyed is left alone.
    if (m_widgetInformation && !m_widgetInformation->isDestroyed()) g_map.removeAttachedWidget(m_widgetInformation);
}

ThingType* Creature::getThingType() const
{
    // A creature without an outfit yet has nothing to look up, and is asked every frame.
    if (m_outfit.category >= ThingLastCategory) return nullptr;
    // Creature looks keep their id in type, all other categories in auxType;
    // onAttachEffectDispatched fills the fields by the same rule.
    const uint16_t id = m_outfit.category == ThingCategoryCreature ? m_outfit.type : m_outfit.auxType;
    return g_things.getRawThingType(id, static_cast<ThingCategory>(m_outfit.category));
}

ThingType* Creature::getMountType() const
{
    if (m_outfit.mount == 0) return nullptr;
    return g_things.getRawThingType(m_outfit.mount, ThingCategoryCreature);
}

void Creature::setName(const std::string& name)
{
    if (name == m_name.getText()) return;
    // Copied before setText replaces it, because the event needs both names.
    const std::string oldName = m_name.getText();
    m_name.setText(name);
    callLuaField("onChangeName", name, oldName);
}

void Creature::setOutfit(const Outfit& outfit, bool raise)
{
    if (outfit == m_outfit) return;

    // Works on a copy, because an outfit that comes without a category gets one here: auxType 0
    // makes it a creature look, and any other auxType, such as 100, an item look.
    Outfit installed = outfit;
    if (installed.category == Outfit::NoCategory)
        installed.category = installed.auxType == 0 ? ThingCategoryCreature : ThingCategoryItem;

    const Outfit oldOutfit = m_outfit;
    // The new outfit has to be in place before the lookup, since getThingType reads m_outfit. If
    // the type is unknown, the old outfit goes back and no event is raised.
    m_outfit = installed;
    m_patternZ = 0;
    // 0 makes getExactSize measure again, as the cached size belonged to the old look.
    m_exactSize = 0;
    // The walk phase restarts with the new look unless a static walk duration is set, in which
    // case it carries on.
    if (m_staticWalkDuration == 0) m_walkAnimationPhase = 0;

    const ThingType* type = getThingType();
    if (!type) {
        g_logger.error("Creature::setOutfit - Invalid thing type for creature {}.", m_creatureId);
        m_outfit = oldOutfit;
        return;
    }

    m_id = type->getId();
    // Mounted creatures use the second Z pattern, but only if the type has one; with a single
    // pattern the index stays 0.
    if (m_outfit.mount) m_patternZ = type->getNumPatternZ() >= 2 ? 1 : 0;
    if (g_game.getFeature(Qel::GameOutfitExtension)) {
        m_outfit.wings = 0;
        m_outfit.auras = 0;
        m_outfit.effects = 0;
        m_outfit.shader = "Outfit - Default";
    }

    if (const TilePtr& tile = g_map.getTile(m_position)) tile->updateSelection(1);
    if (raise) callLuaField("onOutfitChange", m_outfit, oldOutfit);
}

// There is no early return for an unchanged direction, so a repeated call passes the facing on
// again. Only effects with a known creature or missile type and paperdolls with a thing type
// receive it.
void Creature::setDirection(Qel::Direction direction)
{
    if (direction >= Qel::InvalidDirection) return;
    m_direction = direction;
    m_patternX = patternDirection(direction);

    for (const auto& effect : getAttachedEffects()) {
        if (hasDirectionalType(*effect)) effect->setDirection(patternDirection(m_direction));
    }
    for (const auto& paperdoll : m_paperdolls) {
        if (paperdoll->getThingType()) paperdoll->setDirection(patternDirection(m_direction));
    }
}

void Creature::setHealthPercent(uint8_t percent)
{
    if (percent == m_healthPercent) return;

    // The bounds are exclusive: 93 takes the first colour and 92 the second, 4 the fifth and 3 the
    // last. The colour is set before the events, so a handler sees it match the new percentage.
    if (percent > 92)
        m_informationColor = Color(0, 188, 0);
    else if (percent > 60)
        m_informationColor = Color(80, 161, 80);
    else if (percent > 30)
        m_informationColor = Color(161, 161, 0);
    else if (percent > 8)
        m_informationColor = Color(191, 10, 10);
    else if (percent > 3)
        m_informationColor = Color(145, 15, 15);
    else
        m_informationColor = Color(133, 12, 12);

    const uint8_t oldPercent = m_healthPercent;
    m_healthPercent = percent;
    callLuaField("onHealthPercentChange", percent, oldPercent);
    // Comes after the health event. A repeated 0 returns at the top, so it does not raise onDeath
    // again.
    if (percent == 0) callLuaField("onDeath");
}

namespace {

// The speed law: a logarithm of the doubled speed kept to 16 bits. Arguments the
// logarithm cannot take, and results it cannot give, leave the slowest step speed.
uint16_t lawStepSpeed(uint16_t speed, const Creature::SpeedFormula& law)
{
    // The cast wraps: speed 40000 doubles to 80000, is kept as 14464 and enters the logarithm as
    // 7232. Below 32768 nothing is lost, and halving gives the speed back.
    const auto doubled = static_cast<uint16_t>(speed * 2);
    if (!(doubled > -law.b)) return 1;
    // A logarithm of 0 or less is not finite either.
    const double result = std::floor(law.a * std::log(static_cast<double>(doubled / 2) + law.b) + law.c + 0.5);
    // Catches what the first test lets through. With b at -150 and speed 100, doubled is 200 and
    // passes, but the logarithm gets 100 - 150 = -50 and yields no number. For a plain case, a
    // 100, b 100 and c -400 at speed 100 give 100 * ln 200 - 400, about 129.8, and adding 0.5
    // before the floor rounds it to 130.
    if (!std::isfinite(result)) return 1;
    // The remainder is taken before the cast because converting a double outside the 16-bit range
    // is undefined; 70000 becomes 4464.
    return static_cast<uint16_t>(std::fmod(std::max(1.0, result), 65536.0));
}

} // namespace

void Creature::setSpeed(uint16_t speed)
{
    if (speed == m_speed) return;
    const uint16_t oldSpeed = m_speed;
    m_speed = speed;

    // The law applies only with the feature on and all three coefficients set; otherwise
    // m_stepSpeed keeps its value.
    const SpeedFormula& law = speedFormula();
    if (g_game.getFeature(Qel::GameNewSpeedLaw) && law.a != 0 && law.b != 0 && law.c != 0)
        m_stepSpeed = lawStepSpeed(speed, law);

    // The predictions wait for the server as long as a step at the new speed lasts.
    if (isLocalPlayer()) static_cast<LocalPlayer*>(this)->registerAdjustInvalidPosEvent();
    // Runs after the step speed is updated, so a walk under way continues with the new value.
    if (m_walking) nextWalkUpdate();
    callLuaField("onSpeedChange", speed, oldSpeed);
}

void Creature::setBaseSpeed(uint16_t baseSpeed)
{
    // The event goes out only when replaced hands back an old value, so setting the same value
    // again stays silent. The setters down to setShield follow the same pattern.
    if (const auto old = replaced(m_baseSpeed, baseSpeed)) callLuaField("onBaseSpeedChange", baseSpeed, *old);
}

void Creature::setType(uint8_t type)
{
    if (const auto old = replaced(m_type, type)) callLuaField("onTypeChange", type, *old);
}

void Creature::setEmblem(uint8_t emblem)
{
    if (const auto old = replaced(m_emblem, emblem)) callLuaField("onEmblemChange", emblem, *old);
}

void Creature::setIcon(uint8_t icon)
{
    if (const auto old = replaced(m_icon, icon)) callLuaField("onIconChange", icon, *old);
}

void Creature::setSkull(uint8_t skull)
{
    if (const auto old = replaced(m_skull, skull)) callLuaField("onSkullChange", skull, *old);
}

void Creature::setShield(uint8_t shield)
{
    if (const auto old = replaced(m_shield, shield)) callLuaField("onShieldChange", shield, *old);
}

// Makes the record on first use, so creatures without icons carry only an empty pointer. getIcons
// reads without creating it.
Creature::IconsInfo& Creature::iconsInfo()
{
    if (!m_icons) m_icons = std::make_unique<IconsInfo>();
    return *m_icons;
}

void Creature::setIcons(const std::vector<IconTuple>& icons)
{
    IconsInfo& info = iconsInfo();
    // Cleared before the events, so pictures that a handler adds through setIconsTexture survive.
    // Clearing afterwards would throw them away.
    info.pictures.clear();
    info.icons = icons;
    // Walks the argument and not the stored copy, which a handler calling setIcons again would
    // replace in the middle of the loop.
    for (const auto& [first, second, third] : icons) callLuaField("onIconsChange", first, second, third);
}

std::vector<Creature::IconTuple> Creature::getIcons() const
{
    return m_icons ? m_icons->icons : std::vector<IconTuple>{};
}

void Creature::addTimedSquare(uint8_t colorIndex)
{
    m_showTimedSquare = true;
    // Colour index 0 is replaced by 1; other indexes are used as given.
    m_timedSquareColor = Color::from8bit(colorIndex != 0 ? colorIndex : 1, 1.0f);

    // A newer square keeps its own full duration.
    if (m_timedSquareEvent) m_timedSquareEvent->cancel();
    // The event holds this handle, so the creature is still there when the square runs out.
    const auto self = asCreature();
    m_timedSquareEvent = g_dispatcher.scheduleEvent(
        [self] {
            // The finished event is let go first, so the next addTimedSquare has nothing stale to
            // cancel.
            self->m_timedSquareEvent = nullptr;
            self->hideTimedSquare();
        },
        g_gameConfig.getVolatileSquareDuration());
}

void Creature::showStaticSquare(const Color& color)
{
    m_showStaticSquare = true;
    m_staticSquareColor = color;
}

// As with the other texture setters that use confinedTexture, an empty or refused path stores null
// and so removes the picture.
void Creature::setSkullTexture(const std::string& path)
{
    m_skullTexture = confinedTexture(path);
}

void Creature::setShieldTexture(const std::string& path, bool blink)
{
    m_shieldTexture = confinedTexture(path);
    m_showShieldTexture = true;
    // Only the change from steady to blinking starts the timer. Scheduling on a repeated blinking
    // call would add a second chain of events, and the two would flip the picture against each
    // other.
    if (blink && !m_shieldBlink) {
        const auto self = asCreature();
        g_dispatcher.scheduleEvent([self] { self->updateShield(); }, g_gameConfig.getShieldBlinkTicks());
    }
    m_shieldBlink = blink;
}

// One tick of the blinking: it flips the visibility and books the next tick while there is a
// shield and blinking is on. When blinking has been turned off, the tick leaves the picture shown
// and books nothing, which ends the chain.
void Creature::updateShield()
{
    m_showShieldTexture = !m_showShieldTexture;
    if (m_shield != 0 && m_shieldBlink) {
        const auto self = asCreature();
        g_dispatcher.scheduleEvent([self] { self->updateShield(); }, g_gameConfig.getShieldBlinkTicks());
    } else if (!m_shieldBlink) {
        m_showShieldTexture = true;
    }
}

void Creature::setEmblemTexture(const std::string& path)
{
    m_emblemTexture = confinedTexture(path);
}

void Creature::setTypeTexture(const std::string& path)
{
    m_typeTexture = confinedTexture(path);
}

void Creature::setIconTexture(const std::string& path)
{
    m_iconTexture = confinedTexture(path);
}

// Null after an empty or refused path is not final: getTypingIconTexture then loads the configured
// icon at its next call.
void Creature::setTypingIconTexture(const std::string& path)
{
    m_typingIconTexture = confinedTexture(path);
}

const TexturePtr& Creature::getTypingIconTexture()
{
    // Loaded when first drawn: the protocol creates creatures by the hundred, and
    // most of them never type.
    if (!m_typingIconTexture) m_typingIconTexture = g_textures.getTexture(g_gameConfig.getTypingIcon());
    return m_typingIconTexture;
}

// Each call appends one picture, and a null texture is appended too; setIcons empties the list.
void Creature::setIconsTexture(const std::string& path, const Rect& clip, int count)
{
    iconsInfo().pictures.push_back({confinedTexture(path), clip, count});
}

void Creature::setMountShader(const std::string& name)
{
    // Reset first, so an empty name or an unknown shader leaves 0 instead of the previous shader's
    // id.
    m_mountShaderId = 0;
    if (name.empty()) return;
    if (const auto shader = g_shaders.getShader(name)) m_mountShaderId = shader->getId();
}

void Creature::sendTyping()
{
    g_game.sendTyping(m_typing);
}

void Creature::setText(const std::string& text, const Color& color)
{
    // The text object is made on first use; until then getText answers with an empty string.
    if (!m_text) m_text = std::make_shared<StaticText>();
    m_text->setText(text);
    m_text->setColor(color);
}

std::string Creature::getText() const
{
    return m_text ? m_text->getText() : std::string();
}

void Creature::setWidgetInformation(const UIWidgetPtr& widget)
{
    if (widget == m_widgetInformation) return;
    // The old widget leaves the map before the new one is stored, as its handle is lost
    // afterwards. Passing null therefore just removes the current widget.
    if (m_widgetInformation && !m_widgetInformation->isDestroyed()) g_map.removeAttachedWidget(m_widgetInformation);

    m_widgetInformation = widget;
    if (!widget) return;
    widget->setDraggable(false);
    // A widget that is already attached keeps its registry entry, whoever its owner is.
    if (!g_map.isWidgetAttached(widget)) g_map.addAttachedWidget(widget, asCreature());
}

bool Creature::canShoot(int distance)
{
    // A creature whose position has no tile cannot shoot at any distance.
    const TilePtr& tile = g_map.getTile(m_position);
    return tile && tile->canShoot(distance);
}

void Creature::attachPaperdoll(const PaperdollPtr& paperdoll)
{
    if (!paperdoll) return;
    paperdoll->setDirection(patternDirection(m_direction));
    // Keeps the list in ascending priority, with equals in order of attachment: adding priority 3
    // to 1, 3, 3, 5 puts it just before the 5.
    const auto at =
        std::upper_bound(m_paperdolls.begin(), m_paperdolls.end(), paperdoll->getPriority(),
                         [](uint8_t priority, const PaperdollPtr& other) { return priority < other->getPriority(); });
    m_paperdolls.insert(at, paperdoll);

    // The event is queued, so onAttach runs after the current call has finished. The captured
    // handles keep the paperdoll and the creature until then.
    const auto self = asCreature();
    g_dispatcher.addEvent([paperdoll, self] { paperdoll->callLuaField("onAttach", self); });
}

bool Creature::detachPaperdollById(uint16_t id)
{
    // Entries already being detached are passed over, so a handler that asks for the same id
    // reaches another paperdoll with that id, or gets false.
    const auto it = std::find_if(m_paperdolls.begin(), m_paperdolls.end(), [&](const PaperdollPtr& paperdoll) {
        return paperdoll->getId() == id && !isDetachingPaperdoll(paperdoll);
    });
    if (it == m_paperdolls.end()) return false;
    return detachPaperdoll(*it);
}

bool Creature::isDetachingPaperdoll(const PaperdollPtr& paperdoll) const
{
    return std::find(m_detachingPaperdolls.begin(), m_detachingPaperdolls.end(), paperdoll.get()) !=
           m_detachingPaperdolls.end();
}

bool Creature::detachPaperdoll(const PaperdollPtr& paperdoll)
{
    // A handle of its own: the entry may be the caller's reference into the list.
    const PaperdollPtr kept = paperdoll;
    if (isDetachingPaperdoll(kept) || std::find(m_paperdolls.begin(), m_paperdolls.end(), kept) == m_paperdolls.end())
        return false;
    // The mark makes a nested detach of the same paperdoll return false, which stops an onDetach
    // handler from recursing. It is lifted as soon as the handler returns.
    m_detachingPaperdolls.push_back(kept.get());
    notifyPaperdollDetached(kept);
    std::erase(m_detachingPaperdolls, kept.get());
    // The script may have changed the list.
    const auto still = std::find(m_paperdolls.begin(), m_paperdolls.end(), kept);
    if (still != m_paperdolls.end()) m_paperdolls.erase(still);
    return true;
}

void Creature::notifyPaperdollDetached(const PaperdollPtr& paperdoll)
{
    paperdoll->callLuaField("onDetach", asCreature());
}

// Returns the first match, which is the one with the lowest priority value. Unlike
// detachPaperdollById, it also finds a paperdoll whose detach is running.
PaperdollPtr Creature::getPaperdollById(uint16_t id) const
{
    for (const auto& paperdoll : m_paperdolls) {
        if (paperdoll->getId() == id) return paperdoll;
    }
    return nullptr;
}

void Creature::clearPaperdolls()
{
    // Each is told while still listed; one a handler detached meanwhile is skipped.
    const auto paperdolls = m_paperdolls;
    const auto self = asCreature();
    for (const auto& paperdoll : paperdolls) {
        // Also skips a paperdoll whose own detach called this method, so it is not told twice;
        // detachPaperdoll copes with finding its entry gone.
        if (isDetachingPaperdoll(paperdoll) ||
            std::find(m_paperdolls.begin(), m_paperdolls.end(), paperdoll) == m_paperdolls.end())
            continue;
        m_detachingPaperdolls.push_back(paperdoll.get());
        paperdoll->callLuaField("onDetach", self);
        std::erase(m_detachingPaperdolls, paperdoll.get());
    }
    m_paperdolls.clear();
}

void Creature::onAttachEffect(const AttachedEffectPtr& effect)
{
    // Adds one to a counter that onDetachEffect takes back. With two such effects attached,
    // removing one leaves the count at 1 and the animation still disabled.
    if (effect->isDisabledWalkAnimation()) setDisableWalkAnimation(true);
    if (hasDirectionalType(*effect)) effect->setDirection(patternDirection(m_direction));
}

void Creature::onAttachEffectDispatched(const AttachedEffectPtr& effect)
{
    // The temporary flag blocks a second transform on top of the first; otherwise the second
    // effect would save the transformed look as the one to return to.
    if (!effect->isTransform() || !hasKnownType(*effect) || m_outfit.temporary) return;

    // Saved in the effect before the swap, since onDetachEffect restores the look from there.
    effect->setSavedOutfit(m_outfit);
    Outfit transformed = m_outfit;
    transformed.temporary = true;
    transformed.category = effect->getThingCategory();
    if (transformed.category == ThingCategoryCreature)
        transformed.type = effect->getThingId();
    else
        transformed.auxType = effect->getThingId();
    setOutfit(transformed, true);
}

void Creature::onDetachEffect(const AttachedEffectPtr& effect)
{
    if (effect->isDisabledWalkAnimation() && m_disableWalkAnimation > 0) --m_disableWalkAnimation;
    // A saved outfit without a category means that this effect never transformed the creature, so
    // there is nothing to restore.
    if (effect->isTransform() && effect->getSavedOutfit().category != Outfit::NoCategory)
        setOutfit(effect->getSavedOutfit(), true);
}

// Calls add up: two disabling calls need two enabling ones, and an enabling call at 0 leaves it at
// 0.
void Creature::setDisableWalkAnimation(bool disable)
{
    // The 8-bit counter stops at its top: a 256th disabling call must not wrap it to "enabled".
    if (disable) {
        if (m_disableWalkAnimation < UINT8_MAX) ++m_disableWalkAnimation;
    } else if (m_disableWalkAnimation > 1) {
        --m_disableWalkAnimation;
    } else {
        m_disableWalkAnimation = 0;
    }
}

void Creature::onPositionChange(const Position& newPos, const Position& oldPos)
{
    // The listener moves first, so that the scripts' event sees the ambience of the new tile.
    if (isLocalPlayer()) g_sounds.onLocalPlayerPositionChange(newPos, oldPos);
    callLuaField("onPositionChange", newPos, oldPos);
}

Light Creature::getLight() const
{
    const ThingType* type = getThingType();
    const Light typeLight = type ? type->getLight() : Light{};
    // The creature's own light wins if it has a colour and is at least as strong as the type's: 5
    // against 5 uses its own, 4 against 5 the type's.
    if (m_light.color != 0 && m_light.intensity >= typeLight.intensity) return m_light;
    return typeLight;
}

bool Creature::hasLight() const
{
    const ThingType* type = getThingType();
    return (type && type->hasLight()) || getLight().intensity > 0;
}

Point Creature::getDisplacement() const
{
    if (m_outfit.category == ThingCategoryEffect) return {8, 8};
    if (m_outfit.category == ThingCategoryItem) return {0, 0};
    return Thing::getDisplacement();
}

// Effect and item looks have fixed offsets and return before the mount is considered. For other
// looks a known mount replaces the creature's own offset; getDisplacementY works alike.
int Creature::getDisplacementX() const
{
    if (m_outfit.category == ThingCategoryEffect) return 8;
    if (m_outfit.category == ThingCategoryItem) return 0;
    if (const ThingType* mount = getMountType()) return mount->getDisplacementX();
    return Thing::getDisplacementX();
}

int Creature::getDisplacementY() const
{
    if (m_outfit.category == ThingCategoryEffect) return 8;
    if (m_outfit.category == ThingCategoryItem) return 0;
    if (const ThingType* mount = getMountType()) return mount->getDisplacementY();
    return Thing::getDisplacementY();
}

int Creature::getExactSize(int /*layer*/, int /*xPattern*/, int yPattern, int /*zPattern*/, int /*animationPhase*/)
{
    // 0 stands for not measured yet, and setOutfit brings it back to that.
    if (m_exactSize != 0) return m_exactSize;

    int size = 0;
    if (ThingType* type = getThingType()) {
        if (m_outfit.category == ThingCategoryCreature) {
            // Mounted creatures are measured in their mounted pattern, and the largest layer
            // decides the size.
            const int zPattern = m_outfit.mount ? 1 : 0;
            for (int layer = 0; layer < type->getLayers(); ++layer)
                size = std::max(size, type->getExactSize(layer, 0, yPattern, zPattern, 0));
        } else {
            size = type->getExactSize(0, 0, 0, 0, 0);
        }
    }
    // Never smaller than one sprite: with a sprite size of 32, a measured 20 or a missing type
    // gives 32, while 64 stays 64.
    m_exactSize = std::max<int>(size, g_gameConfig.getSpriteSize());
    return m_exactSize;
}
