#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/map/pathfinding.h" // auto walk runs the map's path search
#include "client/world/player.h"

class ScheduledEvent;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;

// The player's own character: the one creature whose full statistics the server sends.
// Every setter compares first and raises its script event on the player only on a change,
// with the new values followed by the old ones.
class LocalPlayer : public Player
{
public:
    static constexpr uint8_t InventorySlots = 16;
    static constexpr uint8_t SkillCount = 17;

    bool isLocalPlayer() const override { return true; }
    // The newest predicted step while one is pending, else the position.
    const Position& getPosition() const override;

    bool isPendingGame() const { return m_pendingGame; }
    void setPendingGame(bool pending) { m_pendingGame = pending; }
    bool isSupplyStashAvailable() const { return m_supplyStashAvailable; }
    void setSupplyStashAvailable(bool available) { m_supplyStashAvailable = available; }
    // Locks walking for that long from now; a lock ending before the current one leaves it.
    void lockWalk(uint16_t millis);
    int64_t getWalkLockExpiration() const { return m_walkLockExpiration; }
    bool isServerWalking() const { return m_serverWalking; }
    void setServerWalking(bool serverWalking) { m_serverWalking = serverWalking; }
    bool isPreWalking() const { return !m_preWalks.empty(); }
    std::size_t getPreWalkCount() const { return m_preWalks.size(); }
    // Predicted step positions, oldest first.
    void pushPreWalk(const Position& position) { m_preWalks.push_back(position); }
    const std::deque<Position>& getPreWalks() const { return m_preWalks; }

    // Walking ahead of the server and auto walk (localplayerwalk.cpp).
    bool canWalk(bool ignoreLock = false);
    // Predicts one step from the newest prediction; the stored position stays.
    void preWalk(Qel::Direction direction);
    void unlockWalk() { m_walkLockExpiration = 0; }
    bool isWalkLocked() const;
    // Always true; walking to the stored position starts nothing.
    bool autoWalk(const Position& destination, bool retry = false);
    // Restarts the auto walk after a server cancellation; false when it is over.
    bool retryAutoWalk();
    void stopAutoWalk();
    // Any stored destination but the invalid position, even one off the map.
    bool isAutoWalking() const;
    const Position& getAutoWalkDestination() const { return m_autoWalkDestination; }
    const Position& getLastAutoWalkPosition() const { return m_lastAutoWalkPosition; }
    uint8_t getAutoWalkRetries() const { return m_autoWalkRetries; }
    // The server cancelled a step; InvalidDirection turns nowhere.
    void cancelWalk(Qel::Direction direction = Qel::InvalidDirection);
    // Drops the predictions when the server stops confirming them.
    void registerAdjustInvalidPosEvent();
    // The delay that timeout waits for, from the ping and the step duration.
    int32_t getAdjustInvalidPosDelay();

    void walk(const Position& oldPos, const Position& newPos) override;
    void terminateWalk() override;
    void onWalkStepUpdate() override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    // The server placed the player itself: no prediction is pending any more.
    void clearPreWalks() { m_preWalks.clear(); }

    void setStates(uint64_t states);
    void setSkill(uint8_t skill, uint16_t level, uint16_t percent);
    void setBaseSkill(uint8_t skill, uint16_t baseLevel);
    void setHealth(uint32_t health, uint32_t maxHealth);
    void setFreeCapacity(uint32_t capacity);
    void setTotalCapacity(uint32_t capacity);
    void setExperience(uint64_t experience);
    void setLevel(uint16_t level, uint16_t percent);
    void setMana(uint32_t mana, uint32_t maxMana);
    void setManaShield(uint32_t shield, uint32_t maxShield);
    void setMagicLevel(uint16_t level, uint16_t percent);
    void setSoul(uint8_t soul);
    void setStamina(uint16_t stamina);
    // Slots 0 to 15; another slot logs "invalid slot" and changes nothing.
    void setInventoryItem(uint8_t slot, const ItemPtr& item);
    // Raised through g_game; an absent type counts as balance 0.
    void setResourceBalance(uint8_t type, uint64_t balance);
    void setCombatAbsorbValues(const std::map<uint8_t, double>& values);
    void setExperienceRate(uint8_t type, uint16_t value);
    void setKnown(bool known) { m_known = known; }

