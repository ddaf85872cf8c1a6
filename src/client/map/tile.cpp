#include "client/map/tile.h"

#include <algorithm>

#include "client/appearance/animationphases.h"
#include "client/appearance/thingtype.h"
#include "client/game/game.h"       // the session's version, features and tile callbacks
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/statictext.h"
#include "framework/core/clock.h"
#include "framework/core/graphicalapplication.h"
#include "framework/luaengine/luaobject_calls.h"

namespace {

// The highlight is pure yellow; "plain" is white, which the thing counts as none.
constexpr const char* HighlightColor = "#ffff00";

int typeWidth(const ThingType* type)
{
    return type ? type->getWidth() : 1;
}
int typeHeight(const ThingType* type)
{
    return type ? type->getHeight() : 1;
}

} // namespace

Tile::Tile(const Position& position) : m_position(position) {}

Tile::~Tile() = default;

void Tile::addThing(const ThingPtr& thing, int stackPos)
{
    if (!thing) return;
    if (thing->isEffect()) {
        addEffect(std::static_pointer_cast<Effect>(thing));
        return;
    }

    // Not 8 bits: with max-things 255 the stack holds 256 things, and a wrapped count would
    // insert at the bottom and never drop the overflow.
    const int size = getThingCount();
    int index = 0;
    if (stackPos < 0 || stackPos == 255) {
        const int priority = thing->getStackPriority();
        // Creatures stack behind their equals from 854 on, in front of them before.
        const bool afterEquals = stackPos == -2 || priority < 4 || (priority == 4 && g_game.getClientVersion() > 853);
        for (; index < size; ++index) {
            const int other = m_things[index]->getStackPriority();
            if (afterEquals ? other > priority : other >= priority) break;
        }
    } else {
        index = std::min<int>(stackPos, size);
    }

    clearHighlight(m_highlightedIndex);
    m_things.insert(m_things.begin() + index, thing);
    if (m_firstCreature != -1 && m_firstCreature >= index) ++m_firstCreature;
    if (m_lastCreature != -1 && m_lastCreature >= index) ++m_lastCreature;
    if (thing->isCreature()) {
        if (m_firstCreature == -1 || m_firstCreature > index) m_firstCreature = static_cast<int16_t>(index);
        if (m_lastCreature < index) m_lastCreature = static_cast<int16_t>(index);
    }

    addThingFlags(thing);

    const uint8_t maxThings = g_gameConfig.getTileMaxThings();
    if (size > maxThings) {
        // A copy: the erase moves the vector element a reference would point at.
        const ThingPtr dropped = m_things[maxThings];
        removeThing(dropped);
        // The overflow may drop the newcomer itself; then it never appeared here.
        if (getThingStackPos(thing) < 0) return;
    }

    renumberStack();
    index = getThingStackPos(thing);
    thing->setPosition(m_position, static_cast<uint8_t>(index));
    thing->onAppear();
    raiseElevation(thing);
    updateSelection(FilteredSelection);

    if (g_game.isTileThingLuaCallbackEnabled()) callLuaField("onAddThing", thing);
}

void Tile::addEffect(const EffectPtr& effect)
{
    if (!m_effects) m_effects = std::make_unique<std::vector<EffectPtr>>();

    const bool optimize = isEffectOptimized();
    const ThingType* type = effect->getThingType();
    const AnimationPhases* animator = type ? type->getAnimator() : nullptr;
    const int ticks = animator && !animator->getDurations().empty() ? animator->getDurations().front().minimum
                                                                    : g_gameConfig.getEffectTicksPerFrame();
    const int phases = std::max(1, (type ? type->getAnimationPhases() : 0) / 3);
    const auto window = static_cast<uint16_t>(phases * ticks);
    const int64_t now = g_clock.millis();

    for (const auto& other : *m_effects) {
        if (!other->canDraw()) continue;
        if (optimize) {
            const ThingType* otherType = other->getThingType();
            if (typeWidth(otherType) < typeWidth(type) || typeHeight(otherType) < typeHeight(type)) {
                other->setCanDraw(false);
                continue;
            }
        } else if (other->getId() != effect->getId()) {
            continue;
        }

        if (now - other->getStartTime() <= window) return;
        const double share = optimize ? 2.0 / 3.0 : 1.0 / 3.0;
        const int64_t delay = other->getStartTime() - now + static_cast<int>(other->getDuration() * share);
        effect->setDelay(static_cast<uint16_t>(std::max<int64_t>(0, delay)));
    }

    if (effect->isTopEffect())
        m_effects->push_back(effect);
    else
        m_effects->insert(m_effects->begin(), effect);

    addThingFlags(effect);
    effect->setPosition(m_position, 0);
    effect->onAppear();
}

