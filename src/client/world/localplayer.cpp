/*
 * Keeps the local player's statistics, inventory and balances as the server reports them and
 * passes changes on to the scripts. A setter stores the new value before it raises its event, so a
 * handler that reads the player back already sees the new state, and the old value travels only as
 * an argument where the event carries it. Health and states also reach into walking: they act on
 * the running step, and death extends the same lock that lockWalk sets. Inventory slots feed the
 * equipment and count queries at the end, which compare items by id and tier together.
 */
#include "client/world/localplayer.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "client/game/game.h" // the session's features and open containers
#include "client/map/map.h"   // the map's aware range
#include "client/world/container.h"
#include "client/world/item.h"
#include "client/world/replaced.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luaobject_calls.h"

namespace {

constexpr uint64_t ServerWalkStateBit = 0x20;
// Milliseconds from a health change that leaves the player dead during which walking stays locked
// at the least.
constexpr int64_t DeathWalkLockMillis = 250;

} // namespace

const Position& LocalPlayer::getPosition() const
{
    // While a prediction is pending the reference points into the deque, so a caller must copy the
    // position if it needs it after the predictions are cleared.
    return m_preWalks.empty() ? m_position : m_preWalks.back();
}

void LocalPlayer::lockWalk(uint16_t millis)
{
    // With a lock ending at 1500, a call at 1000 for 200 ms asks for 1200 and the lock stays at
    // 1500; a call for 800 ms moves it to 1800.
    m_walkLockExpiration = std::max(m_walkLockExpiration, g_clock.millis() + millis);
}

void LocalPlayer::setStates(uint64_t states)
{
    if (states == m_states) return;
    const uint64_t oldStates = m_states;
    m_states = states;
    // This tests the new mask and not whether the bit was just switched on, so a change of another
    // bit while this one is set updates the step too. It applies only to a step under way that is
    // flagged as server walking.
    if ((states & ServerWalkStateBit) && m_walking && m_serverWalking) updateWalk();
    callLuaField("onStatesChange", states, oldStates);
}

void LocalPlayer::setSkill(uint8_t skill, uint16_t level, uint16_t percent)
{
    // The index comes from outside and goes straight into a fixed array, so only 0 to 16 may pass.
    if (skill >= SkillCount) {
        g_logger.traceError("invalid skill");
        return;
    }
    Skill& entry = m_skills[skill];
    if (level == entry.level && percent == entry.percent) return;
    // entry refers to the stored skill itself, so the old numbers must be copied before the
    // assignments below overwrite them.
    const uint16_t oldLevel = entry.level;
    const uint16_t oldPercent = entry.percent;
    entry.level = level;
    entry.percent = percent;
    callLuaField("onSkillChange", skill, level, percent, oldLevel, oldPercent);
}

void LocalPlayer::setBaseSkill(uint8_t skill, uint16_t baseLevel)
{
    if (skill >= SkillCount) {
        g_logger.traceError("invalid skill");
        return;
    }
    Skill& entry = m_skills[skill];
    if (baseLevel == entry.baseLevel) return;
    const uint16_t oldBaseLevel = entry.baseLevel;
    entry.baseLevel = baseLevel;
    callLuaField("onBaseSkillChange", skill, baseLevel, oldBaseLevel);
}

void LocalPlayer::setHealth(uint32_t health, uint32_t maxHealth)
{
    if (health == m_health && maxHealth == m_maxHealth) return;
    const uint32_t oldHealth = m_health;
    const uint32_t oldMaxHealth = m_maxHealth;
    m_health = health;
    m_maxHealth = maxHealth;
    callLuaField("onHealthChange", health, maxHealth, oldHealth, oldMaxHealth);

    // This runs after the script event, so a health handler still finds the walk and its
    // predictions in place. Repeating the same health and maximum returns above and does not
    // extend the lock.
    if (isDead()) {
        // Only a walk with predicted steps pending is ended here; a walk without predictions is
        // left alone.
        if (m_walking && isPreWalking()) terminateWalk();
        m_walkLockExpiration = std::max(m_walkLockExpiration, g_clock.millis() + DeathWalkLockMillis);
    }
}

void LocalPlayer::setFreeCapacity(uint32_t capacity)
{
    // replaced hands back the old value only when the new one differs, so an equal update raises
    // nothing.
    if (const auto old = replaced(m_freeCapacity, capacity)) callLuaField("onFreeCapacityChange", capacity, *old);
}

void LocalPlayer::setTotalCapacity(uint32_t capacity)
{
    if (const auto old = replaced(m_totalCapacity, capacity)) callLuaField("onTotalCapacityChange", capacity, *old);
}

void LocalPlayer::setExperience(uint64_t experience)
{
    if (const auto old = replaced(m_experience, experience)) callLuaField("onExperienceChange", experience, *old);
}

void LocalPlayer::setLevel(uint16_t level, uint16_t percent)
{
    // Script handlers get the percent as stored, without the division that getLevelPercent applies
    // for wide percents.
    if (const auto old = replaced(m_level, m_levelPercent, level, percent))
        callLuaField("onLevelChange", level, percent, old->first, old->second);
}