    // Fields the protocol writes; each announces itself with the arguments its scripts expect.
    // A pair or group is compared and stored as a whole; harmony and serene announce every value.
    void setPremium(bool premium);
    void setSerene(bool serene);
    void setHarmony(uint8_t harmony);
    void setBlessings(uint16_t blessings, uint8_t status);
    void setSpells(const std::vector<uint16_t>& spells);
    void setBaseMagicLevel(uint16_t level);
    void setBaseCapacity(uint32_t capacity);
    void setRegenerationTime(uint16_t time);
    void setOfflineTrainingTime(uint16_t time);
    void setFlatDamageHealing(uint16_t value);
    void setAttackInfo(uint16_t value, uint8_t element);
    void setConvertedDamage(double value, uint8_t element);
    void setImbuements(const std::array<double, 5>& values);
    void setDefenseInfo(uint16_t first, uint16_t second, uint16_t third, double fourth, double fifth, uint16_t sixth);
    void setForgeBonuses(const std::array<double, 3>& values);
    // The player's own vocation, from the player's data; scripts read it as the local
    // player's getVocation. Native getVocation stays the creature's (set by creature
    // messages) whatever pointer type the caller holds.
    // Announced as onVocationChange (new, old) when it changes.
    void changeVocation(uint8_t vocation);
    uint8_t getPlayerVocation() const { return m_playerVocation; }
    void setStoreExpBoostTime(uint16_t time) { m_storeExpBoostTime = time; }
    // Replaced whole by the server.
    void setInventoryItemCounts(std::map<std::pair<uint16_t, uint8_t>, uint32_t> counts)
    {
        m_inventoryItemCounts = std::move(counts);
    }

    uint64_t getStates() const { return m_states; }
    // Skills of 17 or more answer 0.
    uint16_t getSkillLevel(uint8_t skill) const { return skill < SkillCount ? m_skills[skill].level : 0; }
    uint16_t getSkillBaseLevel(uint8_t skill) const { return skill < SkillCount ? m_skills[skill].baseLevel : 0; }
    uint16_t getSkillLevelPercent(uint8_t skill) const { return skill < SkillCount ? m_skills[skill].percent : 0; }
    uint32_t getHealth() const { return m_health; }
    uint32_t getMaxHealth() const { return m_maxHealth; }
    uint32_t getFreeCapacity() const { return m_freeCapacity; }
    uint32_t getTotalCapacity() const { return m_totalCapacity; }
    uint32_t getBaseCapacity() const { return m_baseCapacity; }
    uint64_t getExperience() const { return m_experience; }
    uint16_t getLevel() const { return m_level; }
    uint16_t getLevelPercent() const;
    uint32_t getMana() const { return m_mana; }
    uint32_t getMaxMana() const { return m_maxMana; }
    uint32_t getManaShield() const { return m_manaShield; }
    uint32_t getMaxManaShield() const { return m_maxManaShield; }
    uint16_t getMagicLevel() const { return m_magicLevel; }
    uint16_t getMagicLevelPercent() const { return m_magicLevelPercent; }
    uint16_t getBaseMagicLevel() const { return m_baseMagicLevel; }
    uint8_t getSoul() const { return m_soul; }
    uint8_t getHarmony() const { return m_harmony; }
    uint16_t getStamina() const { return m_stamina; }
    uint16_t getBlessings() const { return m_blessings; }
    uint8_t getBlessingStatus() const { return m_blessingStatus; }
    uint16_t getRegenerationTime() const { return m_regenerationTime; }
    uint16_t getOfflineTrainingTime() const { return m_offlineTrainingTime; }
    uint16_t getStoreExpBoostTime() const { return m_storeExpBoostTime; }
    const std::vector<uint16_t>& getSpells() const { return m_spells; }
    const std::map<uint8_t, double>& getCombatAbsorbValues() const { return m_combatAbsorbValues; }
    uint16_t getExperienceRate(uint8_t type) const;
    // Slots of 16 or more hold nothing.
    ItemPtr getInventoryItem(uint8_t slot) const { return slot < InventorySlots ? m_inventory[slot] : nullptr; }
    uint64_t getResourceBalance(uint8_t type) const;
    uint64_t getTotalMoney() const { return getResourceBalance(0) + getResourceBalance(1); }
    uint16_t getFlatDamageHealing() const { return m_flatDamageHealing; }
    std::pair<uint16_t, uint8_t> getAttackInfo() const { return m_attackInfo; }
    std::pair<double, uint8_t> getConvertedDamage() const { return m_convertedDamage; }
    const std::array<double, 5>& getImbuements() const { return m_imbuements; }
    const std::tuple<uint16_t, uint16_t, uint16_t, double, double, uint16_t>& getDefenseInfo() const
    {
        return m_defenseInfo;
    }
    const std::array<double, 3>& getForgeBonuses() const { return m_forgeBonuses; }
    bool isPremium() const { return m_premium; }
    bool isKnown() const { return m_known; }
    bool isSerene() const { return m_serene; }