bool Tile::isEffectOptimized() const
{
    const uint16_t fps = g_app.getFps();
    return (g_app.isOptimized() && fps < 58 && fps <= static_cast<uint8_t>(g_app.getMaxFps())) ||
           g_app.isForcedEffectOptimization();
}

bool Tile::removeThing(const ThingPtr& thing)
{
    if (!thing) return false;
    if (m_effects && thing->isEffect()) {
        const auto it = std::find(m_effects->begin(), m_effects->end(), thing);
        if (it == m_effects->end()) return false;
        m_effects->erase(it);
        return true;
    }

    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    if (it == m_things.end()) return false;

    clearHighlight(m_highlightedIndex);
    m_things.erase(it);
    m_highlightedIndex = -1;
    thing->setStackPos(-1);
    if (thing->isHighlighted()) thing->setHighlight("white");

    // The recount leaves out the removed thing, so the elevated count needs no correction.
    recomputeThingFlags();
    renumberStack();
    updateSelection(FilteredSelection);

    const ThingType* type = thing->getThingType();
    if (type && type->hasElevation()) {
        m_elevation = 0;
        for (const auto& other : m_things) raiseElevation(other);
    }

    thing->onDisappear();
    if (g_game.isTileThingLuaCallbackEnabled()) callLuaField("onRemoveThing", thing);
    return true;
}

void Tile::raiseElevation(const ThingPtr& thing)
{
    const ThingType* type = thing->getThingType();
    if (!type || !type->hasElevation()) return;
    const auto raised = static_cast<uint8_t>(m_elevation + type->getElevation());
    m_elevation = std::min(g_gameConfig.getTileMaxElevation(), raised);
}

void Tile::renumberStack()
{
    for (std::size_t i = 0; i < m_things.size(); ++i) m_things[i]->setStackPos(static_cast<int16_t>(i));
}

void Tile::clean()
{
    if (m_text || m_timerText) scheduleForegroundUpdate(false);
    if (!getAttachedWidgets().empty()) clearAttachedWidgets();

    m_highlightedIndex = -1;
    // "onRemoveThing" handlers may add or remove things: each thing held now goes once, one
    // removed meanwhile is skipped, and what they add stays.
    const std::vector<ThingPtr> things = m_things;
    for (const auto& thing : things) removeThing(thing);

    m_corpseCoveredTiles.reset();
    if (m_things.empty()) {
        m_flags = 0;
        m_firstCreature = m_lastCreature = -1;
    }
}

bool Tile::isCompletelyEmpty() const
{
    return m_things.empty() && m_walkingCreatures.empty() && (!m_effects || m_effects->empty()) && !m_text &&
           !m_timerText && getAttachedWidgets().empty() && getAttachedEffects().empty();
}

void Tile::recomputeThingFlags()
{
    m_firstCreature = m_lastCreature = -1;
    m_flags = 0;
    m_elevatedItems = 0;
    for (std::size_t i = 0; i < m_things.size(); ++i) {
        if (!m_things[i]->isCreature()) continue;
        if (m_firstCreature == -1) m_firstCreature = static_cast<int16_t>(i);
        m_lastCreature = static_cast<int16_t>(i);
    }
    for (const auto& thing : m_things) addThingFlags(thing);
}