void LocalPlayer::setMana(uint32_t mana, uint32_t maxMana)
{
    if (const auto old = replaced(m_mana, m_maxMana, mana, maxMana))
        callLuaField("onManaChange", mana, maxMana, old->first, old->second);
}

void LocalPlayer::setManaShield(uint32_t shield, uint32_t maxShield)
{
    if (const auto old = replaced(m_manaShield, m_maxManaShield, shield, maxShield))
        callLuaField("onManaShieldChange", shield, maxShield, old->first, old->second);
}

void LocalPlayer::setMagicLevel(uint16_t level, uint16_t percent)
{
    if (const auto old = replaced(m_magicLevel, m_magicLevelPercent, level, percent))
        callLuaField("onMagicLevelChange", level, percent, old->first, old->second);
}

void LocalPlayer::setSoul(uint8_t soul)
{
    if (const auto old = replaced(m_soul, soul)) callLuaField("onSoulChange", soul, *old);
}

void LocalPlayer::setStamina(uint16_t stamina)
{
    if (const auto old = replaced(m_stamina, stamina)) callLuaField("onStaminaChange", stamina, *old);
}

void LocalPlayer::setPremium(bool premium)
{
    // The condition asks whether an old value came back, not what it was, so going from false to
    // true is announced as well.
    if (replaced(m_premium, premium)) callLuaField("onPremiumChange", premium);
}

void LocalPlayer::setSerene(bool serene)
{
    // There is no comparison here, so a repeated true reaches the handlers as the pair true, true.
    const bool old = std::exchange(m_serene, serene);
    callLuaField("onSereneChange", serene, old);
}

void LocalPlayer::setHarmony(uint8_t harmony)
{
    const uint8_t old = std::exchange(m_harmony, harmony);
    callLuaField("onHarmonyChange", harmony, old);
}

void LocalPlayer::setBlessings(uint16_t blessings, uint8_t status)
{
    // The event carries the new blessings, the old blessings and the new status. When only the
    // status changes, the first two arguments are equal.
    if (const auto old = replaced(m_blessings, m_blessingStatus, blessings, status))
        callLuaField("onBlessingsChange", blessings, old->first, status);
}

void LocalPlayer::setSpells(const std::vector<uint16_t>& spells)
{
    // The comparison covers order as well as content, so the same spells in another order count as
    // a change.
    if (spells == m_spells) return;
    const std::vector<uint16_t> old = std::exchange(m_spells, spells);
    callLuaField("onSpellsChange", m_spells, old);
}

void LocalPlayer::setBaseMagicLevel(uint16_t level)
{
    if (const auto old = replaced(m_baseMagicLevel, level)) callLuaField("onBaseMagicLevelChange", level, *old);
}

void LocalPlayer::setBaseCapacity(uint32_t capacity)
{
    if (replaced(m_baseCapacity, capacity)) callLuaField("onBaseCapacityChange", capacity);
}

void LocalPlayer::setRegenerationTime(uint16_t time)
{
    if (const auto old = replaced(m_regenerationTime, time)) callLuaField("onRegenerationChange", time, *old);
}

void LocalPlayer::setOfflineTrainingTime(uint16_t time)
{
    if (const auto old = replaced(m_offlineTrainingTime, time)) callLuaField("onOfflineTrainingChange", time, *old);
}

void LocalPlayer::setFlatDamageHealing(uint16_t value)
{
    if (replaced(m_flatDamageHealing, value)) callLuaField("onFlatDamageHealingChange", value);
}

void LocalPlayer::setAttackInfo(uint16_t value, uint8_t element)
{
    // Value and element form one unit: a new element with the same value still raises the event.
    if (replaced(m_attackInfo, std::pair{value, element})) callLuaField("onAttackInfoChange", value, element);
}

void LocalPlayer::setConvertedDamage(double value, uint8_t element)
{
    // Exact comparison: the server sends the same bits for an unchanged value.
    if (replaced(m_convertedDamage, std::pair{value, element})) callLuaField("onConvertedDamageChange", value, element);
}

void LocalPlayer::setImbuements(const std::array<double, 5>& values)
{
    if (replaced(m_imbuements, values))
        callLuaField("onImbuementsChange", values[0], values[1], values[2], values[3], values[4]);
}

void LocalPlayer::setDefenseInfo(uint16_t first, uint16_t second, uint16_t third, double fourth, double fifth,
                                 uint16_t sixth)
{
    if (replaced(m_defenseInfo, std::tuple{first, second, third, fourth, fifth, sixth}))
        callLuaField("onDefenseInfoChange", first, second, third, fourth, fifth, sixth);
}

void LocalPlayer::setForgeBonuses(const std::array<double, 3>& values)
{
    if (replaced(m_forgeBonuses, values)) callLuaField("onForgeBonusesChange", values[0], values[1], values[2]);
}

