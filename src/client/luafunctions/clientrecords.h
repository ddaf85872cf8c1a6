/*
 * Lets client structs cross into Lua as tables, by declaring a push_luavalue overload for each.
 * The structs are only named here, so including this header doesn't pull in their definitions; a
 * unit that builds or reads a record includes the header that defines it. The declarations come in
 * groups, each with its struct names first. The bestiary, cyclopedia, inspection, party and
 * tracker group is defined in luacyclopediarecords.cpp. Records that hold other records rely on
 * these overloads being visible together.
 */
#pragma once

// Every client record as the table scripts read, declared in one place so that any unit raising
// an event with a record, or a list, map or tuple of records, finds its push. Each push leaves
// one value and answers 1; conditional keys are read from g_game when the table is built.

#include <vector>

#include "framework/luaengine/luavaluecasts.h"

// A forward declaration is enough for a const reference parameter, and for naming a vector of the
// type in a declaration.
struct Outfit;
struct Light;
struct UnjustifiedPoints;
struct SoundChannelDebugInfo;
struct SoundSourceDebugInfo;
struct SoundItemDebugInfo;
struct SoundEventDebugInfo;
struct SoundDebugSnapshot;
struct MarketData;
struct NPCData;
struct RaceType;

// Outfit and Light also travel the other way, through the casts in clientcasts.h, so a key renamed
// in the push has to be matched in the cast.
int push_luavalue(const Outfit& outfit);
int push_luavalue(const Light& light);
int push_luavalue(const UnjustifiedPoints& points);
int push_luavalue(const SoundChannelDebugInfo& channel);
int push_luavalue(const SoundSourceDebugInfo& source);
int push_luavalue(const SoundItemDebugInfo& item);
int push_luavalue(const SoundEventDebugInfo& event);
int push_luavalue(const SoundDebugSnapshot& snapshot);
int push_luavalue(const MarketData& data);
int push_luavalue(const NPCData& npc);
// The list has an overload of its own beside the one for a single entry; both names differ only by
// parameter type, so the argument decides which runs.
int push_luavalue(const std::vector<NPCData>& list);
int push_luavalue(const RaceType& race);

// A new record in this group needs three things: its name here, its push declared below, and a
// definition in luacyclopediarecords.cpp. A declaration without the definition compiles and then
// fails at link time once something pushes the record.
struct BosstiaryData;
struct BestiaryRaceEntry;
struct BestiaryOverviewMonster;
struct BestiaryLootItem;
struct BestiaryMonsterData;
struct BestiaryCharm;
struct BestiaryCharmsData;
struct BosstiarySlot;
struct BosstiaryUnlockedBoss;
struct BosstiarySlotsData;
struct BossCooldownEntry;
struct RecentDeathEntry;
struct RecentPvpKillEntry;
struct InspectionDescription;
struct InspectionItem;
struct CharacterInspection;
struct ItemInspection;
struct CyclopediaCharacterGeneralStats;
struct CyclopediaCharacterCombatStats;
struct ItemSummary;
struct CyclopediaCharacterItemSummary;
struct CyclopediaCharacterAppearanceColors;
struct CyclopediaCharacterOutfit;
struct CyclopediaCharacterMountList;
struct CyclopediaElementValue;
struct CyclopediaAccuracy;
struct CyclopediaTargetValue;
struct CyclopediaSkillValues;
struct CyclopediaCharacterOffenceStats;
struct CyclopediaCharacterDefenceStats;
struct CyclopediaTimedBonus;
struct SpellAugment;
struct CyclopediaCharacterMiscStats;
struct PartyMemberData;
struct PartyMemberName;
struct BlessDialogData;
struct ImbuementTrackerSlot;
struct ImbuementTrackerItem;

