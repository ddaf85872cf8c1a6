/*
 * Reads the stats and skills messages and stores their values in the local player. The fields
 * carry no tags, so features and the client version alone tell which ones are present and how wide
 * they are; one wrong gate misreads what follows. From BlockStatsVersion on, the magic level moves
 * from the stats message to the skills message. Both parsers go on reading when there is no player
 * and skip just the setters, so the message is still consumed in order.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "client/game/game.h"
#include "client/protocol/protocolgame.h"
#include "client/world/localplayer.h"
#include "framework/net/inputmessage.h"
#include "framework/stdext/exception.h"

// The stats and skills messages: the largest of the player's own state.

namespace {

constexpr uint16_t BoostTimeVersion = 1097;
// From this version on, the later skills end at 16, before it at 15.
constexpr uint16_t FourthLaterSkillVersion = 1332;

// Skills share one numbering: 0 to 6 are the basic ones, 7 to 12 the additional ones, and the
// later ones start at 13.
constexpr uint8_t BasicSkills = 7;
constexpr uint8_t FirstLaterSkill = 13;

// The old servers send the rate as a factor; one outside the u16 range of percents is held at its bound.
uint16_t percentRate(double factor)
{
    // The clamp has to come before the cast, since converting a double outside the target's range
    // is undefined. A factor of 1.5 gives 150, 700.0 gives 70000 and is held at 65535, and -1.0
    // gives 0.
    return static_cast<uint16_t>(std::clamp(std::trunc(factor * 100), 0.0, 65535.0));
}

// Gives callers one type for both wire widths, so a feature changes the bytes read and not the
// code that uses the value.
uint32_t getWide(const InputMessagePtr& msg, bool wide)
{
    return wide ? msg->getU32() : msg->getU16();
}

} // namespace

// Most values wait in locals until the last field is read, so a message that breaks off leaves the
// player's health, level, mana and the like as they were. The boost time, like the rates and the
// magic level, is set on the way.
void ProtocolGame::parsePlayerStats(const InputMessagePtr& msg)
{
    const LocalPlayerPtr& player = statePlayer("parsePlayerStats");
    const uint16_t version = clientVersion();
    const bool wideHealth = g_game.getFeature(Qel::GameWideHealth);

    const uint32_t health = getWide(msg, wideHealth);
    const uint32_t maxHealth = getWide(msg, wideHealth);
    uint32_t freeCapacity = getWide(msg, g_game.getFeature(Qel::GameWideFreeCapacity));
    // After 772 the capacity comes in hundredths: 40000 becomes 400, and the division drops the
    // remainder. Up to 772 it is used as sent.
    if (version > 772) freeCapacity /= 100;
    uint32_t totalCapacity = 0;
    // The total takes up bytes here only before the block layout and with its feature; otherwise
    // it stays 0. It is sent in hundredths and cut to whole units.
    if (version < BlockStatsVersion && g_game.getFeature(Qel::GameTotalCapacity))
        totalCapacity = static_cast<uint32_t>(static_cast<float>(msg->getU32()) * 0.01f);
    const uint64_t experience = g_game.getFeature(Qel::GameWideExperience) ? msg->getU64() : msg->getU32();
    const uint16_t level = g_game.getFeature(Qel::GameWideLevel) ? msg->getU16() : msg->getU8();
    const uint16_t levelPercent = g_game.getFeature(Qel::GameWideLevelPercent) ? msg->getU16() : msg->getU8();

    // The rates and the magic level are applied as they are read: a short message keeps them.
    if (g_game.getFeature(Qel::GameExperienceRates)) {
        const auto rate = [&](uint8_t type, uint16_t value) {
            if (player) player->setExperienceRate(type, value);
        };
        // Up to 1096 a single factor arrives as a double. Later versions send percents as u16 for
        // types 0 to 4, but from the block layout on type 1 is absent, so its stored rate is not
        // touched.
        if (version <= 1096) {
            rate(0, percentRate(msg->getDouble()));
        } else {
            rate(0, msg->getU16());
            if (version < BlockStatsVersion) rate(1, msg->getU16());
            for (uint8_t type = 2; type <= 4; ++type) rate(type, msg->getU16());
        }
    }

    const uint32_t mana = getWide(msg, wideHealth);
    const uint32_t maxMana = getWide(msg, wideHealth);
    if (version < BlockStatsVersion) {
        const uint8_t magicLevel = msg->getU8();
        // With no base level on the wire, the magic level serves as its own base.
        const uint8_t baseMagicLevel = g_game.getFeature(Qel::GameSkillsBase) ? msg->getU8() : magicLevel;
        const uint8_t percent = msg->getU8();
        if (player) {
            player->setMagicLevel(magicLevel, percent);
            player->setBaseMagicLevel(baseMagicLevel);
        }
    }

    // A field whose feature is off takes no bytes here, yet its 0 is still passed to the player
    // below.
    const uint8_t soul = g_game.getFeature(Qel::GameSoul) ? msg->getU8() : 0;
    const uint16_t stamina = g_game.getFeature(Qel::GameStamina) ? msg->getU16() : 0;
    const uint16_t baseSpeed = g_game.getFeature(Qel::GameSkillsBase) ? msg->getU16() : 0;
    const uint16_t regeneration = g_game.getFeature(Qel::GameRegenerationTime) ? msg->getU16() : 0;
    const uint16_t training = g_game.getFeature(Qel::GameOfflineTraining) ? msg->getU16() : 0;
    if (version >= BoostTimeVersion) {
        const uint16_t boostTime = msg->getU16();
        if (player) player->setStoreExpBoostTime(boostTime);
        // The value is unused, but the byte must be taken off or the mana shield after it would be
        // misread.
        msg->getU8();
    }
    uint32_t manaShield = 0;
    uint32_t maxManaShield = 0;
    // Older versions have no mana shield in the message, and the player is then given 0 of 0.
    if (version >= BlockStatsVersion) {
        manaShield = getWide(msg, wideHealth);
        maxManaShield = getWide(msg, wideHealth);
    }

    if (!player) return;
    player->setHealth(health, maxHealth);
    player->setFreeCapacity(freeCapacity);
    // Also 0: from the block layout on, a skills message brings the total.
    player->setTotalCapacity(totalCapacity);
    player->setExperience(experience);
    player->setLevel(level, levelPercent);
    player->setMana(mana, maxMana);
    player->setManaShield(manaShield, maxManaShield);
    player->setStamina(stamina);
    player->setSoul(soul);
    player->setBaseSpeed(baseSpeed);
    player->setRegenerationTime(regeneration);
    player->setOfflineTrainingTime(training);
}

void ProtocolGame::parsePlayerSkills(const InputMessagePtr& msg)
{
    const LocalPlayerPtr& player = statePlayer("parsePlayerSkills");
    const uint16_t version = clientVersion();
    // Each skill is set as soon as it is read: a short message keeps the ones before.
    const auto setSkill = [&](uint8_t skill, uint16_t level, uint16_t percent, uint16_t baseLevel) {
        if (!player) return;
        player->setSkill(skill, level, percent);
        player->setBaseSkill(skill, baseLevel);
    };
    const auto readPairSkill = [&](uint8_t skill) {
        // The level gets its own statement because C++ does not fix the order in which arguments
        // are evaluated; two reads inside one call could swap the level and its base.
        const uint16_t level = msg->getU16();
        setSkill(skill, level, 0, msg->getU16());
    };

    // In this layout the magic level opens the skills message, ahead of the basic skills. Its
    // percent comes in hundredths, so 4550 is shown as 45; the u16 before it is passed over.
    if (version >= BlockStatsVersion) {
        const uint16_t magicLevel = msg->getU16();
        const uint16_t baseMagicLevel = msg->getU16();
        msg->getU16();
        const uint16_t percent = msg->getU16();
        if (player) {
            player->setMagicLevel(magicLevel, percent / 100);
            player->setBaseMagicLevel(baseMagicLevel);
        }
    }

    const bool wideSkills = g_game.getFeature(Qel::GameWideSkills);
    const bool baseSkills = g_game.getFeature(Qel::GameSkillsBase);
    const bool wideBaseSkills = g_game.getFeature(Qel::GameWideBaseSkills);
    for (uint8_t skill = 0; skill < BasicSkills; ++skill) {
        const uint16_t level = wideSkills ? msg->getU16() : msg->getU8();
        uint16_t baseLevel = level;
        if (baseSkills) baseLevel = wideBaseSkills ? msg->getU16() : msg->getU8();
        uint16_t percent = 0;
        // The old layout has one byte of whole percent. The block layout has an unused u16 and
        // then hundredths: 7525 gives 75.
        if (version < BlockStatsVersion) {
            percent = msg->getU8();
        } else {
            msg->getU16();
            percent = msg->getU16() / 100;
        }
        setSkill(skill, level, percent, baseLevel);
    }

    if (g_game.getFeature(Qel::GameAdditionalSkills)) {
        const bool more = g_game.getFeature(Qel::GameMoreAdditionalSkills);
        // Without the second feature skills 10 and 12 are not in the message, so just 7, 8, 9 and
        // 11 are read; reading the other two would eat the fields behind them.
        for (uint8_t skill = 7; skill <= 12; ++skill)
            if (more || (skill != 10 && skill != 12)) readPairSkill(skill);
    }
    // This byte stands between the additional and the later skills and has to be consumed even
    // though its value is dropped.
    if (g_game.getFeature(Qel::GameSkillsTrailer)) msg->getU8();

    if (g_game.getFeature(Qel::GameLaterSkills)) {
        const uint8_t last = version >= FourthLaterSkillVersion ? 16 : 15;
        for (uint8_t skill = FirstLaterSkill; skill <= last; ++skill) readPairSkill(skill);
        const uint32_t totalCapacity = msg->getU32();
        if (player) player->setTotalCapacity(totalCapacity);
        msg->getU32();
    }

    if (!g_game.getFeature(Qel::GameCombatValues)) return;
    const uint32_t totalCapacity = msg->getU32() / 100;
    const uint32_t baseCapacity = msg->getU32() / 100;
    if (player) {
        player->setBaseCapacity(baseCapacity);
        player->setTotalCapacity(totalCapacity);
    }
    // From here the combat values are set group by group, so a message that breaks off keeps the
    // groups already read.
    const uint16_t flat = msg->getU16();
    if (player) player->setFlatDamageHealing(flat);
    const uint16_t attack = msg->getU16();
    const uint8_t attackElement = msg->getU8();
    if (player) player->setAttackInfo(attack, attackElement);
    const double converted = msg->getDouble();
    const uint8_t convertedElement = msg->getU8();
    if (player) player->setConvertedDamage(converted, convertedElement);
    std::array<double, 5> imbuements{};
    for (double& value : imbuements) value = msg->getDouble();
    if (player) player->setImbuements(imbuements);

    const uint16_t first = msg->getU16();
    const uint16_t second = msg->getU16();
    // The third value sits in the middle of the group: without the feature it takes no bytes and
    // is passed as 0.
    const uint16_t third = g_game.getFeature(Qel::GameMonk) ? msg->getU16() : 0;
    const double fourth = msg->getDouble();
    const double fifth = msg->getDouble();
    const uint16_t sixth = msg->getU16();
    if (player) player->setDefenseInfo(first, second, third, fourth, fifth, sixth);

    // A count of 0 still hands the player an empty map.
    const uint8_t count = msg->getU8();
    std::map<uint8_t, double> absorbs;
    for (int i = 0; i < count; ++i) {
        const uint8_t key = msg->getU8();
        // A repeated key keeps its last value.
        absorbs[key] = msg->getDouble();
    }
    if (player) player->setCombatAbsorbValues(absorbs);

    std::array<double, 3> bonuses{};
    for (double& value : bonuses) value = msg->getDouble();
    if (player) player->setForgeBonuses(bonuses);
}
