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

constexpr uint64_t flagBit(ThingFlagAttr attr)
{
    return uint64_t(1) << attr;
}

// Ground, border, bottom and top things lie under whatever else is on the tile.
constexpr uint64_t FloorPartFlags = flagBit(ThingFlagAttrGround) | flagBit(ThingFlagAttrGroundBorder) |
                                    flagBit(ThingFlagAttrOnBottom) | flagBit(ThingFlagAttrOnTop);

// What the tile's rules read of a thing, asked once. Each of Thing's own tests (isGround,
// isCommon, getStackPriority) asks for the type again through a virtual call, and every
// insertion and removal reads the stack for the place, the flags and the selection.
struct StackEntry
{
    explicit StackEntry(const Thing& thing)
        : type(thing.getThingType()), typeFlags(type ? type->getFlags() : 0), creature(thing.isCreature())
    {
    }

    bool has(ThingFlagAttr attr) const { return (typeFlags & flagBit(attr)) != 0; }
    // Where an item lies: never a creature's, whatever its outfit's type says.
    bool lies(ThingFlagAttr attr) const { return !creature && has(attr); }
    bool common() const { return !creature && (typeFlags & FloorPartFlags) == 0; }
    // Only a creature lights without its type's light (its own light).
    bool hasLight(const Thing& thing) const { return has(ThingFlagAttrLight) || (creature && thing.hasLight()); }

    const ThingType* type;
    uint64_t typeFlags;
    bool creature;
};

// The tile flag when the type has the attribute; without branches, as a recount runs it for
// every attribute of every thing.
constexpr uint32_t whenType(uint64_t typeFlags, ThingFlagAttr attr, uint32_t tileFlag)
{
    return static_cast<uint32_t>(0 - ((typeFlags >> attr) & 1)) & tileFlag;
}

// Tile::addThingFlags for a thing read into its entry.
void addFlags(uint32_t& tileFlags, uint8_t& elevatedItems, const Thing& thing, const StackEntry& entry, bool effect)
{
    const uint64_t typeFlags = entry.typeFlags;
    const ThingType* type = entry.type;
    // A creature or an effect is never an item.
    const bool item = !entry.creature && !effect && thing.isItem();
    const int width = type ? type->getWidth() : 1;
    const int height = type ? type->getHeight() : 1;

    uint32_t flags = whenType(typeFlags, ThingFlagAttrDisplacement, TileThingHasDisplacement) |
                     whenType(typeFlags, ThingFlagAttrIgnoreLook, TileThingHasIgnoreLook);
    if (entry.hasLight(thing)) flags |= TileThingHasLight;
    if (item && type) {
        flags |= whenType(typeFlags, ThingFlagAttrFullGround, TileThingFullGround) |
                 whenType(typeFlags, ThingFlagAttrNotWalkable, TileThingNotWalkable) |
                 whenType(typeFlags, ThingFlagAttrNotPathable, TileThingNotPathable) |
                 whenType(typeFlags, ThingFlagAttrBlockProjectile, TileThingBlockProjectile);
        if (width > 1 && height > 1) flags |= TileThingHasBigItem;
    }
    if (!effect) {
        if (!type || width != 1 || height != 1 ||
            (typeFlags & (flagBit(ThingFlagAttrElevation) | flagBit(ThingFlagAttrDisplacement))) != 0)
            flags |= TileThingNotSingleDimension;
        if (height > 1) flags |= TileThingHasTallThings;
        if (height > 2) flags |= TileThingHasTallThings2;
        if (width > 1) flags |= TileThingHasWideThings;
        if (width > 2) flags |= TileThingHasWideThings2;
        if (elevatedItems != 0) flags |= TileThingHasElevatedItem;
    }
    if (entry.creature) {
        flags |= TileThingHasCreature;
    } else {
        if ((typeFlags & FloorPartFlags) == 0) flags |= TileThingHasCommonItem;
        flags |= whenType(typeFlags, ThingFlagAttrOnTop, TileThingHasTopItem);
        if (entry.has(ThingFlagAttrOnBottom))
            flags |= TileThingHasBottomItem | whenType(typeFlags, ThingFlagAttrHookEast, TileThingHookEast) |
                     whenType(typeFlags, ThingFlagAttrHookSouth, TileThingHookSouth);
        if (entry.has(ThingFlagAttrGroundBorder)) {
            if (width * height == 1) flags |= TileThingHasSingleBorder;
            if (width + height == 4) flags |= TileThingHasLargeBorder;
        }
    }
    if (entry.has(ThingFlagAttrLyingCorpse) && !g_game.getFeature(Qel::GameNoCorpseTileFlag))
        flags |= TileThingHasCorpse;
    tileFlags |= flags;
    if (item && entry.has(ThingFlagAttrElevation) && elevatedItems < UINT8_MAX) ++elevatedItems;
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
    const StackEntry entry(*thing);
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
    if (entry.creature) {
        if (m_firstCreature == -1 || m_firstCreature > index) m_firstCreature = static_cast<int16_t>(index);
        if (m_lastCreature < index) m_lastCreature = static_cast<int16_t>(index);
    }

    addFlags(m_flags, m_elevatedItems, *thing, entry, false);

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
        const Thing& thing = *m_things[i];
        const StackEntry entry(thing);
        if (entry.creature) {
            if (m_firstCreature == -1) m_firstCreature = static_cast<int16_t>(i);
            m_lastCreature = static_cast<int16_t>(i);
        }
        // Effects go to their own list, never into the stack.
        addFlags(m_flags, m_elevatedItems, thing, entry, false);
    }
}

void Tile::addThingFlags(const ThingPtr& thing)
{
    if (thing) addFlags(m_flags, m_elevatedItems, *thing, StackEntry(*thing), thing->isEffect());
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
            const Thing& thing = *m_things[i];
            const StackEntry entry(thing);
            if (!entry.common() || !thing.canDraw()) continue;
            if (any || !entry.has(ThingFlagAttrIgnoreLook) || entry.has(ThingFlagAttrUsable) || entry.hasLight(thing))
                return found(i);
        }
    }
    if (hasThingWithFlags(TileThingHasBottomItem)) {
        for (int i = count - 1; i >= 0; --i) {
            const Thing& thing = *m_things[i];
            const StackEntry entry(thing);
            if (!entry.lies(ThingFlagAttrOnBottom) || !thing.canDraw()) continue;
            if (any || (!entry.has(ThingFlagAttrIgnoreLook) && !entry.has(ThingFlagAttrFluidContainer)))
                return found(i);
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
