/*
 * Reads one thing type from a binary stream: a list of attributes up to an end marker, then its
 * frame groups with their layout, animation and sprite ids. The fields must be read in exactly
 * this order, since each read starts where the last one stopped. Client version and session
 * features decide how attributes are numbered and which fields are present. The ids of the groups
 * go into one flat list, which spreadToSize rebuilds when the groups differ in tile size, and the
 * texture slots are sized at the end.
 */
#include <algorithm>

#include "client/appearance/animationphases.h"
#include "client/appearance/thingtype.h"
#include "client/game/game.h" // data layouts follow the session's version and features
#include "framework/core/resources/filestream.h"
#include "framework/stdext/exception.h"

namespace {

constexpr int MaxAttributes = 255;
constexpr uint64_t MaxSprites = 4096;
constexpr int MaxPhases = 255;
// An attribute number without a name or a flag bit.
constexpr uint8_t ThingAttrUnnamed253 = 253;

// Older clients numbered the attributes differently; the session's client version
// says which numbering the file uses.
uint8_t translateAttribute(uint8_t attr, uint16_t clientVersion)
{
    // The tests for 16 and 35 must stand before the range test, which would turn 35 into 34. The
    // rest from 17 to 253 moves down by one, so 17 becomes 16 and 36 becomes 35.
    if (clientVersion >= 1000) {
        if (attr == 16) return ThingAttrUnnamed253;
        if (attr == 254) return ThingAttrUsable;
        if (attr == 35) return ThingAttrDefaultAction;
        if (attr > 16 && attr <= 253) return attr - 1;
        return attr;
    }
    if (clientVersion >= 860) return attr;
    // From 780 to 859, number 8 has a meaning of its own and the later ones move down by one, so 9
    // becomes 8.
    if (clientVersion >= 780) {
        if (attr == 8) return ThingAttrChargeable;
        if (attr > 8) return attr - 1;
        return attr;
    }
    if (clientVersion >= 755) return attr == 23 ? uint8_t(ThingAttrFloorChange) : attr;
    // Numbers without a rule of their own here, such as 0, 6 and 21, pass through unchanged.
    if (clientVersion >= 740) {
        if (attr >= 1 && attr <= 4) return attr + 1;
        if (attr == 5) return ThingAttrMultiUse;
        if (attr >= 7 && attr <= 15) return attr + 1;
        switch (attr) {
        case 16:
            return ThingAttrLight;
        case 17:
            return ThingAttrFloorChange;
        case 18:
            return ThingAttrFullGround;
        case 19:
            return ThingAttrElevation;
        case 20:
            return ThingAttrDisplacement;
        case 22:
            return ThingAttrMinimapColor;
        case 23:
            return ThingAttrRotateable;
        case 24:
            return ThingAttrLyingCorpse;
        case 25:
            return ThingAttrHangable;
        case 26:
            return ThingAttrHookSouth;
        case 27:
            return ThingAttrHookEast;
        case 28:
            return ThingAttrAnimateAlways;
        default:
            return attr;
        }
    }
    return attr;
}

// One group's tile size and the place of its ids in the flat list, kept until the largest size is
// known.
struct FrameGroupShape
{
    int width = 0;
    int height = 0;
    std::size_t start = 0;
    // Layers x patterns x phases: one sprite per tile in each, also for a group of no tiles.
    std::size_t sets = 0;
};

// Spreads the ids of groups smaller than the largest tile size over sets of that
// size; a tile outside the smaller group's sprite gets no sprite.
std::vector<uint32_t> spreadToSize(const std::vector<uint32_t>& sprites, const std::vector<FrameGroupShape>& groups,
                                   int width, int height)
{
    // Spreading multiplies the ids of the smaller groups: the result obeys the same limit.
    uint64_t total = 0;
    for (const auto& group : groups) total += uint64_t(group.sets) * uint64_t(width) * uint64_t(height);
    if (total > MaxSprites) throw stdext::exception("a thing type has more than 4096 sprites");

    std::vector<uint32_t> out;
    out.reserve(static_cast<std::size_t>(total));
    for (const auto& group : groups) {
        const auto first = sprites.begin() + static_cast<std::ptrdiff_t>(group.start);
        if (group.width == width && group.height == height) {
            out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(group.sets * width * height));
            continue;
        }
        // A group of no tiles still has its phases: they draw blank, and the phases after them
        // keep their place in the list.
        const std::size_t tiles = std::size_t(group.width) * std::size_t(group.height);
        // Each set is written row by row at the larger size. A 2 x 1 group spread to 2 x 2 turns
        // its set 1 into ids 2 and 3 of the group, followed by two zeros.
        for (std::size_t set = 0; set < group.sets; ++set)
            for (int tileY = 0; tileY < height; ++tileY)
                for (int tileX = 0; tileX < width; ++tileX) {
                    // For a group of no tiles this is false throughout, so no id is read for it.
                    const bool inside = tileX < group.width && tileY < group.height;
                    out.push_back(inside ? sprites[group.start + set * tiles + std::size_t(tileY * group.width + tileX)]
                                         : 0);
                }
    }
    return out;
}

} // namespace

