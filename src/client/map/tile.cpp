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

// The tile flag when the type has the attribute; without branches, as every add reads every
// attribute of the thing.
constexpr uint32_t whenType(uint64_t typeFlags, ThingFlagAttr attr, uint32_t tileFlag)
{
    return static_cast<uint32_t>(0 - ((typeFlags >> attr) & 1)) & tileFlag;
}

// The session may keep lying corpses out of the tile flags; asked whenever flags are added or
// recounted, as an item's cached flags keep the corpse whatever the session says.
uint32_t withSessionRules(uint32_t flags)
{
    return g_game.getFeature(Qel::GameNoCorpseTileFlag) ? flags & ~TileThingHasCorpse : flags;
}

} // namespace

Tile::StackSlot Tile::readSlot(const Thing& thing, bool effect)
{
    const ThingType* type = thing.getThingType();
    const uint64_t typeFlags = type ? type->getFlags() : 0;
    const bool creature = thing.isCreature();
    // A creature or an effect is never an item.
    const bool item = !creature && !effect && thing.isItem();
    const int width = typeWidth(type);
    const int height = typeHeight(type);
    const auto has = [typeFlags](ThingFlagAttr attr) { return Thing::hasFlag(typeFlags, attr); };
    const auto lies = [typeFlags, creature](ThingFlagAttr attr) { return Thing::lies(typeFlags, creature, attr); };

    uint32_t flags = whenType(typeFlags, ThingFlagAttrDisplacement, TileThingHasDisplacement) |
                     whenType(typeFlags, ThingFlagAttrIgnoreLook, TileThingHasIgnoreLook) |
                     whenType(typeFlags, ThingFlagAttrLyingCorpse, TileThingHasCorpse);
    // Only a creature lights without its type's light (its own light).
    if (has(ThingFlagAttrLight) || (creature && thing.hasLight())) flags |= TileThingHasLight;
    if (item && type) {
        flags |= whenType(typeFlags, ThingFlagAttrFullGround, TileThingFullGround) |
                 whenType(typeFlags, ThingFlagAttrNotWalkable, TileThingNotWalkable) |
                 whenType(typeFlags, ThingFlagAttrNotPathable, TileThingNotPathable) |
                 whenType(typeFlags, ThingFlagAttrBlockProjectile, TileThingBlockProjectile);
        if (width > 1 && height > 1) flags |= TileThingHasBigItem;
    }
    if (!effect) {
        if (!type || width != 1 || height != 1 || has(ThingFlagAttrElevation) || has(ThingFlagAttrDisplacement))
            flags |= TileThingNotSingleDimension;
        if (height > 1) flags |= TileThingHasTallThings;
        if (height > 2) flags |= TileThingHasTallThings2;
        if (width > 1) flags |= TileThingHasWideThings;
        if (width > 2) flags |= TileThingHasWideThings2;
    }
    if (creature) flags |= TileThingHasCreature;
    if (Thing::isCommon(typeFlags, creature)) flags |= TileThingHasCommonItem;
    if (lies(ThingFlagAttrOnTop)) flags |= TileThingHasTopItem;
    if (lies(ThingFlagAttrOnBottom))
        flags |= TileThingHasBottomItem | whenType(typeFlags, ThingFlagAttrHookEast, TileThingHookEast) |
                 whenType(typeFlags, ThingFlagAttrHookSouth, TileThingHookSouth);
    if (lies(ThingFlagAttrGroundBorder)) {
        if (width * height == 1) flags |= TileThingHasSingleBorder;
        if (width + height == 4) flags |= TileThingHasLargeBorder;
    }
    // The priority of clients after 800, which no later change of a creature's look can alter.
    const auto priority = static_cast<uint8_t>(Thing::stackPriority(typeFlags, creature, UINT16_MAX));
    return {typeFlags, flags, priority, creature, item && has(ThingFlagAttrElevation)};
}

