#include "client/map/tile.h"

#include <algorithm>
#include <array>
#include <typeinfo>
#include <utility>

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
    return (flags & TileThingHasCorpse) && g_game.getFeature(Qel::GameNoCorpseTileFlag) ? flags & ~TileThingHasCorpse
                                                                                        : flags;
}

// A stack shifts by one place on every change. The vectors' insert and erase move each element
// through a temporary and test what the move overwrote; a value carried along by swaps needs
// neither. The value's copy is made first, so that it may be an element of the list itself.
template <typename Value> void insertAt(std::vector<Value>& list, std::size_t index, const Value& value)
{
    Value carried = value;
    Value* values = list.data();
    const std::size_t size = list.size();
    for (std::size_t i = index; i < size; ++i) std::swap(carried, values[i]);
    list.push_back(std::move(carried));
}

// The last value is carried down to the index, and the one there leaves with the carrier.
template <typename Value> void eraseAt(std::vector<Value>& list, std::size_t index)
{
    Value* values = list.data();
    const std::size_t last = list.size() - 1;
    Value carried = std::move(values[last]);
    for (std::size_t i = last; i-- > index;) std::swap(carried, values[i]);
    list.pop_back();
}

} // namespace

[[gnu::always_inline]] inline Tile::StackSlot Tile::readItemSlot(const ThingType& type)
{
    // What an item's slot is made of, compared in full: the array only spreads the types. Tiles
    // change on the logic thread only.
    struct Memo
    {
        uint64_t typeFlags;
        int width;
        int height;
        // 0 or 1; an empty memo holds 2, which no type matches.
        uint8_t visible;
        StackSlot slot;
    };
    static constinit std::array<Memo, 64> memos = [] {
        std::array<Memo, 64> empty{};
        for (Memo& memo : empty) memo.visible = 2;
        return empty;
    }();

    const uint64_t typeFlags = type.getFlags();
    const int width = type.getWidth();
    const int height = type.getHeight();
    const uint8_t visible = Thing::isVisibleType(&type);
    const uint64_t key = (typeFlags ^ static_cast<uint64_t>(width) << 40 ^ static_cast<uint64_t>(height) << 48) *
                         UINT64_C(0x9E3779B97F4A7C15);
    Memo& memo = memos[key >> 58];
    if (memo.typeFlags != typeFlags || memo.width != width || memo.height != height || memo.visible != visible)
        [[unlikely]]
        memo = {typeFlags, width, height, visible, makeSlot(&type, false, true, false, false)};
    return memo.slot;
}

[[gnu::always_inline]] inline Tile::StackSlot Tile::readSlot(const Thing& thing, bool effect)
{
    // The plain item class takes its type from the table by its id, which the slot keeps. The
    // type_info objects are compared by address: one that a library holds apart only loses the id.
    if (!effect && &typeid(thing) == &typeid(Item)) {
        const auto& item = static_cast<const Item&>(thing);
        if (const ThingType* type = item.Item::getThingType()) {
            // Eight bytes: the id joins the memo's copy in a register.
            StackSlot slot = readItemSlot(*type);
            slot.itemId = static_cast<uint16_t>(item.Item::getId());
            return slot;
        }
        return makeSlot(nullptr, false, true, false, false);
    }
    const ThingType* type = thing.getThingType();
    const bool creature = thing.isCreature();
    // A creature or an effect is never an item.
    const bool item = !creature && !effect && thing.isItem();
    // Another class may answer its type otherwise: it is asked itself (the memo's id 0).
    if (item && type) return readItemSlot(*type);
    // Only a creature lights without its type's light (its own light).
    return makeSlot(type, creature, item, effect, creature && thing.hasLight());
}

