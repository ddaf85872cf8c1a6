/*
 * Fills a ThingType from a protobuf catalogue entry: first its flags and attribute values, then
 * the sprites, patterns and animators of its frame groups. Both unserializeAppearance overloads
 * lead to fillFromAppearance and differ only in where sprite sheets are looked up. The ids of each
 * group are appended to one flat list, m_sprites. When groups differ in patterns or layers,
 * joinGroups rebuilds that list, because the type has a single set of counts for it. Texture slots
 * are sized last, once the total number of phases is known.
 */
#include <algorithm>
#include <cmath>

#include "client/appearance/animationphases.h"
#include "client/appearance/protobuf/appearances.pb.h"
#include "client/appearance/spriteappearances.h"
#include "client/appearance/thingtype.h"
#include "client/game/game.h"       // data layouts follow the session's version and features
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "framework/stdext/exception.h"

namespace pb = lumora::protobuf::appearances;

namespace {

constexpr std::size_t MaxSprites = 4096;
constexpr int MaxPhases = 255;

// The enum values are bit positions, not masks. The shift starts from a 64-bit one because more
// than 32 different flags are set in this file, and shifting a plain int that far would overflow.
constexpr uint64_t bit(ThingFlagAttr flag)
{
    return uint64_t(1) << flag;
}

// Weapon kinds are kept as the market's item categories.
uint32_t weaponCategory(pb::WEAPON_TYPE type)
{
    // Bow, crossbow and thrown weapons share one category, so the exact kind cannot be read back
    // from the result. A type not listed gives 0.
    switch (type) {
    case pb::WEAPON_TYPE_SWORD:
        return pb::ITEM_CATEGORY_SWORDS;
    case pb::WEAPON_TYPE_AXE:
        return pb::ITEM_CATEGORY_AXES;
    case pb::WEAPON_TYPE_CLUB:
        return pb::ITEM_CATEGORY_CLUBS;
    case pb::WEAPON_TYPE_FIST:
        return pb::ITEM_CATEGORY_FIST_WEAPONS;
    case pb::WEAPON_TYPE_BOW:
    case pb::WEAPON_TYPE_CROSSBOW:
    case pb::WEAPON_TYPE_THROW:
        return pb::ITEM_CATEGORY_DISTANCE_WEAPONS;
    case pb::WEAPON_TYPE_WAND_ROD:
        return pb::ITEM_CATEGORY_WANDS_RODS;
    default:
        return 0;
    }
}

uint64_t hookBit(pb::HOOK_TYPE type)
{
    if (type == pb::HOOK_TYPE_SOUTH) return bit(ThingFlagAttrHookSouth);
    if (type == pb::HOOK_TYPE_EAST) return bit(ThingFlagAttrHookEast);
    return 0;
}

// One frame group's slice of the flat sprite list, with the group's own counts. joinGroups needs
// them after the type's members have been overwritten by the next group.
struct GroupLayout
{
    std::size_t start = 0;
    std::size_t count = 0;
    int patternX = 0;
    int patternY = 0;
    int patternZ = 0;
    int layers = 0;
    int phases = 0;
};

// The first sheet holding the id, as SpriteAppearances finds it.
SpriteSheetPtr findSheet(const std::vector<SpriteSheetPtr>& sheets, int spriteId)
{
    for (const auto& sheet : sheets)
        if (sheet->firstId <= spriteId && spriteId <= sheet->lastId) return sheet;
    return nullptr;
}

// Phases are not compared: groups may differ in them, since each group's phases simply follow
// those of the group before.
bool sameShape(const GroupLayout& group, int patternX, int patternY, int patternZ, int layers)
{
    return group.patternX == patternX && group.patternY == patternY && group.patternZ == patternZ &&
           group.layers == layers;
}

// Groups of fewer patterns or layers repeat their last ones up to the largest group's counts.
std::vector<uint32_t> joinGroups(const std::vector<uint32_t>& sprites, const std::vector<GroupLayout>& groups, int maxX,
                                 int maxY, int maxZ, int maxLayers)
{
    // Ids are appended with the phase outermost and the layer innermost, the same nesting as in
    // the index below.
    std::vector<uint32_t> out;
    for (const auto& g : groups)
        for (int p = 0; p < g.phases; ++p)
            for (int z = 0; z < maxZ; ++z)
                for (int y = 0; y < maxY; ++y)
                    for (int x = 0; x < maxX; ++x)
                        for (int layer = 0; layer < maxLayers; ++layer) {
                            // A group without patterns or layers has no picture to repeat.
                            if (g.patternX == 0 || g.patternY == 0 || g.patternZ == 0 || g.layers == 0) {
                                // With a count of 0 the clamp below would yield -1, so such a
                                // group is handled first. It still writes a 0 for each cell of its
                                // phases, which keeps the phases of later groups in place.
                                out.push_back(0);
                                continue;
                            }
                            // The counts are the group's own, and the clamp repeats its last
                            // entry. With 2 patterns in x and 1 of everything else, phase 1 asks
                            // for x = 0, 1, 2, 3 and gets indexes 2, 3, 3, 3.
                            const std::size_t index =
                                std::size_t((((p * g.patternZ + std::min(z, g.patternZ - 1)) * g.patternY +
                                              std::min(y, g.patternY - 1)) *
                                                 g.patternX +
                                             std::min(x, g.patternX - 1)) *
                                                g.layers +
                                            std::min(layer, g.layers - 1));
                            out.push_back(index < g.count ? sprites[g.start + index] : 0);
                        }
    return out;
}

} // namespace