uint32_t Tile::countSlot(const StackSlot& slot, bool effect, uint8_t& elevatedItems)
{
    const uint32_t flags = !effect && elevatedItems != 0 ? slot.flags | TileThingHasElevatedItem : slot.flags;
    if (slot.elevatedItem && elevatedItems < UINT8_MAX) ++elevatedItems;
    return flags;
}

int Tile::stackPriorityAt(int index, uint16_t clientVersion) const
{
    const StackSlot& slot = m_slots[index];
    if (clientVersion > 800) return slot.priority;
    // Old clients lay a creature shown as a splash among the grounds, and its outfit may have
    // changed since it came.
    return Thing::stackPriority(slot.creature ? m_things[index]->typeFlags() : slot.typeFlags, slot.creature,
                                clientVersion);
}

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
    const StackSlot slot = readSlot(*thing);
    int index = 0;
    if (stackPos < 0 || stackPos == 255) {
        const uint16_t version = g_game.getClientVersion();
        const int priority = Thing::stackPriority(slot.typeFlags, slot.creature, version);
        // Creatures stack behind their equals from 854 on, in front of them before.
        const bool afterEquals = stackPos == -2 || priority < 4 || (priority == 4 && version > 853);
        for (; index < size; ++index) {
            const int other = stackPriorityAt(index, version);
            if (afterEquals ? other > priority : other >= priority) break;
        }
    } else {
        index = std::min<int>(stackPos, size);
    }

    clearHighlight(m_highlightedIndex);
    m_things.insert(m_things.begin() + index, thing);
    m_slots.insert(m_slots.begin() + index, slot);
    if (m_firstCreature != -1 && m_firstCreature >= index) ++m_firstCreature;
    if (m_lastCreature != -1 && m_lastCreature >= index) ++m_lastCreature;
    if (slot.creature) {
        if (m_firstCreature == -1 || m_firstCreature > index) m_firstCreature = static_cast<int16_t>(index);
        if (m_lastCreature < index) m_lastCreature = static_cast<int16_t>(index);
    }

    m_flags |= withSessionRules(countSlot(slot, false, m_elevatedItems));

    const uint8_t maxThings = g_gameConfig.getTileMaxThings();
    if (size > maxThings) {
        // A copy: the erase moves the vector element a reference would point at.
        const ThingPtr dropped = m_things[maxThings];
        removeThing(dropped);
        // The overflow may drop the newcomer itself; then it never appeared here.
        if (getThingStackPos(thing) < 0) return;
    }

    renumberStack();
    // The first place of the handle: a thing added twice answers with its first one.
    index = getThingStackPos(thing);
    thing->setPosition(m_position, static_cast<uint8_t>(index));
    thing->onAppear();
    if (Thing::hasFlag(slot.typeFlags, ThingFlagAttrElevation)) raiseElevation(*thing);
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

    const auto index = it - m_things.begin();
    const StackSlot& slot = m_slots[index];
    const bool elevated = Thing::hasFlag(slot.creature ? thing->typeFlags() : slot.typeFlags, ThingFlagAttrElevation);
    clearHighlight(m_highlightedIndex);
    m_things.erase(it);
    m_slots.erase(m_slots.begin() + index);
    m_highlightedIndex = -1;
    thing->setStackPos(-1);
    if (thing->isHighlighted()) thing->setHighlight("white");

    // The recount leaves out the removed thing, so the elevated count needs no correction.
    recomputeThingFlags();
    renumberStack();
    updateSelection(FilteredSelection);

    if (elevated) recomputeElevation();

    thing->onDisappear();
    if (g_game.isTileThingLuaCallbackEnabled()) callLuaField("onRemoveThing", thing);
    return true;
}

void Tile::onItemTypeChange(const Thing& item)
{
    // The stack keeps every thing's position up to date.
    const int index = item.getStackPos();
    if (index < 0 || index >= getThingCount() || m_things[index].get() != &item) return;
    m_slots[index] = readSlot(item);
    recomputeThingFlags();
    recomputeElevation();
    updateSelection(FilteredSelection);
}