Tile::StackSlot Tile::makeSlot(const ThingType* type, bool creature, bool item, bool effect, bool lit)
{
    const uint64_t typeFlags = type ? type->getFlags() : 0;
    const int width = typeWidth(type);
    const int height = typeHeight(type);
    const auto has = [typeFlags](ThingFlagAttr attr) { return Thing::hasFlag(typeFlags, attr); };
    const auto lies = [typeFlags, creature](ThingFlagAttr attr) { return Thing::lies(typeFlags, creature, attr); };

    uint32_t flags = whenType(typeFlags, ThingFlagAttrDisplacement, TileThingHasDisplacement) |
                     whenType(typeFlags, ThingFlagAttrIgnoreLook, TileThingHasIgnoreLook) |
                     whenType(typeFlags, ThingFlagAttrLyingCorpse, TileThingHasCorpse);
    if (has(ThingFlagAttrLight) || lit) flags |= TileThingHasLight;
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

    const bool ignoreLook = has(ThingFlagAttrIgnoreLook);
    uint16_t traits = 0;
    if (creature) traits |= SlotCreature;
    if (has(ThingFlagAttrElevation)) traits |= item ? SlotElevation | SlotElevatedItem : SlotElevation;
    if (has(ThingFlagAttrSplash)) traits |= SlotSplash;
    if (Thing::isVisibleType(type)) traits |= SlotVisibleType;
    if (Thing::isCommon(typeFlags, creature)) {
        flags |= TileThingHasCommonItem;
        // An item's light is its type's.
        const bool filtered = !ignoreLook || has(ThingFlagAttrUsable) || has(ThingFlagAttrLight);
        traits |= filtered ? SlotCommon | SlotCommonFiltered : SlotCommon;
    }
    if (lies(ThingFlagAttrOnTop)) {
        flags |= TileThingHasTopItem;
        const bool filtered = has(ThingFlagAttrLensHelp) && !ignoreLook;
        traits |= filtered ? SlotOnTop | SlotOnTopFiltered : SlotOnTop;
    }
    if (lies(ThingFlagAttrOnBottom)) {
        flags |= TileThingHasBottomItem | whenType(typeFlags, ThingFlagAttrHookEast, TileThingHookEast) |
                 whenType(typeFlags, ThingFlagAttrHookSouth, TileThingHookSouth);
        const bool filtered = !ignoreLook && !has(ThingFlagAttrFluidContainer);
        traits |= filtered ? SlotOnBottom | SlotOnBottomFiltered : SlotOnBottom;
    }
    if (lies(ThingFlagAttrGroundBorder)) {
        if (width * height == 1) flags |= TileThingHasSingleBorder;
        if (width + height == 4) flags |= TileThingHasLargeBorder;
    }
    // The priority of clients after 800, which no later change of a creature's look can alter.
    const auto priority = static_cast<uint8_t>(Thing::stackPriority(typeFlags, creature, UINT16_MAX));
    return {.flags = flags, .traits = traits, .priority = priority};
}

uint32_t Tile::countSlot(const StackSlot& slot, bool effect, uint8_t& elevatedItems)
{
    const uint32_t flags = !effect && elevatedItems != 0 ? slot.flags | TileThingHasElevatedItem : slot.flags;
    if ((slot.traits & SlotElevatedItem) && elevatedItems < UINT8_MAX) ++elevatedItems;
    return flags;
}

