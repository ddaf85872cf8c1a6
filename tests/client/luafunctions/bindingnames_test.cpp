// The names the client's registration binds, table by table and class by class, in the order it
// binds them, against the lists that the script API documents: a renamed, dropped, added or
// reordered binding fails here, though the counts would still match.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "clientluatest.h"

namespace {

// Checks the client's Lua registration against a written list of names. The one test puts
// metatable hooks into a Lua state, runs the registration, takes the hooks out again and compares,
// table by table, the recorded names with the expected ones. Its two scripts share their data
// through Lua globals, so both must run in the same state with the registration between them. Each
// expected and each recorded list is split into words, and the first word that differs is
// reported. An intended change to a binding needs the same change in the list, at the same
// position.
struct BoundNames
{
    // Doubles as the Lua global to look up: the test pastes it between single quotes into a
    // script, as in bound['g_map'], so it must match the global's spelling exactly. An entry with
    // an empty name list still asserts something, namely that the table was created and got no
    // names of its own.
    const char* table;
    // Space-separated, in binding order; a name bound twice appears twice.
    const char* names;
};

// Written from the script API's own tables.
const BoundNames Expected[] = {
    {"g_things", "loadAppearances loadStaticData resolveProficienciesFile loadDat loadKlml isDatLoaded "
                 "getDatSignature getContentRevision getThingType getThingTypes findThingTypeByAttr "
                 "getProficiencyThings getCyclopediaItemName getRaceData getRacesByName getProficienciesFile"},
    {"g_sprites", "loadSpr unload isLoaded getSprSignature getSpritesCount"},
    {"g_spriteAppearances", "saveSpriteToFile saveSheetToFileBySprite"},
    {"g_map", "isLookPossible addThing addStaticText addAnimatedText getThing removeThingByPos removeThing "
              "removeThingColor colorizeThing clean cleanTile cleanTexts getTile getTiles setCentralPosition "
              "getCentralPosition getCreatureById removeCreatureById getSpectators getSpectatorsInRange "
              "getSpectatorsInRangeEx findPath createTile setWidth setHeight getSize beginGhostMode endGhostMode "
              "findItemsById setFloatingEffect isDrawingFloatingEffects getMinimapColor isSightClear findEveryPath "
              "getSpectatorsByPattern"},
    {"g_minimap", "clean loadImage saveImage loadKlmm saveKlmm"},
    {"g_satelliteMap", "loadDirectory loadFloors clear hasChunksForFloor hasChunksForView hasMinimapChunksForFloor"},
    {"g_game", "loginWorld playRecord cancelLogin forceLogout safeLogout walk autoWalk forceWalk turn stop look "
               "move moveToParentContainer rotate wrap use useWith useInventoryItem useInventoryItemWith "
               "findItemInContainers open openParent close refreshContainer equipItem equipItemId requestItemInfo "
               "browseField seekInContainer attack cancelAttack follow cancelFollow cancelAttackAndFollow "
               "setChaseMode setFightMode setPVPMode setSafeFight getChaseMode getFightMode getPVPMode "
               "getUnjustifiedPoints getOpenPvpSituations isSafeFight talk talkChannel talkPrivate "
               "openPrivateChannel requestChannels joinChannel leaveChannel closeNpcChannel openOwnChannel "
               "inviteToOwnChannel excludeFromOwnChannel partyInvite partyJoin partyRevokeInvitation "
               "partyPassLeadership partyLeave partyShareExperience sendPartyAnalyzerReset "
               "sendPartyAnalyzerPriceType sendPartyAnalyzerPriceValue requestOutfit changeOutfit addVip removeVip "
               "editVip editVipGroups mount inspectNpcTrade buyItem sellItem closeNpcTrade requestTrade "
               "inspectTrade acceptTrade rejectTrade openRuleViolation closeRuleViolation cancelRuleViolation "
               "reportBug reportRuleViolation debugReport editText editList requestQuestLog requestQuestLine "
               "answerModalDialog sendExivaOptions ping setPingDelay changeMapAwareRange canReportBugs "
               "canExivaOptions isOnline isLogging isDead isAttacking isFollowing isConnectionOk getPing "
               "getRecivedPacketsCount getRecivedPacketsSize getContainer getContainers getVips "
               "getAttackingCreature getFollowingCreature getServerBeat getLocalPlayer getProtocolGame "
               "getProtocolVersion setProtocolVersion getClientVersion setClientVersion setCustomOs getOs "
               "getCharacterName getWorldName getGMActions getFeature setFeature enableFeature disableFeature isGM "
               "isUsingProtobuf enableTileThingLuaCallback isTileThingLuaCallbackEnabled getWalkMaxSteps "
               "setWalkMaxSteps buyStoreOffer sendRequestStoreSearch sendRequestStoreOfferById "
               "sendRequestStorePremiumBoost sendRequestUsefulThings sendRequestStoreHome requestTransactionHistory "
               "requestStoreOffers openStore transferCoins openTransactionHistory leaveMarket browseMarket "
               "createMarketOffer cancelMarketOffer acceptMarketOffer preyAction preyRequest bountyTaskAction "
               "weeklyTaskAction taskHuntingShopRequest taskHuntingShopPurchase bountyTalismanUpgrade "
               "bountyPreferredAction soulsealFightAction openPortableForgeRequest forgeRequest "
               "sendForgeBrowseHistoryRequest applyImbuement clearImbuement closeImbuingWindow selectImbuementItem "
               "selectImbuementScroll imbuementDurations stashWithdraw stashStowItem requestHighscore requestBless "
               "sendQuickLoot requestQuickLootBlackWhiteList openContainerQuickLoot sendGmTeleport "
               "inspectionNormalObject inspectionObject inspectCharacter requestBestiary requestBestiaryOverview "
               "requestBestiarySearch BuyCharmRune requestCharacterInfo requestBosstiaryInfo requestBossSlootInfo "
               "requestBossSlotAction sendStatusTrackerBestiary sendCyclopediaHouseAuction sendOpenRewardWall "
               "requestOpenRewardHistory requestGetRewardDaily sendRequestTrackerQuestLog openWheel "
               "sendApplyWheelPoints gemAction sendWeaponProficiencyAction sendWeaponProficiencyApply "
               "sendStartOfflineTraining sendTutorialChangeVocation"},
    {"g_gameConfig", "loadFonts getSpriteSize isDrawingInformationByWidget isAdjustCreatureInformationBasedCropSize "
                     "isUseCropSizeForUIDraw isExtendedViewUI getShieldBlinkTicks getCreatureNameFontName "
                     "getAnimatedTextFontName getStaticTextFontName getWidgetTextFontName setLastSupportedVersion"},
    {"g_client", "setEffectAlpha setOwnSpellEffectAlpha setOtherPlayerSpellEffectAlpha setCreatureSpellEffectAlpha "
                 "setBossAreaCreatureEffectAlpha setMissileAlpha"},
    {"g_attachedEffects", "getById registerByThing registerByImage remove clear"},
    {"g_paperdolls", "getById register remove clear"},
    {"g_sounds", "getDebugSnapshot"},
    {"ProtocolGame", "create sendExtendedOpcode"},
    {"Container", "getItem getItems getItemsCount getSlotPosition getName getId getCapacity getContainerItem hasParent "
                  "isClosed isUnlocked hasPages getSize getFirstIndex"},
    {"AttachableObject",
     "getAttachedEffects attachEffect detachEffect detachEffectById getAttachedEffectById "
     "clearAttachedEffects attachParticleEffect detachParticleEffectByName clearAttachedParticlesEffect "
     "getAttachedWidgets attachWidget detachWidget detachWidgetById getAttachedWidgetById"},
    {"Thing", "setId setShader setPosition setMarked setAnimate isMarked getId getTile getPosition getStackPos "
              "getMarketData getNpcSaleData getMeanPrice getStackPriority getParentContainer isItem isMonster "
              "isNpc isCreature isEffect isMissile isPlayer isLocalPlayer isGround isGroundBorder isOnBottom "
              "isOnTop isContainer isForceUse isMultiUse isRotateable isNotMoveable isPickupable isIgnoreLook "
              "isStackable isHookSouth isTranslucent isFullGround isMarketable isUsable isWrapable isUnwrapable "
              "isTopEffect isLyingCorpse getDefaultAction getClassification getCyclopediaType getProficiencyId "
              "setHighlight isHighlighted getExactSize getScaleFactor setScaleFactor canAnimate isAmmo "
              "hasExpireStop hasWearout"},
    {"Creature", "create getId getMasterId getName getHealthPercent getManaPercent getSpeed getBaseSpeed getSkull "
                 "getShield getEmblem getType getIcon getIcons setOutfit getOutfit getDirection getStepDuration "
                 "getStepProgress getWalkTicksElapsed getStepTicksLeft setDirection setSkullTexture setShieldTexture "
                 "setEmblemTexture setTypeTexture setIconTexture setIconsTexture setStaticWalking setManaPercent "
                 "showStaticSquare hideStaticSquare isWalking isInvisible isDead isRemoved canBeSeen jump "
                 "setMountShader setNameShader getNameShader setDrawOutfitColor setDisableWalkAnimation "
                 "isDisabledWalkAnimation isTimedSquareVisible getTimedSquareColor isStaticSquareVisible "
                 "getStaticSquareColor setBounce setTyping getTyping sendTyping setTypingIconTexture "
                 "getWidgetInformation setWidgetInformation isFullHealth isCovered getPaperdolls attachPaperdoll "
                 "detachPaperdollById getPaperdollById clearPaperdolls setText getText clearText canShoot setVocation "
                 "getVocation"},
    {"ThingType", "create getId getClothSlot getCategory getSize getWidth getHeight getDisplacement getDisplacementX "
                  "getDisplacementY getRealSize getLayers getNumPatternX getNumPatternY getNumPatternZ "
                  "getAnimationPhases getGroundSpeed getMaxTextLength getLight getMinimapColor getLensHelp "
                  "getElevation isGround isGroundBorder isOnBottom isOnTop isContainer isStackable isForceUse "
                  "isMultiUse isWritable isChargeable isWritableOnce isFluidContainer isSplash isNotWalkable "
                  "isNotMoveable blockProjectile isNotPathable setPathable isPickupable isHangable isHookSouth "
                  "isHookEast isRotateable hasLight isDontHide isTranslucent hasDisplacement hasElevation "
                  "hasFloorChange isLyingCorpse isAnimateAlways hasMiniMapColor hasLensHelp isFullGround isIgnoreLook "
                  "isCloth isMarketable getMarketData getNpcSaleData getMeanPrice isUsable isWrapable isUnwrapable "
                  "isTopEffect getSprites hasAttribute getClassification hasWearOut hasClockExpire hasExpire "
                  "hasExpireStop isPodium getDefaultAction getName getDescription isAmmo isDualWield hasSkillWheelGem "
                  "getSkillWheelGemQualityId getSkillWheelGemVocationId getCyclopediaType getProficiencyId "
                  "getWeaponType getMinimumLevel getImbueSlots getRestrictVocation"},
    {"Item", "create clone setCount setTooltip setTier getCount getSubType getCountOrSubType getId getTooltip "
             "getDurationTime getTier getCharges isStackable isMarketable isFluidContainer getMarketData "
             "getNpcSaleData getMeanPrice getClothSlot hasWearOut hasClockExpire hasExpire hasExpireStop "
             "getCyclopediaType getProficiencyId getWeaponType getMinimumLevel getImbueSlots getRestrictVocation "
             "isDualWield"},
    {"Effect", "create setId setPermanent isPermanent"},
    {"Missile", "create setId setPath"},
    {"AttachedEffect", "create clone getId getSpeed setOnTop setSpeed setDisableWalkAnimation setOpacity setDuration "
                       "getDuration setHideOwner setLoop setPermanent isPermanent setTransform setOffset setDirOffset "
                       "setOnTopByDir setShader setSize canDrawOnUI setCanDrawOnUI attachEffect setDrawOrder setLight "
                       "setBounce setPulse setFade setFollowOwner isFollowingOwner setDirection getDirection move"},
    {"Paperdoll", "clone getId getSpeed setOnTop setSpeed setOpacity setOffset setDirOffset setOnTopByDir setShader "
                  "setSizeFactor setPriority canDrawOnUI setCanDrawOnUI setOnlyAddon setAddons hasAddon setAddon "
                  "removeAddon reset setColor setHeadColor setBodyColor setLegsColor setFeetColor getHeadColor "
                  "getBodyColor getLegsColor getFeetColor setColorByOutfit setMountOffset setMountOnTopByDir "
                  "setMountDirOffset setUseMountPattern setShowOnMount"},
    {"StaticText", "create addMessage setText setFont setColor getColor"},
    {"AnimatedText", "getText getOffset getColor"},
    {"Player", ""},
    {"Npc", ""},
    {"Monster", ""},
    {"LocalPlayer",
     "unlockWalk lockWalk isWalkLocked canWalk setStates setSkill setHealth setTotalCapacity "
     "setFreeCapacity setExperience setLevel setMana setManaShield setMagicLevel setSoul setStamina "
     "setKnown setInventoryItem getStates getSkillLevel getSkillBaseLevel getSkillLevelPercent getHealth "
     "getMaxHealth getFreeCapacity getExperience getLevel getLevelPercent getMana getMaxMana "
     "getManaShield getMaxManaShield getMagicLevel getMagicLevelPercent getSoul getStamina "
     "getOfflineTrainingTime getStoreExpBoostTime getRegenerationTime getBaseMagicLevel getTotalCapacity "
     "getBaseCapacity getInventoryItem hasEquippedItemId getInventoryCount getVocation getBlessings "
     "isPremium isKnown preWalk hasSight isAutoWalking stopAutoWalk isServerWalking isPreWalking "
     "isSupplyStashAvailable autoWalk getResourceBalance setResourceBalance getTotalMoney getHarmony "
     "isSerene"},
    {"Tile", "clean addThing getThing getThings getItems getThingStackPos getThingCount getTopThing removeThing "
             "getTopLookThing getTopUseThing getTopCreature getTopMoveThing getTopMultiUseThing getPosition "
             "getCreatures getGround isWalkable hasElevation hasFloorChange isCovered isCompletelyCovered "
             "isFullGround isFullyOpaque isLookPossible isEmpty isClickable isPathable hasCreatures select "
             "unselect isSelected isCovered isCompletelyCovered setText getText setTimer getTimer setFill "
             "canShoot"},
    {"UIItem", "create setItemId setItemCount setItemSubType setItemVisible setItem setVirtual setShowCount "
               "setShowDuration setShowCharges setDisplayCount clearItem getItemId getItemCount getItemSubType "
               "getItemCountOrSubType getItem isVirtual isItemVisible setFlipDirection getFlipDirection"},
    {"UIEffect", "create setEffectId setEffectVisible setEffect setVirtual clearEffect getEffectId getEffect "
                 "isVirtual isEffectVisible"},
    {"UIMissile", "create setMissileId setMissileVisible setMissile setVirtual clearMissile getMissileId getMissile "
                  "isVirtual isMissileVisible setDirection getDirection"},
    {"UISprite", "create setSpriteId clearSprite getSpriteId setSpriteColor hasSprite"},
    {"UICreature", "create setCreature setOutfit setCreatureSize getCreature getCreatureSize getDirection setDirection "
                   "setCenter isCentered"},
    {"UIMap", "create drawSelf movePixels setZoom zoomIn zoomOut followCreature setCameraPosition setMaxZoomIn "
              "setMaxZoomOut lockVisibleFloor unlockVisibleFloor setVisibleDimension setFloorViewMode setDrawNames "
              "setDrawHealthBars setDrawLights setLimitVisibleDimension setDrawManaBar setKeepAspectRatio "
              "setShader getShader getNextShader isSwitchingShader setMinimumAmbientLight setShadowFloorIntensity "
              "setLimitVisibleRange setDrawViewportEdge isDrawingNames isDrawingHealthBars isDrawingLights "
              "isLimitedVisibleDimension isDrawingManaBar isLimitVisibleRangeEnabled isKeepAspectRatioEnabled "
              "isInRange getVisibleDimension getFloorViewMode getFollowingCreature getCameraPosition getTilePoint "
              "getTileRect getPosition getTile getMaxZoomIn getMaxZoomOut getZoom getMinimumAmbientLight "
              "getSpectators getSightSpectators setCrosshairTexture setDrawHighlightTarget setCursorAnimations "
              "setAntiAliasingMode setFloorFading clearTiles setDrawHarmony"},
    {"UIMinimap", "create zoomIn zoomOut setZoom setMixZoom setMaxZoom setCameraPosition floorUp floorDown "
                  "getTilePoint getTilePosition getTileRect getCameraPosition getMinZoom getMaxZoom getZoom getScale "
                  "anchorPosition fillPosition centerInPosition setSatelliteMode setUseStaticMinimap "
                  "isUseStaticMinimap isSatelliteMode setFloorSeparatorOpacity getFloorSeparatorOpacity"},
    {"UIProgressRect", "create setPercent getPercent stop setDuration start showTime showProgress getTimeElapsed "
                       "getDuration setPercentReverse isPercentReverse"},
    {"UIGraph", "create clear createGraph getGraphsCount addValue setCapacity setTitle setShowLabels setShowInfo "
                "setLineWidth setLineColor setInfoText setInfoLineColor setTextBackground setGraphVisible"},
    {"UIMapAnchorLayout", ""},
};

// Turns both sides of a comparison into words: the literal from the list and the text that Lua
// joined with single spaces. Order and repeats are kept, so a name bound twice, such as isCovered
// in Tile, stays two words and must be recorded twice. An empty text gives an empty list, which a
// class without bindings of its own, such as Npc, needs on both sides.
std::vector<std::string> split(const std::string& text)
{
    // Extraction skips a run of whitespace of any length, so the way the long literals are broken
    // over lines does not matter as long as a space remains between two names. Where two adjacent
    // literals meet without one, the names on either side fuse: walk and turn would be read as the
    // single word walkturn.
    std::istringstream in(text);
    std::vector<std::string> words;
    // The extraction is the loop condition, so the loop ends at the first read that finds no
    // further word. A trailing space therefore adds no empty word, which would count as one more
    // expected name.
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Where two name lists first part, or "" when they are equal.
std::string firstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& bound)
{
    // Runs to the longer length, so a list that is merely the beginning of the other still
    // differs. Expected a b against bound a reaches i = 1, where b meets (nothing). Stopping at
    // the shorter length would accept names added or dropped at the end of a table.
    for (std::size_t i = 0; i < std::max(expected.size(), bound.size()); ++i) {
        // The length is tested first because this list may have ended already, and indexing past
        // its end is undefined behavior. The placeholder has parentheses, which no name in the
        // expected list has, so the message can't be misread.
        const std::string want = i < expected.size() ? expected[i] : "(nothing)";
        // On this side the placeholder means that the registration bound fewer names than the list
        // holds; on the expected side it means that it bound more.
        const std::string got = i < bound.size() ? bound[i] : "(nothing)";
        // Only the first mismatch is worth reporting, because one dropped or added name shifts all
        // that follow. With a b c expected and a c bound, i = 1 gives: name 2: expected b, bound c
        // (3 expected, 2 bound). Positions count from 1. The totals help to tell the cases apart:
        // equal ones point to a rename or a changed order, unequal ones to a name added or
        // dropped.
        if (want != got)
            return "name " + std::to_string(i + 1) + ": expected " + want + ", bound " + got + " (" +
                   std::to_string(expected.size()) + " expected, " + std::to_string(bound.size()) + " bound)";
    }
    // Reached only when each position matched, which also means equal lengths. The caller compares
    // with this empty text instead of testing a bool, so a failed expectation prints the
    // difference itself.
    return "";
}

using ClientBindingNames = FrameworkLuaTest;

// The hooks rest on a Lua rule: __newindex runs only for a key that is absent from the table. The
// recorder never stores the value in the table itself, so the key stays absent and a second
// binding of it is caught too. Globals must likewise be absent when the registration stores them,
// or their tables go unrecorded; g_sounds exists before that and is therefore hooked directly.
// Tables whose names end in _fieldmethods or _mt go straight into _G without a list, so they do
// not count as client tables.
TEST_F(ClientBindingNames, EveryTableAndClassBindsItsNamesInOrder)
{
    // Every store into a new client table is recorded and held aside until the registration ends,
    // so a name bound twice is seen twice. A class table gets its metatable inside its
    // registration, after it was stored: class tables are kept out of _G until then, and the
    // first lookup of one (its first binding) puts the recorder in place of that metatable's own
    // "__newindex", which comes back when the registration is over.
    run(R"(
        bound, held, hidden, classes, ownNewIndex = {}, {}, {}, {}, {}
        local function recorder(name)
            bound[name], held[name] = {}, {}
            return function(_, key, value)
                table.insert(bound[name], key)
                held[name][key] = value
            end
        end
        local recorders = {}
        setmetatable(g_sounds, {__newindex = recorder('g_sounds')})
        setmetatable(_G, {
            __newindex = function(g, key, value)
                if type(value) == 'table' and not key:find('_fieldmethods$') and not key:find('_mt$') then
                    if key:find('^g_') then
                        setmetatable(value, {__newindex = recorder(key)})
                        rawset(g, key, value)
                    else
                        hidden[key], recorders[key] = value, recorder(key)
                        classes[#classes + 1] = key
                    end
                else
                    rawset(g, key, value)
                end
            end,
            __index = function(_, key)
                local class = hidden[key]
                local mt = class and getmetatable(class)
                if mt and ownNewIndex[key] == nil then
                    ownNewIndex[key] = rawget(mt, '__newindex') or false
                    rawset(mt, '__newindex', recorders[key])
                end
                return class
            end})
    )",
        0);
    // Has to run while the hooks are in place. The __index handler of _G returns a class table
    // from hidden on each lookup and, once that table has a metatable, swaps the metatable's
    // __newindex a single time. For a class without a handler of its own it saves false, which
    // marks the swap as done; with nil there, the next lookup would save the recorder as the
    // class's own handler. Until the second script runs, recorded functions exist only in held and
    // can't be called through their tables.
    Client::registerLuaFunctions();
    // Puts everything back, and the order counts. The metatable of _G goes first, so that later
    // lookups and stores are plain. Each class then returns to _G with its own __newindex; a saved
    // false becomes nil and so removes the recorder. Only then are the held values stored, by
    // ordinary assignment, which lets a class's own __newindex act on them. With a recorder still
    // in place they would land in held again and lengthen the lists in bound. A name bound twice
    // keeps its last value. The replay order is arbitrary, but bound already has the real one.
    run(R"(
        setmetatable(_G, nil)
        for _, name in ipairs(classes) do
            rawset(_G, name, hidden[name])
            local mt = getmetatable(hidden[name])
            if mt then rawset(mt, '__newindex', ownNewIndex[name] or nil) end
        end
        for name, values in pairs(held) do
            local t = rawget(_G, name)
            if not hidden[name] then setmetatable(t, nil) end
            for key, value in pairs(values) do t[key] = value end
        end
    )",
        0);