void Tile::recomputeElevation()
{
    m_elevation = 0;
    for (const auto& thing : m_things) raiseElevation(*thing);
}

void Tile::raiseElevation(const Thing& thing)
{
    const ThingType* type = thing.getThingType();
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
    // Locals, so that the loop keeps them in registers.
    int16_t firstCreature = -1;
    int16_t lastCreature = -1;
    uint8_t elevatedItems = 0;
    uint32_t flags = 0;
    const int count = getThingCount();
    StackSlot* slots = m_slots.data();
    for (int i = 0; i < count; ++i) {
        StackSlot& slot = slots[i];
        if (slot.creature) {
            if (firstCreature == -1) firstCreature = static_cast<int16_t>(i);
            lastCreature = static_cast<int16_t>(i);
            slot = readSlot(*m_things[i]);
        }
        // Effects go to their own list, never into the stack.
        flags |= countSlot(slot, false, elevatedItems);
    }
    m_firstCreature = firstCreature;
    m_lastCreature = lastCreature;
    m_elevatedItems = elevatedItems;
    m_flags = withSessionRules(flags);
}

void Tile::addThingFlags(const ThingPtr& thing)
{
    if (!thing) return;
    const bool effect = thing->isEffect();
    m_flags |= withSessionRules(countSlot(readSlot(*thing, effect), effect, m_elevatedItems));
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

    if (hasCreatures()) {
        const int creature = topCreatureIndex();
        if (creature != NoTopCreature) return found(creature);
    }

    // Past the creatures only items are read, whose slots hold their types' flags.
    if (hasThingWithFlags(TileThingHasCommonItem)) {
        for (int i = 0; i < count; ++i) {
            const StackSlot& slot = m_slots[i];
            if (!Thing::isCommon(slot.typeFlags, slot.creature)) continue;
            const auto has = [&slot](ThingFlagAttr attr) { return Thing::hasFlag(slot.typeFlags, attr); };
            // An item's light is its type's.
            const bool accepted =
                any || !has(ThingFlagAttrIgnoreLook) || has(ThingFlagAttrUsable) || has(ThingFlagAttrLight);
            if (accepted && m_things[i]->canDraw()) return found(i);
        }
    }
    if (hasThingWithFlags(TileThingHasBottomItem)) {
        for (int i = count - 1; i >= 0; --i) {
            const StackSlot& slot = m_slots[i];
            if (!Thing::lies(slot.typeFlags, slot.creature, ThingFlagAttrOnBottom)) continue;
            const auto has = [&slot](ThingFlagAttr attr) { return Thing::hasFlag(slot.typeFlags, attr); };
            const bool accepted = any || (!has(ThingFlagAttrIgnoreLook) && !has(ThingFlagAttrFluidContainer));
            if (accepted && m_things[i]->canDraw()) return found(i);
        }
    }
    if (hasThingWithFlags(TileThingHasTopItem)) {
        for (int i = count - 1; i >= 0 && Thing::lies(m_slots[i].typeFlags, m_slots[i].creature, ThingFlagAttrOnTop);
             --i) {
            if (matchesOnTopSelection(m_slots[i].typeFlags, selectType) && m_things[i]->canDraw()) return found(i);
        }
    }
    if (any && count > 0) return found(count - 1);
    return false;
}

int Tile::topCreatureIndex() const
{
    // The creature's own index here: a walking creature drawn here stands in another stack (-1).
    const CreaturePtr creature = getTopCreature(false);
    return creature ? getThingStackPos(creature) : NoTopCreature;
}

bool Tile::matchesOnTopSelection(uint64_t typeFlags, uint8_t selectType)
{
    return selectType == UnfilteredSelection ||
           (Thing::hasFlag(typeFlags, ThingFlagAttrLensHelp) && !Thing::hasFlag(typeFlags, ThingFlagAttrIgnoreLook));
}