int Tile::stackPriorityAt(int index, uint16_t clientVersion) const
{
    const StackSlot& slot = m_slots[index];
    if (clientVersion > 800) return slot.priority;
    // Old clients lay splashes among the grounds, and a creature shown as one may have taken
    // that look since it came.
    const bool splash = (slot.traits & SlotCreature) ? Thing::hasFlag(m_things[index]->typeFlags(), ThingFlagAttrSplash)
                                                     : (slot.traits & SlotSplash) != 0;
    return splash ? 0 : slot.priority;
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
        const int priority = version <= 800 && (slot.traits & SlotSplash) ? 0 : slot.priority;
        // Creatures stack behind their equals from 854 on, in front of them before.
        const bool afterEquals = stackPos == -2 || priority < 4 || (priority == 4 && version > 853);
        // The thing goes before the first thing of this priority or above.
        const int bound = afterEquals ? priority + 1 : priority;
        const StackSlot* slots = m_slots.data();
        if (version > 800) {
            while (index < size && slots[index].priority < bound) ++index;
        } else {
            // Only a splash or a creature may lie elsewhere for old clients.
            for (; index < size; ++index) {
                const StackSlot& placed = slots[index];
                const int other =
                    (placed.traits & (SlotSplash | SlotCreature)) ? stackPriorityAt(index, version) : placed.priority;
                if (other >= bound) break;
            }
        }
    } else {
        index = std::min<int>(stackPos, size);
    }

    clearHighlight(m_highlightedIndex);
    insertAt(m_things, index, thing);
    insertAt(m_slots, index, slot);
    if (slot.traits & SlotElevatedItem) ++m_elevatedSlots;
    m_stackFlags |= slot.flags;
    // Both are -1 or neither.
    if (m_firstCreature != -1) {
        if (m_firstCreature >= index) ++m_firstCreature;
        if (m_lastCreature >= index) ++m_lastCreature;
    }
    if (slot.traits & SlotCreature) {
        if (m_firstCreature == -1 || m_firstCreature > index) m_firstCreature = static_cast<int16_t>(index);
        if (m_lastCreature < index) m_lastCreature = static_cast<int16_t>(index);
    }

    m_flags |= withSessionRules(countSlot(slot, false, m_elevatedItems));

    const int inserted = index;
    const uint8_t maxThings = g_gameConfig.getTileMaxThings();
    const bool overflow = size > maxThings;
    // The first place of the handle: a thing added twice answers with its first one. Unless the
    // overflow moved the stack, only the things below its new place can hold it as well.
    if (overflow) {
        // The selection was made before the insertion: the removal must look again.
        m_selectionRule = UnknownRule;
        // A copy: the erase moves the vector element a reference would point at.
        const ThingPtr dropped = m_things[maxThings];
        removeThing(dropped);
        index = getThingStackPos(thing);
        // The overflow may drop the newcomer itself; then it never appeared here.
        if (index < 0) return;
    } else {
        const ThingPtr* things = m_things.data();
        for (int below = 0; below < index; ++below) {
            if (things[below] == thing) {
                index = below;
                break;
            }
        }
    }

    renumberStack();
    thing->setPosition(m_position, static_cast<uint8_t>(index));
    thing->onAppear();
    if (slot.traits & SlotElevation) raiseElevation(*thing);
    if (overflow)
        updateSelection(FilteredSelection);
    else
        selectAfterInsertion(inserted);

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
    const uint16_t traits = m_slots[index].traits;
    const uint32_t slotFlags = m_slots[index].flags;
    const bool elevated = (traits & SlotCreature) ? Thing::hasFlag(thing->typeFlags(), ThingFlagAttrElevation)
                                                  : (traits & SlotElevation) != 0;
    const int selected = m_highlightedIndex;
    clearHighlight(selected);
    eraseAt(m_things, index);
    eraseAt(m_slots, index);
    if (traits & SlotElevatedItem) --m_elevatedSlots;
    m_highlightedIndex = -1;
    thing->setStackPos(-1);
    if (thing->isHighlighted()) setPlain(*thing);

    // The slot went with the thing: the recount reads only the things left, and the elevated count
    // was taken down with the slot. Creatures' slots are read again, which only a full one does.
    if (m_firstCreature == -1)
        dropSlotFlags(slotFlags);
    else
        recomputeThingFlags();
    renumberStack();
    selectAfterRemoval(static_cast<int>(index), selected);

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
    StackSlot& slot = m_slots[index];
    if (slot.traits & SlotElevatedItem) --m_elevatedSlots;
    slot = readSlot(item);
    if (slot.traits & SlotElevatedItem) ++m_elevatedSlots;
    recomputeThingFlags();
    recomputeElevation();
    // The choice may move to another thing: the one chosen before shows plain again.
    clearHighlight(m_highlightedIndex);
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
    m_selectionRule = UnknownRule;
    // "onRemoveThing" handlers may add or remove things: each thing held now goes once, one
    // removed meanwhile is skipped, and what they add stays.
    const std::vector<ThingPtr> things = m_things;
    for (const auto& thing : things) removeThing(thing);

    m_corpseCoveredTiles.reset();
    if (m_things.empty()) {
        m_flags = m_stackFlags = 0;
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
    // A stack that held no creature before holds none now; otherwise they are read again first.
    if (m_firstCreature != -1) rereadCreatures();
    uint32_t flags = 0;
    const int count = getThingCount();
    const StackSlot* slots = m_slots.data();
    for (int i = 0; i < count; ++i) flags |= slots[i].flags;
    m_stackFlags = flags;
    setFlagsFromStack();
}

[[gnu::always_inline]] inline void Tile::dropSlotFlags(uint32_t removed)
{
    // Only the flags no slot left holds go; most are held by a thing near the bottom.
    uint32_t gone = removed;
    for (const StackSlot& slot : m_slots) {
        if (gone == 0) break;
        gone &= ~slot.flags;
    }
    m_stackFlags &= ~gone;
    setFlagsFromStack();
}

[[gnu::always_inline]] inline void Tile::setFlagsFromStack()
{
    uint32_t flags = m_stackFlags;
    // Counted in stack order (countSlot), the elevated flag joins every thing above the first
    // elevated item: it is set when one lies below the top thing. Effects and walking creatures
    // add to the tile's flags, never to the stack's, so a recount leaves theirs out.
    // There the elevated slots outnumber the top's own (a stack with one holds a top thing).
    if (m_elevatedSlots != 0 && m_elevatedSlots > ((m_slots.back().traits & SlotElevatedItem) != 0 ? 1 : 0))
        flags |= TileThingHasElevatedItem;
    m_elevatedItems = static_cast<uint8_t>(std::min<int>(m_elevatedSlots, UINT8_MAX));
    m_flags = withSessionRules(flags);
}

