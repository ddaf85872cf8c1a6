#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "client/world/attachableobject.h"
#include "framework/core/color.h"
#include "framework/core/position.h"
#include "framework/stdext/point.h"

struct AwareRange;
struct MapViewDrawInfo;

enum TileSelectType : uint8_t
{
    NoSelection = 0,
    FilteredSelection = 1,
    UnfilteredSelection = 2
};

// Summary bits of a tile's things (Tile::addThingFlags).
enum TileThingFlags : uint32_t
{
    TileThingFullGround = 1 << 0,
    TileThingNotWalkable = 1 << 1,
    TileThingNotPathable = 1 << 2,
    TileThingNotSingleDimension = 1 << 3,
    TileThingBlockProjectile = 1 << 4,
    TileThingHasDisplacement = 1 << 5,
    TileThingHasLight = 1 << 9,
    TileThingHasTallThings = 1 << 10,
    TileThingHasWideThings = 1 << 11,
    TileThingHasTallThings2 = 1 << 12,
    TileThingHasWideThings2 = 1 << 13,
    TileThingHasBigItem = 1 << 14,
    TileThingHookEast = 1 << 15,
    TileThingHookSouth = 1 << 16,
    TileThingHasCreature = 1 << 17,
    TileThingHasCommonItem = 1 << 18,
    TileThingHasTopItem = 1 << 19,
    TileThingHasBottomItem = 1 << 20,
    TileThingHasSingleBorder = 1 << 21,
    TileThingHasLargeBorder = 1 << 22,
    TileThingHasElevatedItem = 1 << 23,
    TileThingHasIgnoreLook = 1 << 24,
    TileThingHasCorpse = 1 << 25
};

// One map cell: the stack of things ordered by stack priority, the effects
// apart from it, the creatures whose walk shows them here, and flags that
// summarise the stack so walking, drawing and covering need not scan it.
class Tile : public AttachableObject
{
public:
    // The timer text shows at most five minutes.
    static constexpr int MaxTimer = 300000;

    explicit Tile(const Position& position);
    ~Tile() override;

    bool isTile() const override { return true; }

    void clean();
    void addThing(const ThingPtr& thing, int stackPos);
    bool removeThing(const ThingPtr& thing);
    // An item lying here took another type (a script set its id): what the stack rules keep of
    // it is read again, with the flags, the elevation and the selection.
    void onItemTypeChange(const Thing& item);

    ThingPtr getThing(int stackPos) const;
    const std::vector<ThingPtr>& getThings() const { return m_things; }
    int getThingCount() const { return static_cast<int>(m_things.size()); }
    int getThingStackPos(const ThingPtr& thing) const;
    std::vector<ItemPtr> getItems() const;
    std::vector<CreaturePtr> getCreatures() const;
    // Appended in stack order from the last creature to the first.
    void appendCreatures(std::vector<CreaturePtr>& creatures) const;
    ItemPtr getGround() const;
    const std::vector<EffectPtr>& getEffects() const;

    ThingPtr getTopThing() const;
    ThingPtr getTopLookThing() const;
    ThingPtr getTopUseThing() const;
    CreaturePtr getTopCreature(bool checkAround = false) const;
    ThingPtr getTopMoveThing() const;
    ThingPtr getTopMultiUseThing() const;

    const Position& getPosition() const { return m_position; }
    uint32_t getFlags() const { return m_flags; }
    bool hasThingWithFlags(uint32_t flag) const { return (m_flags & flag) != 0; }
    // Pixels by which the things above the elevated ones are raised.
    uint8_t getDrawElevation() const { return m_elevation; }
    uint8_t getElevatedItemCount() const { return m_elevatedItems; }

    bool isWalkable(bool ignoreCreatures = false) const;
    bool isPathable() const { return !hasThingWithFlags(TileThingNotPathable); }
    bool isFullGround() const { return hasThingWithFlags(TileThingFullGround); }
    bool isLookPossible() const { return !hasThingWithFlags(TileThingBlockProjectile); }
    bool isEmpty() const { return m_things.empty(); }
    // Nothing on the tile nor attached to it, so its slot can be freed.
    bool isCompletelyEmpty() const;
    bool hasCreatures() const { return hasThingWithFlags(TileThingHasCreature); }
    bool hasElevation(int elevation = 1) const { return m_elevatedItems >= elevation; }
    bool hasFloorChange() const;
    bool isFullyOpaque() const;
    // Some thing's texture is still being built, so its opacity is not known yet.
    bool hasLoadingTexture() const;
    bool isClickable() const;
    bool canShoot(int distance) const;
    bool limitsFloorsView(bool isFreeView = false) const;
    bool hasTopGround() const;
    uint16_t getGroundSpeed() const;
    uint8_t getMinimapColor() const;

