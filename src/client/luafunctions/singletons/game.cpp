/*
 * Fills g_game, the table through which scripts drive the session: login, walking, items,
 * fighting, chat, trade and the state of the connection. Most names are bound straight to methods
 * of the one Game object, while the feature functions go through lambdas. The table is registered
 * first, then filled here, and registerGameServices adds the rest to it. A VIP entry reaches
 * scripts through its own push function, as an array.
 */
#include "client/game/game.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/protocol/protocolgame.h"
#include "client/world/container.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"

// A VIP entry as an array: name, status, description, icon id, notify flag,
// group ids. Found by the map pusher through the entry's own namespace.
static int push_luavalue(const Vip& vip)
{
    // Each value is pushed above this table, and rawSeti stores it at the given index and pops it,
    // so the table is on top again for the next one. Scripts read the entries by position: a new
    // one belongs at index 7, since inserting it earlier would shift what they read.
    g_lua.createTable(6, 0);
    push_luavalue(vip.name);
    g_lua.rawSeti(-2, 1);
    // The cast picks the push for plain numbers, whatever type the status has in the record; the
    // icon id below is cast to int in the same way.
    push_luavalue(static_cast<double>(vip.status));
    g_lua.rawSeti(-2, 2);
    push_luavalue(vip.description);
    g_lua.rawSeti(-2, 3);
    push_luavalue(static_cast<int>(vip.iconId));
    g_lua.rawSeti(-2, 4);
    push_luavalue(vip.notifyLogin);
    g_lua.rawSeti(-2, 5);
    // The groups become one value in slot 6, not further slots, so the entry keeps its length
    // however many groups there are.
    push_luavalue(vip.groups);
    g_lua.rawSeti(-2, 6);
    return 1;
}