void LocalPlayer::changeVocation(uint8_t vocation)
{
    const uint8_t old = getVocation();
    if (vocation == old) return;
    setVocation(vocation);
    callLuaField("onVocationChange", vocation, old);
}

void LocalPlayer::setInventoryItem(uint8_t slot, const ItemPtr& item)
{
    if (slot >= InventorySlots) {
        g_logger.traceError("invalid slot");
        return;
    }
    // This compares pointers, not contents: an item object altered in place and set again raises
    // nothing, and neither does clearing an empty slot.
    if (item == m_inventory[slot]) return;

    // This copy keeps the replaced item alive until the event has passed it to the scripts.
    const ItemPtr previous = m_inventory[slot];
    m_inventory[slot] = item;

    // An item equipped in its own slot runs its clock when its type expires.
    if (item && g_game.getFeature(Qel::GameItemDuration) && item->getDurationTime() != 0 &&
        item->getClothSlot() == slot) {
        // Starting the clock turns the remaining seconds into an end time: 90 seconds started at
        // 5000 ms end at 95000 ms. An item whose type does not expire gets a running clock stopped
        // instead.
        const bool running = item->hasExpire() || item->hasClockExpire();
        if (running != item->isDurationRunning()) item->setDurationRunning(running);
    }

    // Raised after the clock is set, so a handler that reads the item's duration sees it already
    // counting down.
    callLuaField("onInventoryChange", slot, item, previous);
}

void LocalPlayer::setResourceBalance(uint8_t type, uint64_t balance)
{
    const uint64_t oldBalance = getResourceBalance(type);
    // A balance of 0 for an unknown type returns here, before the subscript below would add an
    // entry for it.
    if (balance == oldBalance) return;
    m_resourceBalances[type] = balance;
    g_lua.callGlobalField("g_game", "onResourcesBalanceChange", balance, oldBalance, type);
}

uint64_t LocalPlayer::getResourceBalance(uint8_t type) const
{
    const auto it = m_resourceBalances.find(type);
    return it == m_resourceBalances.end() ? 0 : it->second;
}

void LocalPlayer::setCombatAbsorbValues(const std::map<uint8_t, double>& values)
{
    if (values == m_combatAbsorbValues) return;
    // The map is replaced and not merged, so a type absent from the new values loses its old one.
    m_combatAbsorbValues = values;
    callLuaField("onCombatAbsorbValuesChange", m_combatAbsorbValues);
}

void LocalPlayer::setExperienceRate(uint8_t type, uint16_t value)
{
    // The subscript creates an entry of 0 for a new type, so a first value of 0 is stored but not
    // announced.
    uint16_t& stored = m_experienceRates[type];
    if (value == stored) return;
    stored = value;
    callLuaField("onExperienceRateChange", type, value);
}

uint16_t LocalPlayer::getExperienceRate(uint8_t type) const
{
    const auto it = m_experienceRates.find(type);
    return it == m_experienceRates.end() ? 0 : it->second;
}

uint16_t LocalPlayer::getLevelPercent() const
{
    // The wide form counts hundredths of a percent and the integer division drops the rest: 4567
    // gives 45.
    return g_game.getFeature(Qel::GameWideLevelPercent) ? m_levelPercent / 100 : m_levelPercent;
}

bool LocalPlayer::hasEquippedItemId(uint16_t itemId, uint8_t tier) const
{
    // Item::setId stores 0 for an id outside the type table, so without this check a query for 0
    // would match such items.
    if (itemId == 0) return false;
    return std::ranges::any_of(
        m_inventory, [&](const ItemPtr& item) { return item && item->getId() == itemId && item->getTier() == tier; });
}

uint32_t LocalPlayer::getInventoryCount(uint16_t itemId, uint8_t tier) const
{
    if (itemId == 0) return 0;
    // An entry with count 0 is an answer too; only a missing pair of id and tier leads to the
    // counting below.
    if (const auto it = m_inventoryItemCounts.find({itemId, tier}); it != m_inventoryItemCounts.end())
        return it->second;

    uint32_t count = 0;
    const auto add = [&](const ItemPtr& item) {
        // getCount gives the stored count for a stackable type and 1 otherwise, so stacks of 100
        // and 25 add up to 125, while two swords add 2.
        if (item && item->getId() == itemId && item->getTier() == tier) count += item->getCount();
    };
    std::ranges::for_each(m_inventory, add);
    for (const auto& [id, container] : g_game.getContainers()) {
        // An id whose container was dropped holds nothing.
        if (container) std::ranges::for_each(container->getItems(), add);
    }
    return count;
}

bool LocalPlayer::hasSight(const Position& position) const
{
    // Left and top also bound the right and bottom sides. With left 8 and top 6, a position up to
    // 7 columns and 5 rows away is in sight. Predicted steps do not shift this area, since
    // m_position is used and not getPosition.
    const AwareRange& range = g_map.getAwareRange();
    return position.z == m_position.z && std::abs(position.x - m_position.x) <= range.left - 1 &&
           std::abs(position.y - m_position.y) <= range.top - 1;
}