int push_luavalue(const BosstiaryData& data);
int push_luavalue(const BestiaryRaceEntry& entry);
int push_luavalue(const BestiaryOverviewMonster& monster);
int push_luavalue(const BestiaryLootItem& loot);
int push_luavalue(const BestiaryMonsterData& data);
int push_luavalue(const BestiaryCharm& charm);
int push_luavalue(const BestiaryCharmsData& data);
// Pushed on its own or as a part of BosstiarySlotsData, which leaves out the key of a slot that
// holds no data.
int push_luavalue(const BosstiarySlot& slot);
int push_luavalue(const BosstiaryUnlockedBoss& boss);
int push_luavalue(const BosstiarySlotsData& data);
int push_luavalue(const BossCooldownEntry& entry);
int push_luavalue(const RecentDeathEntry& entry);
int push_luavalue(const RecentPvpKillEntry& entry);
int push_luavalue(const InspectionDescription& description);
int push_luavalue(const InspectionItem& item);
// The character and item inspections are separate tables that share several keys, such as
// inspectionType, creatureId, imbuements in the item part, and descriptions.
int push_luavalue(const CharacterInspection& inspection);
int push_luavalue(const ItemInspection& inspection);
int push_luavalue(const CyclopediaCharacterGeneralStats& stats);
int push_luavalue(const CyclopediaCharacterCombatStats& stats);
int push_luavalue(const ItemSummary& summary);
int push_luavalue(const CyclopediaCharacterItemSummary& summary);
int push_luavalue(const CyclopediaCharacterAppearanceColors& colors);
int push_luavalue(const CyclopediaCharacterOutfit& outfit);
// The mount id goes under the list's own key: "mountId" or "lookType".
int push_luavalue(const CyclopediaCharacterMountList& mounts);
int push_luavalue(const CyclopediaElementValue& entry);
int push_luavalue(const CyclopediaAccuracy& entry);
int push_luavalue(const CyclopediaTargetValue& entry);
int push_luavalue(const CyclopediaSkillValues& entry);
int push_luavalue(const CyclopediaCharacterOffenceStats& stats);
int push_luavalue(const CyclopediaCharacterDefenceStats& stats);
int push_luavalue(const CyclopediaTimedBonus& bonus);
int push_luavalue(const SpellAugment& augment);
// Declared next to the single augment so that a list member resolves to this overload; its
// definition hands the list to the engine's array push.
int push_luavalue(const std::vector<SpellAugment>& list);
int push_luavalue(const CyclopediaCharacterMiscStats& stats);
int push_luavalue(const PartyMemberData& member);
int push_luavalue(const PartyMemberName& name);
int push_luavalue(const BlessDialogData& data);
int push_luavalue(const ImbuementTrackerSlot& slot);
int push_luavalue(const ImbuementTrackerItem& item);

// The names from here on belong to the task board, daily reward, forge, imbuement, gem and
// soulseal records.
struct TaskBoardMap;
struct TaskBoardTextMap;
struct DailyRewardSelectable;
struct DailyRewardBundle;
struct DailyRewardItems;
struct DailyRewardBonus;
struct DailyRewardData;
struct ForgeTierPrice;
struct ForgeClassPrices;
struct ForgeFusionGrade;
struct ForgeConfigData;
struct ForgeItemInfo;
struct ForgeTransferData;
struct ForgeOpenData;
struct ForgeResultData;
struct ForgeHistoryEntry;
struct ImbuementSource;
struct Imbuement;
struct ImbuementSlot;
struct DestinyWheelGem;
struct SoulsealData;

// Two map types with separate overloads: they are distinct structs, so each can be turned into its
// table in its own way.
int push_luavalue(const TaskBoardMap& map);
int push_luavalue(const TaskBoardTextMap& map);
int push_luavalue(const DailyRewardSelectable& item);
int push_luavalue(const DailyRewardBundle& item);
int push_luavalue(const DailyRewardItems& items);
int push_luavalue(const DailyRewardBonus& bonus);
int push_luavalue(const DailyRewardData& data);
int push_luavalue(const ForgeTierPrice& price);
int push_luavalue(const ForgeClassPrices& prices);
int push_luavalue(const ForgeFusionGrade& grade);
int push_luavalue(const ForgeConfigData& data);
int push_luavalue(const ForgeItemInfo& info);
int push_luavalue(const ForgeTransferData& data);
int push_luavalue(const ForgeOpenData& data);
int push_luavalue(const ForgeResultData& data);
int push_luavalue(const ForgeHistoryEntry& entry);
int push_luavalue(const ImbuementSource& source);
int push_luavalue(const Imbuement& imbuement);
int push_luavalue(const ImbuementSlot& slot);
int push_luavalue(const DestinyWheelGem& gem);
int push_luavalue(const SoulsealData& data);

// The store records nest in the same manner as the others, so their pushes are declared as one
// group.
struct StoreCategory;
struct StoreHomeOffer;
struct StoreBanner;
struct StoreSubOffer;
struct StoreOffer;
struct StoreData;

int push_luavalue(const StoreCategory& category);
int push_luavalue(const StoreHomeOffer& offer);
int push_luavalue(const StoreBanner& banner);
int push_luavalue(const StoreSubOffer& subOffer);
int push_luavalue(const StoreOffer& offer);
// Answers 1 like the rest, which is what lets a record stand as one argument of an event.
int push_luavalue(const StoreData& data);