    // Both cache one answer per first visible floor until a caller resets them.
    bool isCovered(int8_t firstFloor);
    bool isCompletelyCovered(uint8_t firstFloor, bool resetCache);

    void select(TileSelectType selectType = FilteredSelection);
    void unselect();
    bool isSelected() const { return m_selectType != NoSelection; }
    TileSelectType getSelectType() const { return m_selectType; }
    int getHighlightedIndex() const { return m_highlightedIndex; }
    bool updateSelection(uint8_t selectType);

    void setText(const std::string& text, const Color& color);
    std::string getText() const;
    void setTimer(int time, const Color& color);
    int getTimer() const;
    void setFill(const Color& color) { m_fill = color; }
    const Color& getFill() const { return m_fill; }
    const StaticTextPtr& getTimerText() const { return m_timerText; }

    // Creature walking keeps these: the creature draws here while it walks over the cell.
    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);
    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }

    void addThingFlags(const ThingPtr& thing);
    void recomputeThingFlags();

    // The map pass: the layers in their draw orders (flags as the map view builds them).
    void draw(const Point& dest, const MapViewDrawInfo& drawInfo, uint32_t flags);
    // The light pass: every light of the tile's things, creatures and effects.
    void drawLight(const MapViewDrawInfo& drawInfo, const Point& dest, LightView* lightView);
    void drawCreatures(const MapViewDrawInfo& drawInfo, const Point& dest, uint32_t flags, bool force,
                       uint8_t elevation, LightView* lightView);
    void drawTop(const Point& dest, uint32_t flags, bool force);
    // The timer above the text, both centred on p (foreground-map pass).
    void drawTexts(Point p);
    // Whether the tile shows at the view's edge; clears what it does not draw there.
    bool canRender(uint32_t& flags, const Position& camera, const AwareRange& range) const;
    // Marks the cells a large lying corpse overlaps, whose creatures and top things it then draws.
    void updateCorpseCoveredTiles();
    const std::vector<TilePtr>* getCorpseCoveredTiles() const { return m_corpseCoveredTiles.get(); }

    bool isDrawingTopAndCreatures() const { return m_drawTopAndCreature; }
    void setDrawTopAndCreatures(bool draw) { m_drawTopAndCreature = draw; }
    // A view's collection asks for a tile's memory before it tests it: first the lines of the
    // members it reads, then, once those have come, its stack's slots.
    void prefetchCollected() const
    {
        __builtin_prefetch(&m_things);
        __builtin_prefetch(&m_highlightedIndex);
    }
    void prefetchStack() const
    {
        // An empty stack's null data is asked for too: a prefetch does not fault.
        __builtin_prefetch(m_slots.data());
    }
    const Point& getLastDrawPoint() const { return m_lastDrawDest; }