// Adds to what the type already holds: bits are set but not cleared, lists are appended to, and a
// value whose message is absent stays as it was. Apart from the two stacking flags, a boolean must
// be both present and true, while a message with values counts as soon as it is present.
void ThingType::unserializeAppearanceFlags(const pb::AppearanceFlags& flags)
{
    const auto setIf = [this](bool present, ThingFlagAttr flag) {
        if (present) m_flags |= bit(flag);
    };

    if (flags.has_bank()) {
        m_flags |= bit(ThingFlagAttrGround);
        m_groundSpeed = static_cast<uint16_t>(flags.bank().waypoints());
    }
    setIf(flags.has_clip() && flags.clip(), ThingFlagAttrGroundBorder);
    // These two count by presence: a catalogue writes them as false for things that still stack so.
    setIf(flags.has_bottom(), ThingFlagAttrOnBottom);
    setIf(flags.has_top(), ThingFlagAttrOnTop);
    setIf(flags.has_container() && flags.container(), ThingFlagAttrContainer);
    setIf(flags.has_cumulative() && flags.cumulative(), ThingFlagAttrStackable);
    setIf(flags.has_multiuse() && flags.multiuse(), ThingFlagAttrMultiUse);
    setIf(flags.has_forceuse() && flags.forceuse(), ThingFlagAttrForceUse);
    setIf(flags.has_usable() && flags.usable(), ThingFlagAttrUsable);
    if (flags.has_write()) {
        m_flags |= bit(ThingFlagAttrWritable);
        m_maxTextLength = static_cast<uint16_t>(flags.write().max_text_length());
    }
    // Shares m_maxTextLength with the block above. If an entry carries both messages, this later
    // one decides the length, while both flags stay set.
    if (flags.has_write_once()) {
        m_flags |= bit(ThingFlagAttrWritableOnce);
        m_maxTextLength = static_cast<uint16_t>(flags.write_once().max_text_length_once());
    }
    setIf(flags.has_liquidpool() && flags.liquidpool(), ThingFlagAttrSplash);
    setIf(flags.has_unpass() && flags.unpass(), ThingFlagAttrNotWalkable);
    setIf(flags.has_unmove() && flags.unmove(), ThingFlagAttrNotMoveable);
    setIf(flags.has_unsight() && flags.unsight(), ThingFlagAttrBlockProjectile);
    setIf(flags.has_avoid() && flags.avoid(), ThingFlagAttrNotPathable);
    setIf(flags.has_take() && flags.take(), ThingFlagAttrPickupable);
    setIf(flags.has_liquidcontainer() && flags.liquidcontainer(), ThingFlagAttrFluidContainer);
    setIf(flags.has_hang() && flags.hang(), ThingFlagAttrHangable);
    // Each field holds a hook type, and that value picks the bit, not the field it came from.
    if (flags.has_hook()) {
        if (flags.hook().has_south()) m_flags |= hookBit(flags.hook().south());
        if (flags.hook().has_east()) m_flags |= hookBit(flags.hook().east());
    }
    if (flags.has_light()) {
        m_flags |= bit(ThingFlagAttrLight);
        m_light.intensity = static_cast<uint8_t>(flags.light().brightness());
        m_light.color = static_cast<uint8_t>(flags.light().color());
    }
    setIf(flags.has_rotate() && flags.rotate(), ThingFlagAttrRotateable);
    setIf(flags.has_dont_hide() && flags.dont_hide(), ThingFlagAttrDontHide);
    setIf(flags.has_translucent() && flags.translucent(), ThingFlagAttrTranslucent);
    if (flags.has_shift()) {
        m_flags |= bit(ThingFlagAttrDisplacement);
        m_displacement = {static_cast<int>(flags.shift().x()), static_cast<int>(flags.shift().y())};
    }
    if (flags.has_height()) {
        m_flags |= bit(ThingFlagAttrElevation);
        m_elevation = static_cast<uint8_t>(flags.height().elevation());
    }
    setIf(flags.has_lying_object() && flags.lying_object(), ThingFlagAttrLyingCorpse);
    setIf(flags.has_animate_always() && flags.animate_always(), ThingFlagAttrAnimateAlways);
    if (flags.has_automap()) {
        m_flags |= bit(ThingFlagAttrMinimapColor);
        m_minimapColor = static_cast<uint8_t>(flags.automap().color());
    }
    if (flags.has_lenshelp()) {
        m_flags |= bit(ThingFlagAttrLensHelp);
        m_lensHelp = static_cast<uint8_t>(flags.lenshelp().id());
    }
    setIf(flags.has_fullbank() && flags.fullbank(), ThingFlagAttrFullGround);
    setIf(flags.has_ignore_look() && flags.ignore_look(), ThingFlagAttrIgnoreLook);
    if (flags.has_clothes()) {
        m_flags |= bit(ThingFlagAttrCloth);
        m_clothSlot = static_cast<uint8_t>(flags.clothes().slot());
    }
    // m_name must be set before this point, as fillFromAppearance does, because the market name
    // can be copied from it.
    if (flags.has_market()) {
        const auto& market = flags.market();
        m_flags |= bit(ThingFlagAttrMarket);
        m_marketData.category = static_cast<uint8_t>(market.category());
        m_marketData.tradeAs = static_cast<uint16_t>(market.trade_as_object_id());
        m_marketData.showAs = static_cast<uint16_t>(market.show_as_object_id());
        // Types of a thing-type file have no catalogue name of their own; their market name
        // comes from the first catalogue that has one.
        if (!g_game.getFeature(Qel::GameLoadSprInsteadProtobuf))
            m_marketData.name = m_name;
        else if (m_marketData.name.empty() && !market.name().empty())
            m_marketData.name = market.name();
        // Each profession number becomes one bit: 1 gives 1, 2 gives 2, 3 gives 4. For 0 the power
        // is 0.5, which the cast cuts to 0, so it adds no restriction.
        for (const int profession : market.restrict_to_profession())
            m_marketData.restrictVocation |= static_cast<uint16_t>(std::pow(2.0, profession - 1));
        m_marketData.requiredLevel = static_cast<uint16_t>(market.minimum_level());
    }
    setIf(flags.has_wrap() && flags.wrap(), ThingFlagAttrWrapable);
    setIf(flags.has_unwrap() && flags.unwrap(), ThingFlagAttrUnwrapable);
    setIf(flags.has_topeffect() && flags.topeffect(), ThingFlagAttrTopEffect);
    if (flags.has_default_action()) m_defaultAction = static_cast<uint8_t>(flags.default_action().action());
    for (const auto& npc : flags.npcsaledata())
        m_npcSaleData.push_back({npc.name(), npc.location(), npc.sale_price(), npc.buy_price(),
                                 npc.currency_object_type_id(), npc.currency_quest_flag_display_name()});
    setIf(flags.npcsaledata_size() > 0, ThingFlagAttrNPC);
    if (flags.has_cyclopediaitem()) m_cyclopediaType = flags.cyclopediaitem().cyclopedia_type();
    setIf(flags.has_ammo() && flags.ammo(), ThingFlagAttrAmmo);
    setIf(flags.has_show_off_socket() && flags.show_off_socket(), ThingFlagAttrPodium);
    if (flags.has_upgradeclassification())
        m_classification = static_cast<uint16_t>(flags.upgradeclassification().upgrade_classification());
    setIf(flags.has_wearout() && flags.wearout(), ThingFlagAttrWearOut);
    setIf(flags.has_clockexpire() && flags.clockexpire(), ThingFlagAttrClockExpire);
    setIf(flags.has_expire() && flags.expire(), ThingFlagAttrExpire);
    setIf(flags.has_expirestop() && flags.expirestop(), ThingFlagAttrExpireStop);
    setIf(flags.has_deco_kit() && flags.deco_kit(), ThingFlagAttrDecoKit);
    // Without the session feature both the id and the flag are left out, as if the entry had no
    // proficiency.
    if (flags.has_proficiency() && g_game.getFeature(Qel::GameProficiency)) {
        m_proficiencyId = flags.proficiency().proficiency_id();
        m_flags |= bit(ThingFlagAttrProficiency);
    }
    if (flags.has_skillwheel_gem()) {
        m_skillWheelGemQualityId = flags.skillwheel_gem().gem_quality_id();
        m_skillWheelGemVocationId = flags.skillwheel_gem().vocation_id();
        m_flags |= bit(ThingFlagAttrSkillWheelGem);
    }
    setIf(flags.has_dual_wielding() && flags.dual_wielding(), ThingFlagAttrDualWield);
    if (flags.has_imbueable()) {
        m_imbueSlots = flags.imbueable().slot_count();
        m_flags |= bit(ThingFlagAttrImbueable);
    }
    for (const int vocation : flags.restrict_to_vocation())
        m_restrictVocation.push_back(static_cast<uint32_t>(vocation));
    if (flags.has_minimum_level()) m_minimumLevel = flags.minimum_level();
    if (flags.has_weapon_type()) m_weaponType = weaponCategory(flags.weapon_type());
}