namespace clientluafunctions {

// The store, market and character-service requests of the same table (gameservices.cpp).
void registerGameServices();

void registerGame()
{
    // Comes before any binding, here or in registerGameServices, as both fill this one class.
    g_lua.registerSingletonClass("g_game");
    // Holds the class name and the address of g_game, so scripts call a method on the table and
    // pass no object. The address is taken once, here, so the object must stay where it is for as
    // long as scripts can call.
    const auto bindGame = luabinder::singleton_binder("g_game", &g_game);
    // A method pointer carries no default arguments: a default in Game's declaration is not part
    // of what is bound here. Nor can the pointer be deduced for an overloaded method, so adding an
    // overload to a bound one needs a cast on its line.
    bindGame("loginWorld", &Game::loginWorld);
    bindGame("playRecord", &Game::playRecord);
    bindGame("cancelLogin", &Game::cancelLogin);
    bindGame("forceLogout", &Game::forceLogout);
    bindGame("safeLogout", &Game::safeLogout);
    bindGame("walk", &Game::walk);
    bindGame("autoWalk", &Game::autoWalk);
    bindGame("forceWalk", &Game::forceWalk);
    bindGame("turn", &Game::turn);
    bindGame("stop", &Game::stop);
    bindGame("look", &Game::look);
    bindGame("move", &Game::move);
    bindGame("moveToParentContainer", &Game::moveToParentContainer);
    bindGame("rotate", &Game::rotate);
    bindGame("wrap", &Game::wrap);
    bindGame("use", &Game::use);
    bindGame("useWith", &Game::useWith);
    bindGame("useInventoryItem", &Game::useInventoryItem);
    bindGame("useInventoryItemWith", &Game::useInventoryItemWith);
    bindGame("findItemInContainers", &Game::findItemInContainers);
    bindGame("open", &Game::open);
    bindGame("openParent", &Game::openParent);
    bindGame("close", &Game::close);
    bindGame("refreshContainer", &Game::refreshContainer);
    // One Lua name stands for one method, so equipping by item and by item id are two names and
    // not one that looks at its argument.
    bindGame("equipItem", &Game::equipItem);
    bindGame("equipItemId", &Game::equipItemId);
    bindGame("requestItemInfo", &Game::requestItemInfo);
    bindGame("browseField", &Game::browseField);
    bindGame("seekInContainer", &Game::seekInContainer);
    bindGame("attack", &Game::attack);
    bindGame("cancelAttack", &Game::cancelAttack);
    bindGame("follow", &Game::follow);
    bindGame("cancelFollow", &Game::cancelFollow);
    bindGame("cancelAttackAndFollow", &Game::cancelAttackAndFollow);
    // The four setters have their readers just below: three begin with get, and setSafeFight is
    // read through isSafeFight. A new mode needs both lines to be readable by scripts.
    bindGame("setChaseMode", &Game::setChaseMode);
    bindGame("setFightMode", &Game::setFightMode);
    bindGame("setPVPMode", &Game::setPVPMode);
    bindGame("setSafeFight", &Game::setSafeFight);
    bindGame("getChaseMode", &Game::getChaseMode);
    bindGame("getFightMode", &Game::getFightMode);
    bindGame("getPVPMode", &Game::getPVPMode);
    bindGame("getUnjustifiedPoints", &Game::getUnjustifiedPoints);
    bindGame("getOpenPvpSituations", &Game::getOpenPvpSituations);
    bindGame("isSafeFight", &Game::isSafeFight);
    bindGame("talk", &Game::talk);
    bindGame("talkChannel", &Game::talkChannel);
    bindGame("talkPrivate", &Game::talkPrivate);
    bindGame("openPrivateChannel", &Game::openPrivateChannel);
    bindGame("requestChannels", &Game::requestChannels);
    bindGame("joinChannel", &Game::joinChannel);
    bindGame("leaveChannel", &Game::leaveChannel);
    bindGame("closeNpcChannel", &Game::closeNpcChannel);
    bindGame("openOwnChannel", &Game::openOwnChannel);
    bindGame("inviteToOwnChannel", &Game::inviteToOwnChannel);
    bindGame("excludeFromOwnChannel", &Game::excludeFromOwnChannel);
    bindGame("partyInvite", &Game::partyInvite);
    bindGame("partyJoin", &Game::partyJoin);
    bindGame("partyRevokeInvitation", &Game::partyRevokeInvitation);
    bindGame("partyPassLeadership", &Game::partyPassLeadership);
    bindGame("partyLeave", &Game::partyLeave);
    bindGame("partyShareExperience", &Game::partyShareExperience);
    bindGame("sendPartyAnalyzerReset", &Game::sendPartyAnalyzerReset);
    bindGame("sendPartyAnalyzerPriceType", &Game::sendPartyAnalyzerPriceType);
    bindGame("sendPartyAnalyzerPriceValue", &Game::sendPartyAnalyzerPriceValue);
    bindGame("requestOutfit", &Game::requestOutfit);
    bindGame("changeOutfit", &Game::changeOutfit);
    bindGame("addVip", &Game::addVip);
    bindGame("removeVip", &Game::removeVip);
    bindGame("editVip", &Game::editVip);
    bindGame("editVipGroups", &Game::editVipGroups);
    bindGame("mount", &Game::mount);
    bindGame("inspectNpcTrade", &Game::inspectNpcTrade);
    bindGame("buyItem", &Game::buyItem);
    bindGame("sellItem", &Game::sellItem);
    bindGame("closeNpcTrade", &Game::closeNpcTrade);
    bindGame("requestTrade", &Game::requestTrade);
    bindGame("inspectTrade", &Game::inspectTrade);
    bindGame("acceptTrade", &Game::acceptTrade);
    bindGame("rejectTrade", &Game::rejectTrade);
    bindGame("openRuleViolation", &Game::openRuleViolation);
    bindGame("closeRuleViolation", &Game::closeRuleViolation);
    bindGame("cancelRuleViolation", &Game::cancelRuleViolation);
    bindGame("reportBug", &Game::reportBug);
    bindGame("reportRuleViolation", &Game::reportRuleViolation);
    bindGame("debugReport", &Game::debugReport);
    bindGame("editText", &Game::editText);
    bindGame("editList", &Game::editList);
    bindGame("requestQuestLog", &Game::requestQuestLog);
    bindGame("requestQuestLine", &Game::requestQuestLine);
    bindGame("answerModalDialog", &Game::answerModalDialog);
    // This line adds no check of its own. Whether the options may be used is a separate question,
    // bound below as canExivaOptions; canReportBugs stands beside reportBug in the same way.
    bindGame("sendExivaOptions", &Game::sendExivaOptions);
    bindGame("ping", &Game::ping);
    bindGame("setPingDelay", &Game::setPingDelay);
    bindGame("changeMapAwareRange", &Game::changeMapAwareRange);
    bindGame("canReportBugs", &Game::canReportBugs);
    bindGame("canExivaOptions", &Game::canExivaOptions);
    bindGame("isOnline", &Game::isOnline);
    bindGame("isLogging", &Game::isLogging);
    bindGame("isDead", &Game::isDead);
    bindGame("isAttacking", &Game::isAttacking);
    bindGame("isFollowing", &Game::isFollowing);
    bindGame("isConnectionOk", &Game::isConnectionOk);
    bindGame("getPing", &Game::getPing);
    // Lua looks names up letter by letter, so scripts must write "Recived" as it stands here, in
    // this name and the next. Changing the string would leave their calls with nil.
    bindGame("getRecivedPacketsCount", &Game::getRecivedPacketsCount);
    bindGame("getRecivedPacketsSize", &Game::getRecivedPacketsSize);
    bindGame("getContainer", &Game::getContainer);
    bindGame("getContainers", &Game::getContainers);
    // Its entries are built by the push function at the top of the file: entry[1] is the name,
    // entry[5] the notify flag and entry[6] the group ids.
    bindGame("getVips", &Game::getVips);
    bindGame("getAttackingCreature", &Game::getAttackingCreature);
    bindGame("getFollowingCreature", &Game::getFollowingCreature);
    bindGame("getServerBeat", &Game::getServerBeat);
    bindGame("getLocalPlayer", &Game::getLocalPlayer);
    bindGame("getProtocolGame", &Game::getProtocolGame);
    // The protocol version and the client version are two separate pairs of functions, so a script
    // that switches versions has to deal with both.
    bindGame("getProtocolVersion", &Game::getProtocolVersion);
    bindGame("setProtocolVersion", &Game::setProtocolVersion);
    // The store records compare this same value with 1291 and 1310 when they are pushed, so it
    // decides which keys the store scripts receive.
    bindGame("getClientVersion", &Game::getClientVersion);
    bindGame("setClientVersion", &Game::setClientVersion);
    bindGame("setCustomOs", &Game::setCustomOs);
    bindGame("getOs", &Game::getOs);
    bindGame("getCharacterName", &Game::getCharacterName);
    bindGame("getWorldName", &Game::getWorldName);
    bindGame("getGMActions", &Game::getGMActions);
    // A feature number arrives as one byte, as the feature type is (300 reads as 44).
    g_lua.bindSingletonFunction("g_game", "getFeature", [](Qel::GameFeature f) { return g_game.getFeature(f); });
    // The lambda spells out the parameter type, and the number is narrowed before Game sees it:
    // 256 arrives as 0 and would set feature 0. Feature numbers from scripts must stay within 0 to
    // 255.
    g_lua.bindSingletonFunction("g_game", "setFeature",
                                [](Qel::GameFeature f, bool enabled) { g_game.setFeature(f, enabled); });
    // Takes the number alone; a script that holds the wanted state in a variable can use
    // setFeature instead of choosing between this and disableFeature.
    g_lua.bindSingletonFunction("g_game", "enableFeature", [](Qel::GameFeature f) { g_game.enableFeature(f); });
    g_lua.bindSingletonFunction("g_game", "disableFeature", [](Qel::GameFeature f) { g_game.disableFeature(f); });
    bindGame("isGM", &Game::isGM);
    bindGame("isUsingProtobuf", &Game::isUsingProtobuf);
    bindGame("enableTileThingLuaCallback", &Game::enableTileThingLuaCallback);
    bindGame("isTileThingLuaCallbackEnabled", &Game::isTileThingLuaCallbackEnabled);
    bindGame("getWalkMaxSteps", &Game::getWalkMaxSteps);
    bindGame("setWalkMaxSteps", &Game::setWalkMaxSteps);
    // Adds to the table registered at the top of this function, so it must stay after that line.
    // Names should be unique across both lists, since they share one table.
    registerGameServices();
}

} // namespace clientluafunctions