void ThingType::unserialize(uint16_t id, ThingCategory category, FileStream& stream)
{
    m_null = false;
    m_id = id;
    m_category = category;

    const uint16_t clientVersion = g_game.getClientVersion();
    int count = 0;
    uint8_t attr = 0;
    for (;;) {
        const uint8_t byte = stream.getU8();
        // The marker is compared before translation, so renumbering cannot hide or imitate it.
        if (byte == ThingAttrLast) break;
        attr = translateAttribute(byte, clientVersion);
        m_flags |= thingAttrToFlag(attr);

        // Each case has to consume exactly the bytes its attribute carries, because the next
        // attribute number follows directly. Attributes that fall to the default case read nothing
        // more.
        switch (attr) {
        case ThingAttrGround:
            m_groundSpeed = stream.getU16();
            break;
        case ThingAttrWritable:
        case ThingAttrWritableOnce:
            m_maxTextLength = stream.getU16();
            break;
        case ThingAttrLight:
            m_light.intensity = static_cast<uint8_t>(stream.getU16());
            m_light.color = static_cast<uint8_t>(stream.getU16());
            break;
        case ThingAttrDisplacement:
            // Before 755 every displaced sprite moved by the same fixed offset.
            if (clientVersion < 755) {
                m_displacement = {8, 8};
            } else if (g_game.getFeature(Qel::GameSignedDisplacement)) {
                // The same two bytes give different offsets: 0xFFF8 is -8 when read as signed and
                // 65528 otherwise.
                m_displacement.x = stream.get16();
                m_displacement.y = stream.get16();
            } else {
                m_displacement.x = stream.getU16();
                m_displacement.y = stream.getU16();
            }
            break;
        case ThingAttrElevation:
            m_elevation = static_cast<uint8_t>(stream.getU16());
            break;
        case ThingAttrMinimapColor:
            m_minimapColor = static_cast<uint8_t>(stream.getU16());
            break;
        case ThingAttrLensHelp:
            m_lensHelp = static_cast<uint8_t>(stream.getU16());
            break;
        case ThingAttrCloth:
            m_clothSlot = static_cast<uint8_t>(stream.getU16());
            break;
        case ThingAttrMarket:
            m_marketData.category = static_cast<uint8_t>(stream.getU16());
            m_marketData.tradeAs = stream.getU16();
            m_marketData.showAs = stream.getU16();
            m_marketData.name = stream.getString();
            m_marketData.restrictVocation = stream.getU16();
            m_marketData.requiredLevel = stream.getU16();
            break;
        case ThingAttrDefaultAction:
            m_defaultAction = static_cast<uint8_t>(stream.getU16());
            break;
        default:
            break;
        }

        // The 255th attribute throws, so a type can have at most 254. This also ends a list whose
        // marker does not come.
        if (++count >= MaxAttributes)
            throw stdext::exception("corrupt data (id: {}, category: {}, count: {}, lastAttr: {})", id, int(category),
                                    count, int(attr));
    }

    // Only creatures can store a group count. Other types have one group without a count or type
    // byte, and its type 0 below sends its animation to m_idleAnimator.
    const bool hasFrameGroups = category == ThingCategoryCreature && g_game.getFeature(Qel::GameFrameGroups);
    const int groupCount = hasFrameGroups ? stream.getU8() : 1;
    const bool spritesU32 = g_game.getFeature(Qel::GameSpritesU32);
    const bool animations = g_game.getFeature(Qel::GameAnimationPhases);

    int phasesTotal = 0;
    // The type keeps one layer and pattern layout for all its groups: groups that disagree would
    // leave the drawing code indexing a sprite list laid out for another shape.
    bool layoutsDiffer = false;
    std::vector<FrameGroupShape> groups;
    groups.reserve(std::size_t(groupCount));
    for (int i = 0; i < groupCount; ++i) {
        const uint8_t groupType = hasFrameGroups ? stream.getU8() : 0;
        const int width = stream.getU8();
        const int height = stream.getU8();
        m_size = {width, height};
        // The extra byte is read only for sprites larger than one tile; reading it for 1 x 1 would
        // shift everything after it. The largest value among the groups is kept.
        if (width > 1 || height > 1) m_realSize = std::max(m_realSize, stream.getU8());
        const int layers = stream.getU8();
        const int patternX = stream.getU8();
        const int patternY = stream.getU8();
        // Older files have no byte for this count, and 1 leaves the products below unchanged.
        const int patternZ = clientVersion >= 755 ? stream.getU8() : 1;
        // The members still hold the previous group's counts here, so the comparison has to come
        // before they are overwritten.
        if (i > 0)
            layoutsDiffer |= layers != m_layers || patternX != m_numPatternX || patternY != m_numPatternY ||
                             patternZ != m_numPatternZ;
        m_layers = layers;
        m_numPatternX = patternX;
        m_numPatternY = patternY;
        m_numPatternZ = patternZ;
        const int phases = stream.getU8();
        phasesTotal += phases;
        // The phase count is a byte: more phases would leave animation frames without a texture slot.
        if (phasesTotal > MaxPhases)
            throw stdext::exception("a thing type has more than {} animation phases", MaxPhases);

        if (phases > 1 && animations) {
            // The constructor takes the stream at this point, ahead of the sprite ids, so an
            // animator is built even for a group type that does not keep it.
            auto animator = std::make_unique<AnimationPhases>(static_cast<uint16_t>(phases), stream);
            if (groupType == 1)
                m_animator = std::move(animator);
            else if (groupType == 0)
                m_idleAnimator = std::move(animator);
        }

        // With 4 patterns in x, 3 phases and the other counts at 1 there are 12 sets; a size of 2
        // x 2 makes that 48 ids.
        const std::size_t sets = std::size_t(m_layers) * m_numPatternY * m_numPatternX * m_numPatternZ * std::size_t(phases);
        const uint64_t groupSprites = uint64_t(sets) * uint64_t(width) * uint64_t(height);
        const std::size_t start = m_sprites.size();
        if (start + groupSprites > MaxSprites) throw stdext::exception("a thing type has more than 4096 sprites");
        m_sprites.resize(start + groupSprites);
        for (std::size_t s = start; s < m_sprites.size(); ++s)
            m_sprites[s] = spritesU32 ? stream.getU32() : stream.getU16();
        groups.push_back({width, height, start, sets});
    }
    m_animationPhases = static_cast<uint8_t>(phasesTotal);

    if (groups.size() > 1) {
        int width = 0;
        int height = 0;
        bool differs = false;
        for (const auto& group : groups) {
            width = std::max(width, group.width);
            height = std::max(height, group.height);
            differs |= group.width != groups.front().width || group.height != groups.front().height;
        }
        if (differs) {
            // The loop left the last group's size here; the largest width and height cover every
            // group.
            m_size = {width, height};
            const uint64_t expected = uint64_t(m_layers) * m_numPatternZ * m_numPatternY * m_numPatternX *
                                      uint64_t(m_animationPhases) * uint64_t(height) * uint64_t(width);
            // A 1 x 1 group of 1 phase and a 2 x 2 group of 3 phases, with one layer and pattern,
            // hold 13 ids where 16 are expected, so the list is spread.
            if (expected != m_sprites.size()) m_sprites = spreadToSize(m_sprites, groups, width, height);
        }
    }
    // Thrown after the groups have been read, but before texture slots are sized for the type.
    if (layoutsDiffer) throw stdext::exception("the frame groups of a thing type differ in layers or patterns");

    resizeTextures(m_animationPhases);
}