void ThingType::unserializeAppearance(uint16_t id, ThingCategory category, const pb::Appearance& appearance)
{
    fillFromAppearance(id, category, appearance, nullptr);
}

// A sprite id is looked up in the caller's list alone, with no fallback to g_spriteAppearances,
// which the other overload uses.
void ThingType::unserializeAppearance(uint16_t id, ThingCategory category, const pb::Appearance& appearance,
                                      const std::vector<SpriteSheetPtr>& sheets)
{
    fillFromAppearance(id, category, appearance, &sheets);
}

void ThingType::fillFromAppearance(uint16_t id, ThingCategory category, const pb::Appearance& appearance,
                                   const std::vector<SpriteSheetPtr>* sheets)
{
    m_null = false;
    m_id = id;
    m_category = category;
    m_name = appearance.name();
    m_description = appearance.description();
    unserializeAppearanceFlags(appearance.flags());
    // From here on only sprite data follows, so patterns, animators, phases and textures keep
    // whatever they held.
    if (g_game.getFeature(Qel::GameLoadSprInsteadProtobuf)) return;

    int phasesTotal = 0;
    std::vector<GroupLayout> groups;
    for (const auto& frameGroup : appearance.frame_group()) {
        const pb::SpriteInfo& info = frameGroup.sprite_info();
        // These members describe the group being read. After the loop they hold the last group's
        // counts, which fit the whole list only if the groups agree or are joined below.
        m_numPatternX = static_cast<uint8_t>(info.pattern_width());
        m_numPatternY = static_cast<uint8_t>(info.pattern_height());
        m_numPatternZ = static_cast<uint8_t>(info.pattern_depth());
        m_layers = static_cast<uint8_t>(info.layers());
        m_opaque = info.is_opaque() ? 1 : 0;

        const pb::SpriteAnimation& animation = info.animation();
        // An entry without listed phases still has one set of pictures, so it counts as one phase.
        const int phases = std::max(animation.sprite_phase_size(), 1);
        phasesTotal += phases;
        // The phase count is a byte: more phases would leave animation frames without a texture slot.
        if (phasesTotal > MaxPhases)
            throw stdext::exception("a thing type has more than {} animation phases", MaxPhases);

        // The size in tiles is taken from the sheet of the group's first sprite. An empty list or
        // a first id of 0 leaves m_size as it was.
        if (info.sprite_id_size() > 0 && info.sprite_id(0) != 0) {
            const int spriteId = static_cast<int>(info.sprite_id(0));
            const SpriteSheetPtr sheet =
                sheets ? findSheet(*sheets, spriteId) : g_spriteAppearances.getSheetBySpriteId(spriteId);
            const float spriteSize = g_gameConfig.getSpriteSize();
            if (sheet && spriteSize > 0) {
                const Size layout = sheet->getSpriteSize();
                // Pixels become tiles: a 64 x 32 layout with a sprite size of 32 gives 2 x 1. The
                // test above keeps a sprite size of 0 out of the division.
                m_size = {static_cast<int>(float(layout.width()) * (1.0f / spriteSize)),
                          static_cast<int>(float(layout.height()) * (1.0f / spriteSize))};
            }
        }

        // One phase has nothing to animate. An animator of a group kind not named below is
        // discarded at the end of this block.
        if (animation.sprite_phase_size() > 1) {
            auto animator = std::make_unique<AnimationPhases>(animation);
            if (frameGroup.fixed_frame_group() == pb::FIXED_FRAME_GROUP_OUTFIT_MOVING)
                m_animator = std::move(animator);
            else if (frameGroup.fixed_frame_group() == pb::FIXED_FRAME_GROUP_OUTFIT_IDLE ||
                     frameGroup.fixed_frame_group() == pb::FIXED_FRAME_GROUP_OBJECT_INITIAL)
                m_idleAnimator = std::move(animator);
        }

        // 4 patterns in x, 2 layers and 3 phases, with the other counts at 1, need 24 ids. The
        // size_t factor in front keeps the product from being computed as int.
        const std::size_t count =
            std::size_t(m_numPatternX) * m_numPatternY * m_layers * m_numPatternZ * std::size_t(phases);
        const std::size_t start = m_sprites.size();
        if (start + count > MaxSprites) throw stdext::exception("a thing type has more than 4096 sprites");
        m_sprites.resize(start + count, 0);
        // The entry may list fewer or more ids than the layout needs: missing ones stay 0 from the
        // resize, surplus ones are not copied.
        const std::size_t given = std::min(count, std::size_t(info.sprite_id_size()));
        std::copy_n(info.sprite_id().begin(), given, m_sprites.begin() + static_cast<std::ptrdiff_t>(start));
        groups.push_back({start, count, m_numPatternX, m_numPatternY, m_numPatternZ, m_layers, phases});
    }
    // The check in the loop keeps the total at 255 or less, so the cast loses nothing. A total of
    // 300 would have become 44.
    m_animationPhases = static_cast<uint8_t>(phasesTotal);

    if (groups.size() > 1) {
        int maxX = 0, maxY = 0, maxZ = 0, maxLayers = 0;
        for (const auto& g : groups) {
            maxX = std::max(maxX, g.patternX);
            maxY = std::max(maxY, g.patternY);
            maxZ = std::max(maxZ, g.patternZ);
            maxLayers = std::max(maxLayers, g.layers);
        }
        // Each group is compared with the largest counts. Groups of 4 x 1 and 1 x 4 patterns give
        // a maximum of 4 x 4, which neither has, so both are widened.
        const bool uniform = std::all_of(groups.begin(), groups.end(), [&](const GroupLayout& g) {
            return sameShape(g, maxX, maxY, maxZ, maxLayers);
        });
        if (!uniform) {
            // Joining can lengthen the list, so the limit is tested again first. A group of 64
            // patterns and 1 phase plus one of 1 pattern and 100 phases holds 164 ids, but joined
            // it needs 64 x 101 = 6464 and is refused.
            if (std::size_t(maxLayers) * std::size_t(phasesTotal) * std::size_t(maxZ) * std::size_t(maxY) *
                    std::size_t(maxX) >
                MaxSprites)
                throw stdext::exception("a thing type has more than 4096 sprites");
            m_sprites = joinGroups(m_sprites, groups, maxX, maxY, maxZ, maxLayers);
            // The members must switch to the counts the new list was built with, or an index
            // computed from them would pick the wrong id.
            m_numPatternX = static_cast<uint8_t>(maxX);
            m_numPatternY = static_cast<uint8_t>(maxY);
            m_numPatternZ = static_cast<uint8_t>(maxZ);
            m_layers = static_cast<uint8_t>(maxLayers);
        }
    }

    resizeTextures(m_animationPhases);
}