void Tile::rereadCreatures()
{
    // Locals, so that the loop keeps them in registers.
    int16_t firstCreature = -1;
    int16_t lastCreature = -1;
    const int count = getThingCount();
    StackSlot* slots = m_slots.data();
    for (int i = 0; i < count; ++i) {
        StackSlot& slot = slots[i];
        if (!(slot.traits & SlotCreature)) continue;
        if (firstCreature == -1) firstCreature = static_cast<int16_t>(i);
        lastCreature = static_cast<int16_t>(i);
        slot = readSlot(*m_things[i]);
    }
    m_firstCreature = firstCreature;
    m_lastCreature = lastCreature;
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
    if (index >= 0 && index < getThingCount() && m_things[index]->isHighlighted()) setPlain(*m_things[index]);
}

void Tile::setPlain(Thing& thing)
{
    thing.setHighlight("white");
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

void Tile::setSelected(int index)
{
    m_highlightedIndex = static_cast<int16_t>(index);
    if (m_selectType != NoSelection) highlight(index);
}

// The filtered selection over the stack with one more thing at the index: unless a creature
// may answer, the first drawable ordinary item or, without one, the last drawable bottom thing
// moves along, and the new thing takes its place only where it comes before or after it.
[[gnu::always_inline]] inline void Tile::selectAfterInsertion(int index)
{
    if (m_selectionRule == UnknownRule || hasCreatures()) {
        updateSelection(FilteredSelection);
        return;
    }
    const int selected = m_highlightedIndex;
    const int moved = selected >= index ? selected + 1 : selected;
    if (isSelectable(index, SlotVisibleType | SlotCommonFiltered) &&
        (m_selectionRule == LastBottomRule || selected >= index)) {
        m_selectionRule = FirstCommonRule;
        setSelected(index);
    } else if (m_selectionRule == LastBottomRule && selected < index &&
               isSelectable(index, SlotVisibleType | SlotOnBottomFiltered)) {
        setSelected(index);
    } else {
        setSelected(moved);
    }
}

// The same after the thing at the index went: the others keep their choice, and when the
// selected thing itself went, the next one of its rule lies beyond it in the rule's order, as
// none before it could be chosen.
[[gnu::always_inline]] inline void Tile::selectAfterRemoval(int index, int selected)
{
    if (m_selectionRule == UnknownRule || hasCreatures()) {
        updateSelection(FilteredSelection);
        return;
    }
    if (index != selected) {
        setSelected(index < selected ? selected - 1 : selected);
        return;
    }
    if (m_selectionRule == FirstCommonRule) {
        for (int i = index; i < getThingCount(); ++i) {
            if (isSelectable(i, SlotVisibleType | SlotCommonFiltered)) return setSelected(i);
        }
    } else {
        for (int i = index - 1; i >= 0; --i) {
            if (isSelectable(i, SlotVisibleType | SlotOnBottomFiltered)) return setSelected(i);
        }
    }
    // The rules after this one.
    updateSelection(FilteredSelection);
}

bool Tile::isSelectable(int index, uint16_t traits) const
{
    return (m_slots[index].traits & traits) == traits && m_things[index]->isDrawEnabled();
}

bool Tile::updateSelection(uint8_t selectType)
{
    m_highlightedIndex = -1;
    m_selectionRule = UnknownRule;
    const auto found = [this](int index) {
        setSelected(index);
        return true;
    };
    const bool any = selectType == UnfilteredSelection;
    const int count = getThingCount();

    if (hasCreatures()) {
        const int creature = topCreatureIndex();
        if (creature != NoTopCreature) return found(creature);
    }

    // Past the creatures only items are read, whose slots hold what the rules read of their types.
    if (hasThingWithFlags(TileThingHasCommonItem)) {
        const uint16_t wanted = SlotVisibleType | (any ? SlotCommon : SlotCommonFiltered);
        for (int i = 0; i < count; ++i) {
            if (!isSelectable(i, wanted)) continue;
            if (!any) m_selectionRule = FirstCommonRule;
            return found(i);
        }
    }
    if (hasThingWithFlags(TileThingHasBottomItem)) {
        const uint16_t wanted = SlotVisibleType | (any ? SlotOnBottom : SlotOnBottomFiltered);
        for (int i = count - 1; i >= 0; --i) {
            if (!isSelectable(i, wanted)) continue;
            if (!any) m_selectionRule = LastBottomRule;
            return found(i);
        }
    }
    if (hasThingWithFlags(TileThingHasTopItem)) {
        const uint16_t wanted = SlotVisibleType | (any ? SlotOnTop : SlotOnTopFiltered);
        for (int i = count - 1; i >= 0 && (m_slots[i].traits & SlotOnTop); --i) {
            if (isSelectable(i, wanted)) return found(i);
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