    bool hasEquippedItemId(uint16_t itemId, uint8_t tier) const;
    // The server's count when it sent one, else what the inventory and the open containers hold.
    uint32_t getInventoryCount(uint16_t itemId, uint8_t tier) const;
    // Same floor and within the aware range less one, from the stored position.
    bool hasSight(const Position& position) const;

private:
    void onAutoWalkResult(const PathFindResultPtr& result);
    void failAutoWalk(Qel::PathFindResult status);

    struct Skill
    {
        uint16_t level{0};
        uint16_t baseLevel{0};
        uint16_t percent{0};
    };

    Position m_lastAutoWalkPosition;
    Position m_autoWalkDestination;
    std::deque<Position> m_preWalks;
    ScheduledEventPtr m_adjustPositionEvent;
    ScheduledEventPtr m_autoWalkEvent;
    int64_t m_walkLockExpiration{0};
    bool m_premium{false};
    bool m_known{false};
    bool m_serverWalking{false};
    bool m_serene{false};
    bool m_supplyStashAvailable{false};
    bool m_pendingGame{false};
    std::array<ItemPtr, InventorySlots> m_inventory;
    std::array<Skill, SkillCount> m_skills{};
    std::vector<uint16_t> m_spells;
    std::unordered_map<uint8_t, uint64_t> m_resourceBalances;
    std::map<uint8_t, double> m_combatAbsorbValues;
    std::map<uint8_t, uint16_t> m_experienceRates;
    std::map<std::pair<uint16_t, uint8_t>, uint32_t> m_inventoryItemCounts;
    uint8_t m_autoWalkRetries{0};
    uint8_t m_playerVocation{0};
    uint64_t m_states{0};
    uint16_t m_blessings{0};
    uint8_t m_blessingStatus{0};
    uint32_t m_freeCapacity{0};
    uint32_t m_totalCapacity{0};
    uint32_t m_baseCapacity{0};
    uint32_t m_health{0};
    uint32_t m_maxHealth{0};
    uint64_t m_experience{0};
    uint16_t m_level{0};
    uint16_t m_levelPercent{0};
    uint32_t m_mana{0};
    uint32_t m_maxMana{0};
    uint32_t m_manaShield{0};
    uint32_t m_maxManaShield{0};
    uint16_t m_magicLevel{0};
    uint16_t m_magicLevelPercent{0};
    uint16_t m_baseMagicLevel{0};
    uint8_t m_soul{0};
    uint8_t m_harmony{0};
    uint16_t m_stamina{0};
    uint16_t m_regenerationTime{0};
    uint16_t m_offlineTrainingTime{0};
    uint16_t m_storeExpBoostTime{0};
    uint16_t m_flatDamageHealing{0};
    std::pair<uint16_t, uint8_t> m_attackInfo{};
    std::pair<double, uint8_t> m_convertedDamage{};
    std::array<double, 5> m_imbuements{};
    std::tuple<uint16_t, uint16_t, uint16_t, double, double, uint16_t> m_defenseInfo{};
    std::array<double, 3> m_forgeBonuses{};
};