private:
    // What the stack rules and the selection read of the thing at the same index of m_things,
    // read when it came: an item's type does not change while it lies here but through setId,
    // which reads it again. A creature's outfit and light may, so its part is read again
    // wherever it counts.
    enum SlotTrait : uint16_t
    {
        SlotCreature = 1 << 0,
        SlotElevatedItem = 1 << 1,
        // The type has the elevation attribute, item or not.
        SlotElevation = 1 << 2,
        SlotSplash = 1 << 3,
        SlotCommon = 1 << 4,
        SlotOnBottom = 1 << 5,
        SlotOnTop = 1 << 6,
        // Taken by the filtered selection among the things of its kind.
        SlotCommonFiltered = 1 << 7,
        SlotOnBottomFiltered = 1 << 8,
        SlotOnTopFiltered = 1 << 9,
        // The type's part of canDraw.
        SlotVisibleType = 1 << 10
    };
    // Eight bytes, which a shift of the stack moves in one register.
    struct StackSlot
    {
        // The tile flags the thing adds, less the elevated flag, which depends on what lies below.
        uint32_t flags;
        uint16_t traits : 12;
        // The priority of clients after 800 (0 to 5).
        uint16_t priority : 4;
        // The id of an item of the plain class, whose type the type table answers by it just as
        // the item would; 0 for any other thing, which is asked itself.
        uint16_t itemId{0};
    };
    static_assert(sizeof(StackSlot) == 8 && SlotVisibleType < 1 << 12, "the traits fit their 12 bits");

    // The inline members are defined in tile.cpp, their only user: the add and the removal run
    // them, where a call's frame costs as much as their work.
    static inline StackSlot readSlot(const Thing& thing, bool effect = false);
    // The type of the thing at the index, read without the thing where its slot allows.
    const ThingType* typeAt(std::size_t index) const;
    static inline StackSlot readItemSlot(const ThingType& type);
    // Lit: a creature's own light.
    static StackSlot makeSlot(const ThingType* type, bool creature, bool item, bool effect, bool lit);
    // The flags the slot adds after the elevated items counted so far, which it may join.
    static uint32_t countSlot(const StackSlot& slot, bool effect, uint8_t& elevatedItems);
    int stackPriorityAt(int index, uint16_t clientVersion) const;
    void addEffect(const EffectPtr& effect);
    void drawThing(const ThingPtr& thing, const Point& dest, uint32_t flags, uint8_t& elevation, LightView* lightView);
    void drawWalkingCreature(const CreaturePtr& creature, const MapViewDrawInfo& drawInfo, const Point& dest,
                             uint32_t flags, LightView* lightView) const;
    bool isEffectOptimized() const;
    void highlight(int index);
    void clearHighlight(int index);
    // Apart from clearHighlight's test, which is all that most calls run.
    [[gnu::noinline]] static void setPlain(Thing& thing);
    void renumberStack();
    // The recount after the slot with these flags went from a stack without creatures.
    inline void dropSlotFlags(uint32_t removed);
    // The tile flags from the slots' ones: the elevated flag, the elevated count, the session's rules.
    inline void setFlagsFromStack();
    void raiseElevation(const Thing& thing);
    void recomputeElevation();
    void rereadCreatures();
    void setSelected(int index);
    inline void selectAfterInsertion(int index);
    inline void selectAfterRemoval(int index, int selected);
    // Whether the thing at the index can be drawn and its slot has all the traits.
    bool isSelectable(int index, uint16_t traits) const;
    // The stack position of getTopCreature (false), kept apart from the selection's scan of items.
    static constexpr int NoTopCreature = -2;
    int topCreatureIndex() const;
    bool coverCacheable(uint8_t firstFloor) const;
    void scheduleForegroundUpdate(bool add);

    // A view's collection reads these of every tile it passes, the empty test and the cover and
    // corpse tests: together they lie on the two cache lines after the bases (a tile is made with
    // its handle's counts before it), where the view's per-tile reads spread over four lines.
    std::vector<ThingPtr> m_things;
    std::vector<StackSlot> m_slots;
    std::vector<CreaturePtr> m_walkingCreatures;
    std::unique_ptr<std::vector<TilePtr>> m_corpseCoveredTiles;
    Position m_position;
    uint32_t m_flags{0};
    uint32_t m_completelyCoveredCache{0};
    uint32_t m_coveredCache{0};
    bool m_drawTopAndCreature{true};
    uint8_t m_elevation{0};
    uint8_t m_elevatedItems{0};
    TileSelectType m_selectType{NoSelection};
    // The slots of elevated items, exact: what a recount of the elevated items finds.
    uint16_t m_elevatedSlots{0};
    int16_t m_highlightedIndex{-1};
    // Then what drawing reads.
    std::unique_ptr<std::vector<EffectPtr>> m_effects;
    Point m_lastDrawDest;
    Color m_fill{Color::alpha};
    int16_t m_firstCreature{-1};
    int16_t m_lastCreature{-1};
    // What a recount ORs of the slots, before the session's rules and the elevated flag, kept
    // exact by every change of the stack: a removal then looks only for the flags it took away.
    uint32_t m_stackFlags{0};
    // The rule by which the last filtered selection found the highlighted thing, when a change
    // of the stack can move it along instead of looking again: tiles without creatures.
    enum SelectionRule : uint8_t
    {
        UnknownRule,
        FirstCommonRule,
        LastBottomRule
    };
    SelectionRule m_selectionRule{UnknownRule};
    int64_t m_timerEnd{0};
    StaticTextPtr m_timerText;
    StaticTextPtr m_text;
};