void Tile::addThingFlags(const ThingPtr& thing)
{
    if (!thing) return;
    // The type is asked once: every removal recounts the whole stack through here.
    const ThingType* type = thing->getThingType();
    const bool creature = thing->isCreature();
    const bool item = thing->isItem();
    const ThingType* placed = creature ? nullptr : type;
    const bool ground = placed && placed->isGround();
    const bool border = placed && placed->isGroundBorder();
    const bool bottom = placed && placed->isOnBottom();
    const bool top = placed && placed->isOnTop();

    if (item && type) {
        if (type->isFullGround()) m_flags |= TileThingFullGround;
        if (type->isNotWalkable()) m_flags |= TileThingNotWalkable;
        if (type->isNotPathable()) m_flags |= TileThingNotPathable;
        if (type->blockProjectile()) m_flags |= TileThingBlockProjectile;
        if (type->getWidth() > 1 && type->getHeight() > 1) m_flags |= TileThingHasBigItem;
    }
    if (!thing->isEffect()) {
        if (!type || type->getWidth() != 1 || type->getHeight() != 1 || type->hasElevation() || type->hasDisplacement())
            m_flags |= TileThingNotSingleDimension;
        if (type) {
            if (type->getHeight() > 1) m_flags |= TileThingHasTallThings;
            if (type->getHeight() > 2) m_flags |= TileThingHasTallThings2;
            if (type->getWidth() > 1) m_flags |= TileThingHasWideThings;
            if (type->getWidth() > 2) m_flags |= TileThingHasWideThings2;
        }
        if (m_elevatedItems != 0) m_flags |= TileThingHasElevatedItem;
    }
    if (type && type->hasDisplacement()) m_flags |= TileThingHasDisplacement;
    if (thing->hasLight()) m_flags |= TileThingHasLight;
    if (bottom) {
        if (type->isHookEast()) m_flags |= TileThingHookEast;
        if (type->isHookSouth()) m_flags |= TileThingHookSouth;
        m_flags |= TileThingHasBottomItem;
    }
    if (creature) m_flags |= TileThingHasCreature;
    if (!ground && !border && !bottom && !top && !creature) m_flags |= TileThingHasCommonItem;
    if (top) m_flags |= TileThingHasTopItem;
    if (border && type->getWidth() * type->getHeight() == 1) m_flags |= TileThingHasSingleBorder;
    if (border && type->getWidth() + type->getHeight() == 4) m_flags |= TileThingHasLargeBorder;
    if (type && type->isIgnoreLook()) m_flags |= TileThingHasIgnoreLook;
    if (type && type->isLyingCorpse() && !g_game.getFeature(Qel::GameNoCorpseTileFlag)) m_flags |= TileThingHasCorpse;
    if (item && type && type->hasElevation() && m_elevatedItems < UINT8_MAX) ++m_elevatedItems;
}

void Tile::addWalkingCreature(const CreaturePtr& creature)
{
    if (creature) m_walkingCreatures.push_back(creature);
}

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if (it != m_walkingCreatures.end()) m_walkingCreatures.erase(it);
}

void Tile::highlight(int index)
{
    if (index >= 0 && index < getThingCount()) m_things[index]->setHighlight(HighlightColor);
}

void Tile::clearHighlight(int index)
{
    if (index >= 0 && index < getThingCount() && m_things[index]->isHighlighted())
        m_things[index]->setHighlight("white");
}

void Tile::select(TileSelectType selectType)
{
    m_selectType = selectType;
    if (selectType == UnfilteredSelection && !m_things.empty()) updateSelection(UnfilteredSelection);
    highlight(m_highlightedIndex);
}

void Tile::unselect()
{
    m_selectType = NoSelection;
    clearHighlight(m_highlightedIndex);
}

bool Tile::updateSelection(uint8_t selectType)
{
    m_highlightedIndex = -1;
    const auto found = [this](int index) {
        m_highlightedIndex = static_cast<int16_t>(index);
        if (m_selectType != NoSelection) highlight(index);
        return true;
    };
    const bool any = selectType == UnfilteredSelection;
    const int count = getThingCount();

    // The creature's own index here: a walking creature drawn here stands in another stack.
    if (const CreaturePtr creature = getTopCreature(false)) return found(getThingStackPos(creature));

    if (hasThingWithFlags(TileThingHasCommonItem)) {
        for (int i = 0; i < count; ++i) {
            const ThingPtr& thing = m_things[i];
            if (!thing->isCommon() || !thing->canDraw()) continue;
            if (any || !thing->isIgnoreLook() || thing->isUsable() || thing->hasLight()) return found(i);
        }
    }
    if (hasThingWithFlags(TileThingHasBottomItem)) {
        for (int i = count - 1; i >= 0; --i) {
            const ThingPtr& thing = m_things[i];
            if (!thing->isOnBottom() || !thing->canDraw()) continue;
            if (any || (!thing->isIgnoreLook() && !thing->isFluidContainer())) return found(i);
        }
    }
    if (hasThingWithFlags(TileThingHasTopItem)) {
        for (int i = count - 1; i >= 0 && m_things[i]->isOnTop(); --i) {
            if (m_things[i]->canDraw() && matchesOnTopSelection(m_things[i], selectType)) return found(i);
        }
    }
    if (any && count > 0) return found(count - 1);
    return false;
}

bool Tile::matchesOnTopSelection(const ThingPtr& thing, uint8_t selectType) const
{
    if (selectType == UnfilteredSelection) return true;
    const ThingType* type = thing->getThingType();
    return type && type->hasLensHelp() && !type->isIgnoreLook();
}