    // Collects the entries visited, for the total at the end. The two checks complement each
    // other: the loop finds a listed table that is missing or differs, the total finds one that is
    // bound but not listed. The total alone would miss a case where one table is lost and an
    // unlisted one appears.
    std::vector<std::string> tables;
    // Goes by the order of the list, so the order in which the registration creates the tables is
    // not checked, only the order of names within each. A failed expectation here does not end the
    // test, so one run reports every table that differs, with the first difference of each.
    for (const BoundNames& entry : Expected) {
        tables.push_back(entry.table);
        // A table that was never stored has no entry in bound, and table.concat on nil would raise
        // a Lua error, hence the marker text. Entries with an empty list need it most: a created
        // Player joins to an empty text and matches, while (not created) splits into two words and
        // yields: name 1: expected (nothing), bound (not (0 expected, 2 bound).
        const std::string names = runString(std::string("local names = bound['") + entry.table +
                                            "'] return names and table.concat(names, ' ') or '(not created)'");
        // The table name goes into the message because the difference speaks only of a position
        // and would not tell which table it belongs to.
        EXPECT_EQ(firstDifference(split(entry.names), split(names)), "") << entry.table;
    }
    // No client table beyond those above.
    EXPECT_EQ(runString("local names = {} for name in pairs(bound) do names[#names + 1] = name end "
                        "return #names"),
              std::to_string(tables.size()));
    // The bindings work where scripts find them once the registration is over.
    EXPECT_EQ(probe("Tile.isCovered ~= nil and g_game.walk ~= nil and g_sounds.getDebugSnapshot ~= nil and "
                    "Npc.getName == Creature.getName"),
              "true");
}

} // namespace
