/*
 * Runs the item, container, chat, VIP and report actions of g_game against a recording protocol
 * and compares what they send and which events they raise. The table in rows() describes each
 * action once; enter() logs in and builds a fresh World for a row, the row's call acts on it, and
 * leave() ends the session. One test runs the table with a session that can act, another under
 * each way of being refused. The remaining tests look at what the table's text form cannot show.
 * The game, its item types and the resources are global, so set-up, tear-down and the enter and
 * leave pairs have to stay balanced.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "client/appearance/spriteappearances.h"
#include "client/appearance/thingtypemanager.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "support/gamesession.h"
#include "support/gametestaccess.h"
#include "support/logcapture.h"
#include "support/thingassets.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Shows up in the expected calls in decimal, as 268435457.
constexpr uint32_t CreatureId = 0x10000001;
constexpr uint16_t PlainItem = 100;
constexpr uint16_t ClassifiedItem = 101;
constexpr uint16_t BagContent = 102;
// The highest id in the catalogue, so BagItem + 1 is the first id beyond the loaded types.
constexpr uint16_t BagItem = 103;
// Things in this container have positions of the form (65535, 67, slot), where 67 is 64 + 3. The
// inventory slot is 3 too, but appears as (65535, 3, 0), so the two cannot be confused.
constexpr uint8_t BagId = 3;
// Differs from the bag's id and from 0, which has to stay free because the rows expect a new probe
// to find it.
constexpr uint8_t ProbedId = 5;
constexpr uint8_t InventorySlot = 3;
// Lies above the version limits the table tests, 780 for the client and 961 for the protocol, so
// only rows about older behaviour name a version.
constexpr uint16_t TestVersion = 1100;

// What the actions are handed: things on the map, things held, a bag, a VIP.
struct World
{
    ItemPtr ground;   // PlainItem x5 at (100, 200, 7), stack 2
    ItemPtr tiered;   // ClassifiedItem, tier 3, at (102, 200, 7), stack 1
    ItemPtr unplaced; // PlainItem with no place
    ItemPtr held;     // PlainItem in the inventory slot
    ItemPtr inBag;    // BagContent in slot 0 of the bag
    // Placed at (101, 200, 7), stack 1. As a thing it is sent with id 99; its own id appears only
    // in calls that name a creature.
    CreaturePtr creature;
    // The container the game itself made for BagId, not a separate copy, so its id and contents
    // are those the actions see.
    ContainerPtr bag;
    int result = 0;
};

// One action call with what it must send and raise while the session can act.
struct Row
{
    const char* name;
    // Gets the World by reference, so that a row for open can leave its answer in result.
    std::function<void(World&)> call;
    std::vector<std::string> sent;
    // The members from here on have defaults, so a row can stop after its sent list. Rows are
    // built by aggregate initialization, which a private data member or a constructor in this
    // struct would make impossible.
    std::vector<std::string> events = {};
    uint16_t clientVersion = TestVersion;
    uint16_t protocolVersion = TestVersion;
    // Enabled on top of what the versions bring. Rows without a feature follow rows that had it,
    // so nothing enabled here may last into the next row.
    std::vector<int> features = {};
    // open's answer; -1 whenever the session cannot act.
    std::optional<int> result = {};
    // The probe for a free container id leaves id 0 listed.
    bool probes = false;
    // The whole VIP list after the call, in the form vipList() writes. The default is the entry
    // enter() adds, so any row that does not say otherwise also checks that the list is unchanged.
    const char* vips = "7 Bob 1 friend 2 1 [1]";
    // debugReport needs only a protocol object.
    bool sendsWithoutSession = false;

    // This and the functions below return a changed copy, so they can be chained onto a temporary,
    // as in .answers(0).probing().
    Row client(uint16_t version) const { return set(&Row::clientVersion, version); }
    Row protocol(uint16_t version) const { return set(&Row::protocolVersion, version); }
    // Replaces the list and does not add to it, so several features have to go into one call.
    Row with(std::vector<int> enabled) const { return set(&Row::features, std::move(enabled)); }
    // The value is wrapped by hand because set() needs the exact type of the field.
    Row answers(int containerId) const { return set(&Row::result, std::optional<int>(containerId)); }
    Row probing() const { return set(&Row::probes, true); }
    Row leavingVips(const char* list) const { return set(&Row::vips, list); }
    Row withoutSession() const { return set(&Row::sendsWithoutSession, true); }

private:
    // T is deduced from the field and from the value, and both must agree; a plain int for an
    // optional field would not compile.
    template <typename T> Row set(T Row::*field, T value) const
    {
        Row row = *this;
        row.*field = std::move(value);
        return row;
    }
};

// Writes each entry as id, name, status, description, icon, login notice and groups. There is no
// separator between entries, which is enough for the single VIP the tests use; an empty list gives
// an empty text.
std::string vipList()
{
    std::string text;
    for (const auto& [id, vip] : g_game.getVips()) {
        text += std::to_string(id) + " " + vip.name + " " + std::to_string(vip.status) + " " + vip.description + " " +
                std::to_string(vip.iconId) + " " + (vip.notifyLogin ? "1" : "0") + " [";
        // The comma goes before every group but the first, so {2, 3} becomes 2,3 and no groups
        // leave the brackets empty.
        for (std::size_t i = 0; i < vip.groups.size(); ++i) text += (i ? "," : "") + std::to_string(vip.groups[i]);
        text += "]";
    }
    return text;
}

// The table is built on the first call and shared by the tests, so a row must keep its state in
// the World it is given. An empty sent list means that the action must do nothing even in a
// working session. Some rows show a local change without a send: editing a VIP without feature 52
// still changes the list. Others show reordered values: editList(7, 2, ...) sends 2 before 7, and
// stashStowItem sends its last three values in reverse, the final one first.
const std::vector<Row>& rows()
{
    using P = Position;
    // Some expected numbers are derived. A move count of 70000 becomes 4464, which is 70000 -
    // 65536. The parent of the bag is addressed as slot 254 of the same container. An item without
    // a place goes out as (65535, 0, 0) with stack position 255, except in a quick loot, which
    // sends (0, 0, 0). With feature 86 a classified item is equipped by its tier, 3, and an
    // unclassified one by its count, 5. Below client 780 useInventoryItemWith looks in the
    // inventory and then the containers for a real position.
    static const std::vector<Row> table = {
        // Looking.
        Row{"look at an item", [](World& w) { g_game.look(w.ground); }, {"sendLook((100, 200, 7), 100, 2)"}},
        Row{"look at a creature", [](World& w) { g_game.look(w.creature); }, {"sendLook((101, 200, 7), 99, 1)"}},
        Row{"battle-list look at protocol 960",
            [](World& w) { g_game.look(w.creature, true); },
            {"sendLook((101, 200, 7), 99, 1)"}}
            .protocol(960),
        Row{"battle-list look at protocol 961",
            [](World& w) { g_game.look(w.creature, true); },
            {"sendLookCreature(268435457)"}}
            .protocol(961),
        Row{"battle-list look at an item",
            [](World& w) { g_game.look(w.ground, true); },
            {"sendLook((100, 200, 7), 100, 2)"}},
        Row{"look at nothing", [](World&) { g_game.look(nullptr); }, {}},
        // Moving.
        Row{"move an item",
            [](World& w) { g_game.move(w.ground, P(101, 200, 7), 3); },
            {"sendMove((100, 200, 7), 100, 2, (101, 200, 7), 3)"}},
        Row{"move a creature",
            [](World& w) { g_game.move(w.creature, P(102, 200, 7), 1); },
            {"sendMove((101, 200, 7), 99, 1, (102, 200, 7), 1)"}},
        Row{"move to its own position", [](World& w) { g_game.move(w.ground, P(100, 200, 7), 3); }, {}},
        Row{"move one floor down",
            [](World& w) { g_game.move(w.ground, P(100, 200, 8), 1); },
            {"sendMove((100, 200, 7), 100, 2, (100, 200, 8), 1)"}},
        Row{"move count 0 is sent as 1",
            [](World& w) { g_game.move(w.ground, P(101, 200, 7), 0); },
            {"sendMove((100, 200, 7), 100, 2, (101, 200, 7), 1)"}},
        Row{"move count beyond 16 bits keeps its low 16 bits",
            [](World& w) { g_game.move(w.ground, P(101, 200, 7), 70000); },
            {"sendMove((100, 200, 7), 100, 2, (101, 200, 7), 4464)"}},
        Row{"move nothing", [](World&) { g_game.move(nullptr, P(101, 200, 7), 1); }, {}},
        Row{"move to the parent container",
            [](World& w) { g_game.moveToParentContainer(w.inBag, 2); },
            {"sendMove((65535, 67, 0), 102, 0, (65535, 67, 254), 2)"}},
        Row{"move to the parent container with 0", [](World& w) { g_game.moveToParentContainer(w.inBag, 0); }, {}},
        // Rotating and wrapping.
        Row{"rotate", [](World& w) { g_game.rotate(w.ground); }, {"sendRotateItem((100, 200, 7), 100, 2)"}},
        Row{"rotate nothing", [](World&) { g_game.rotate(nullptr); }, {}},
        Row{"wrap", [](World& w) { g_game.wrap(w.tiered); }, {"sendWrapItem((102, 200, 7), 101, 1)"}},
        Row{"wrap nothing", [](World&) { g_game.wrap(nullptr); }, {}},
        // Using.
        Row{"use an item on the map",
            [](World& w) { g_game.use(w.ground); },
            {"sendUseItem((100, 200, 7), 100, 2, 0)"},
            {"onUse((100, 200, 7), 100, 2, 0)"}}
            .probing(),
        Row{"use an unplaced item",
            [](World& w) { g_game.use(w.unplaced); },
            {"sendUseItem((65535, 0, 0), 100, 255, 0)"},
            {"onUse((65535, 0, 0), 100, 255, 0)"}}
            .probing(),
        Row{"use an item held in the bag",
            [](World& w) { g_game.use(w.inBag); },
            {"sendUseItem((65535, 67, 0), 102, 0, 0)"},
            {"onUse((65535, 67, 0), 102, 0, 0)"}}
            .probing(),
        Row{"use nothing", [](World&) { g_game.use(nullptr); }, {}},
        Row{"use an inventory item",
            [](World&) { g_game.useInventoryItem(PlainItem); },
            {"sendUseItem((65535, 0, 0), 100, 0, 0)"},
            {"onUse((65535, 0, 0), 100, 0, 0)"}},
        Row{"use the last item type",
            [](World&) { g_game.useInventoryItem(BagItem); },
            {"sendUseItem((65535, 0, 0), 103, 0, 0)"},
            {"onUse((65535, 0, 0), 103, 0, 0)"}},
        Row{"use inventory item 0", [](World&) { g_game.useInventoryItem(0); }, {}},
        Row{"use an inventory item beyond the types", [](World&) { g_game.useInventoryItem(BagItem + 1); }, {}},
        Row{"use with an item",
            [](World& w) { g_game.useWith(w.ground, w.tiered); },
            {"sendUseItemWith((100, 200, 7), 100, 2, (102, 200, 7), 101, 1)"},
            {"onUseWith((100, 200, 7), 100, object, 2)"}},
        Row{"use with a creature",
            [](World& w) { g_game.useWith(w.ground, w.creature); },
            {"sendUseOnCreature((100, 200, 7), 100, 2, 268435457)"},
            {"onUseWith((100, 200, 7), 100, object, 2)"}},
        Row{"use an unplaced item with an item",
            [](World& w) { g_game.useWith(w.unplaced, w.tiered); },
            {"sendUseItemWith((65535, 0, 0), 100, 255, (102, 200, 7), 101, 1)"},
            {"onUseWith((65535, 0, 0), 100, object, 255)"}},
        Row{"use with nothing", [](World& w) { g_game.useWith(w.ground, nullptr); }, {}},
        Row{"use nothing with an item", [](World& w) { g_game.useWith(nullptr, w.tiered); }, {}},
        Row{"use with below 780: the item in the inventory slot",
            [](World& w) { g_game.useInventoryItemWith(PlainItem, w.tiered); },
            {"sendUseItemWith((65535, 3, 0), 100, 0, (102, 200, 7), 101, 1)"},
            {"onUseWith((65535, 3, 0), 100, object, 0)"}}
            .client(779),
        Row{"use with below 780: the item in the bag, past a probed id",
            [](World& w) { g_game.useInventoryItemWith(BagContent, w.creature); },
            {"sendUseOnCreature((65535, 67, 0), 102, 0, 268435457)"},
            {"onUseWith((65535, 67, 0), 102, object, 0)"}}
            .client(779),
        Row{"use with below 780: the item nowhere",
            [](World& w) { g_game.useInventoryItemWith(BagItem, w.tiered); },
            {"sendUseItemWith((65535, 0, 0), 103, 0, (102, 200, 7), 101, 1)"},
            {"onUseWith((65535, 0, 0), 103, object, 0)"}}
            .client(779),
        Row{"use with at 780: no search",
            [](World& w) { g_game.useInventoryItemWith(PlainItem, w.creature); },
            {"sendUseOnCreature((65535, 0, 0), 100, 0, 268435457)"},
            {"onUseWith((65535, 0, 0), 100, object, 0)"}}
            .client(780),
        Row{"use an inventory item with nothing", [](World&) { g_game.useInventoryItemWith(PlainItem, nullptr); }, {}},
        // Containers.
        Row{"open into a new window",
            [](World& w) { w.result = g_game.open(w.ground, nullptr); },
            {"sendUseItem((100, 200, 7), 100, 2, 0)"}}
            .answers(0)
            .probing(),
        Row{"open into the previous window",
            [](World& w) { w.result = g_game.open(w.ground, w.bag); },
            {"sendUseItem((100, 200, 7), 100, 2, 3)"}}
            .answers(BagId),
        Row{"open nothing", [](World& w) { w.result = g_game.open(nullptr, w.bag); }, {}}.answers(-1),
        Row{"open the parent", [](World& w) { g_game.openParent(w.bag); }, {"sendUpContainer(3)"}},
        Row{"close", [](World& w) { g_game.close(w.bag); }, {"sendCloseContainer(3)"}},
        Row{"close nothing", [](World&) { g_game.close(nullptr); }, {}},
        Row{"refresh", [](World& w) { g_game.refreshContainer(w.bag); }, {"sendRefreshContainer(3)"}},
        Row{"seek with feature 40", [](World&) { g_game.seekInContainer(BagId, 20); }, {"sendSeekInContainer(3, 20)"}}
            .with({40}),
        Row{"seek without feature 40", [](World&) { g_game.seekInContainer(BagId, 20); }, {}},
        // Equipping and item details.
        Row{"equip with 86, classification 0",
            [](World& w) { g_game.equipItem(w.ground); },
            {"sendEquipItemWithCountOrSubType(100, 5)"}}
            .with({86}),
        Row{"equip with 86, classification 2",
            [](World& w) { g_game.equipItem(w.tiered); },
            {"sendEquipItemWithTier(101, 3)"}}
            .with({86}),
        Row{"equip without 86",
            [](World& w) { g_game.equipItem(w.tiered); },
            {"sendEquipItemWithCountOrSubType(101, 1)"}},
        Row{"equip nothing", [](World&) { g_game.equipItem(nullptr); }, {}}.with({86}),
        Row{"equip an id with 86, classification 2",
            [](World&) { g_game.equipItemId(ClassifiedItem, 4); },
            {"sendEquipItemWithTier(101, 4)"}}
            .with({86}),
        Row{"equip an id with 86, classification 0",
            [](World&) { g_game.equipItemId(PlainItem, 4); },
            {"sendEquipItemWithCountOrSubType(100, 4)"}}
            .with({86}),
        Row{"equip an id without 86",
            [](World&) { g_game.equipItemId(ClassifiedItem, 4); },
            {"sendEquipItemWithCountOrSubType(101, 4)"}},
        Row{"item info", [](World& w) { g_game.requestItemInfo(w.ground, 4); }, {"sendRequestItemInfo(0, 100, 4)"}},
        Row{"item info of an old client",
            [](World& w) { g_game.requestItemInfo(w.ground, 4); },
            {"sendRequestItemInfo(1, 100, 4)"}}
            .client(860),
        Row{"item info of nothing", [](World&) { g_game.requestItemInfo(nullptr, 4); }, {}},
        Row{"browse with feature 58",
            [](World&) { g_game.browseField(P(100, 200, 7)); },
            {"sendBrowseField((100, 200, 7))"}}
            .with({58}),
        Row{"browse without feature 58", [](World&) { g_game.browseField(P(100, 200, 7)); }, {}},
        // Stash and quick loot.
        Row{"stash withdraw",
            [](World&) { g_game.stashWithdraw(PlainItem, 70000, 2); },
            {"sendStashWithdraw(100, 70000, 2)"}},
        Row{"stash stow",
            [](World&) { g_game.stashStowItem(P(100, 200, 7), PlainItem, 5, 2, 1); },
            {"sendStashAction(1, (100, 200, 7), 100, 2, 5)"}},
        Row{"quick loot of an item",
            [](World& w) { g_game.sendQuickLoot(1, w.ground); },
            {"sendQuickLoot(1, (100, 200, 7), 100, 2)"}},
        Row{"quick loot of nothing",
            [](World&) { g_game.sendQuickLoot(2, nullptr); },
            {"sendQuickLoot(2, (0, 0, 0), 0, 0)"}},
        Row{"quick loot of an unplaced item",
            [](World& w) { g_game.sendQuickLoot(1, w.unplaced); },
            {"sendQuickLoot(1, (0, 0, 0), 100, 255)"}},
        Row{"quick-loot list",
            [](World&) {
                // The 2 is an argument of its own and is not worked out from the list; a later
                // test gives sizes that differ from it.
                g_game.requestQuickLootBlackWhiteList(1, 2, {100, 101});
            },
            {"sendQuickLootBlackWhiteList(1, 2, [100, 101])"}},
        Row{"open a quick-loot container",
            [](World&) { g_game.openContainerQuickLoot(1, 2, P(100, 200, 7), PlainItem, 2, true); },
            {"sendOpenContainerQuickLoot(1, 2, (100, 200, 7), 100, 2, 1)"}},
        // Talking and channels.
        Row{"talk", [](World&) { g_game.talk("hi"); }, {R"(sendTalk(1, 0, "", "hi"))"}},
        Row{"talk nothing", [](World&) { g_game.talk(""); }, {}},
        Row{"talk in a channel",
            [](World&) { g_game.talkChannel(Qel::MessageMode(5), 7, "hello"); },
            {R"(sendTalk(5, 7, "", "hello"))"}},
        Row{"talk nothing in a channel", [](World&) { g_game.talkChannel(Qel::MessageMode(5), 7, ""); }, {}},
        Row{"talk privately",
            [](World&) { g_game.talkPrivate(Qel::MessageMode(4), "Bob", "psst"); },
            {R"(sendTalk(4, 0, "Bob", "psst"))"}},
        Row{"talk privately to nobody", [](World&) { g_game.talkPrivate(Qel::MessageMode(4), "", "psst"); }, {}},
        Row{"talk privately nothing", [](World&) { g_game.talkPrivate(Qel::MessageMode(4), "Bob", ""); }, {}},
        Row{"open a private channel",
            [](World&) { g_game.openPrivateChannel("Bob"); },
            {R"(sendOpenPrivateChannel("Bob"))"}},
        Row{"open a private channel to nobody", [](World&) { g_game.openPrivateChannel(""); }, {}},
        Row{"request channels", [](World&) { g_game.requestChannels(); }, {"sendRequestChannels()"}},
        Row{"join a channel", [](World&) { g_game.joinChannel(9); }, {"sendJoinChannel(9)"}},
        Row{"leave a channel", [](World&) { g_game.leaveChannel(9); }, {"sendLeaveChannel(9)"}},
        Row{"close the NPC channel", [](World&) { g_game.closeNpcChannel(); }, {"sendCloseNpcChannel()"}},
        Row{"open the own channel", [](World&) { g_game.openOwnChannel(); }, {"sendOpenOwnChannel()"}},
        Row{"invite", [](World&) { g_game.inviteToOwnChannel("Bob"); }, {R"(sendInviteToOwnChannel("Bob"))"}},
        Row{"invite nobody", [](World&) { g_game.inviteToOwnChannel(""); }, {}},
        Row{"exclude", [](World&) { g_game.excludeFromOwnChannel("Bob"); }, {R"(sendExcludeFromOwnChannel("Bob"))"}},
        Row{"exclude nobody", [](World&) { g_game.excludeFromOwnChannel(""); }, {}},
        // The VIP list.
        Row{"add a VIP", [](World&) { g_game.addVip("Ann"); }, {R"(sendAddVip("Ann"))"}},
        Row{"add nobody", [](World&) { g_game.addVip(""); }, {}},
        Row{"remove a VIP", [](World&) { g_game.removeVip(7); }, {"sendRemoveVip(7)"}}.leavingVips(""),
        Row{"remove an unknown VIP", [](World&) { g_game.removeVip(8); }, {}},
        Row{"edit a VIP with 52",
            [](World&) { g_game.editVip(7, "mate", 5, false, {2, 3}); },
            {R"(sendEditVip(7, "mate", 5, 0, [2, 3]))"}}
            .with({52})
            .leavingVips("7 Bob 1 mate 5 0 [2,3]"),
        Row{"edit a VIP without 52", [](World&) { g_game.editVip(7, "mate", 5, false, {2, 3}); }, {}}.leavingVips(
            "7 Bob 1 mate 5 0 [2,3]"),
        Row{"edit an unknown VIP", [](World&) { g_game.editVip(8, "mate", 5, false, {2}); }, {}}.with({52}),
        Row{"add a VIP group",
            [](World&) { g_game.editVipGroups(Qel::VipGroupAdd, 0, "Friends"); },
            {R"(sendEditVipGroups(1, 0, "Friends"))"}},
        Row{"remove a VIP group",
            [](World&) { g_game.editVipGroups(Qel::VipGroupRemove, 2, ""); },
            {R"(sendEditVipGroups(3, 2, ""))"}},
        Row{"VIP group action 4", [](World&) { g_game.editVipGroups(Qel::GroupsEditInfoType_t(4), 2, "x"); }, {}},
        Row{"VIP group action 0", [](World&) { g_game.editVipGroups(Qel::VipGroupNone, 2, "x"); }, {}},
        // Texts and reports.
        Row{"edit a text", [](World&) { g_game.editText(12, "note"); }, {R"(sendEditText(12, "note"))"}},
        Row{"edit a list: the door first", [](World&) { g_game.editList(7, 2, "x"); }, {R"(sendEditList(2, 7, "x"))"}},
        Row{"open a rule violation",
            [](World&) { g_game.openRuleViolation("Bob"); },
            {R"(sendOpenRuleViolation("Bob"))"}},
        Row{"close a rule violation",
            [](World&) { g_game.closeRuleViolation("Bob"); },
            {R"(sendCloseRuleViolation("Bob"))"}},
        Row{"cancel a rule violation", [](World&) { g_game.cancelRuleViolation(); }, {"sendCancelRuleViolation()"}},
        Row{"report a bug", [](World&) { g_game.reportBug("crash"); }, {R"(sendBugReport("crash"))"}},
        Row{"report a rule violation",
            [](World&) { g_game.reportRuleViolation("Bob", 3, 1, "c", "s", 9, true); },
            {R"(sendRuleViolation("Bob", 3, 1, "c", "s", 9, 1))"}},
        Row{"debug report",
            [](World&) { g_game.debugReport("a", "b", "c", "d"); },
            {R"(sendDebugReport("a", "b", "c", "d"))"}}
            .withoutSession(),
    };
    return table;
}

// The ways the game-action check fails, each from a logged-in session whose world is built.
enum class Refusal
{
    // The only case prepared by enter() itself, which then leaves out the game start.
    Offline,
    NoLocalPlayer,
    Dead,
    // The one case where even the debug report stays silent, since it has no object to send
    // through.
    NoProtocol,
    // The protocol object is still in place here, so this differs from having none.
    NotConnected
};

// Used only to label failures. The switch has no default, so a compiler can warn when a new
// Refusal has no case; the last return serves values outside the enumeration.
const char* nameOf(Refusal refusal)
{
    switch (refusal) {
    case Refusal::Offline:
        return "offline";
    case Refusal::NoLocalPlayer:
        return "no local player";
    case Refusal::Dead:
        return "dead";
    case Refusal::NoProtocol:
        return "no protocol";
    case Refusal::NotConnected:
        return "not connected";
    }
    return "";
}

// The online session with item types loaded from an appearance catalogue:
// PlainItem, ClassifiedItem (classification 2), BagContent and BagItem.
class GameItemsAndChatTest : public GameSessionTest
{
protected:
    // The order matters: the search path has to exist before the catalogue can be found, and the
    // files have to be written before loadAppearances reads them. A failed assertion here keeps
    // the test body from running, while TearDown still runs.
    void SetUp() override
    {
        GameSessionTest::SetUp();
        g_resources.init("test_client");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), true));
        lumora::protobuf::appearances::Appearances catalogue;
        // Goes through the ids in ascending order, so BagItem is the last type added.
        for (const uint32_t id : {PlainItem, ClassifiedItem, BagContent, BagItem}) {
            // The catalogue owns the new object; the pointer is only for filling it in.
            auto* object = catalogue.add_object();
            *object = assets::appearance(id, 1, 1, 1, 1, {0});
            // The other items carry no such flag and count as classification 0, which is what
            // separates the two kinds of equip rows.
            if (id == ClassifiedItem)
                object->mutable_flags()->mutable_upgradeclassification()->set_upgrade_classification(2);
        }
        assets::AssetFiles files;
        files.appearances = catalogue;
        // Written below the temporary directory, which is the search path, so the game finds it as
        // /assets/.
        assets::writeAssetDirectory(m_dir.path() / "assets", files);
        g_things.init();
        ASSERT_TRUE(g_things.loadAppearances("/assets/"));
    }

    // The session ends first, while the item types it uses are still loaded; the resources, which
    // were set up before them, go last. The temporary directory is a member and is removed only
    // after this.
    void TearDown() override
    {
        GameSessionTest::TearDown();
        g_things.terminate();
        g_spriteAppearances.unload();
        g_resources.terminate();
    }

    // Logs in with the row's versions and features and builds the world; the
    // game starts unless the session is to stay offline.
    World enter(const Row& row, bool start = true)
    {
        // Versions and features are set before login(), so the session is under the row's
        // conditions from its start.
        g_game.setClientVersion(row.clientVersion);
        g_game.setProtocolVersion(row.protocolVersion);
        for (const int feature : row.features) g_game.enableFeature(feature);
        World w;
        login();
        // Leaves the pointers of the World null when the login failed. The first test asserts
        // canAct() before it lets a row use them.
        if (!m_protocol || !m_protocol->isConnected()) return w;

        w.ground = Item::create(PlainItem);
        // The count that an equip without a tier has to send.
        w.ground->setCountOrSubType(5);
        place(w.ground, Position(100, 200, 7), 2);
        w.tiered = Item::create(ClassifiedItem);
        w.tiered->setCountOrSubType(1);
        // Differs from the count of 1, so the expected call shows which of the two was sent.
        w.tiered->setTier(3);
        place(w.tiered, Position(102, 200, 7), 1);
        // Gets no place() call on purpose: rows use it to see what is sent for an item without a
        // position.
        w.unplaced = Item::create(PlainItem);
        w.creature = std::make_shared<Creature>();
        w.creature->setId(CreatureId);
        place(w.creature, Position(101, 200, 7), 1);

        w.held = Item::create(PlainItem);
        // Lets the game put the item into the slot, as a server message would, so that the search
        // below client 780 can find it there.
        g_game.processInventoryChange(InventorySlot, w.held);
        w.inBag = Item::create(BagContent);
        // The bag's own item is a BagItem but lies in no slot and no container, so a search for
        // BagItem finds nothing and the call falls back to (65535, 0, 0).
        g_game.processOpenContainer(BagId, Item::create(BagItem), "bag", 8, true, {w.inBag}, true, false, 1, 0);
        w.bag = g_game.getContainer(BagId);
        // An id probed before and never filled: searches must step over it.
        g_game.takeContainer(ProbedId);
        // Gives the default text of Row::vips, 7 Bob 1 friend 2 1 [1]; change both together.
        g_game.processVipAdd(7, "Bob", 1, "friend", 2, true, {1});

        if (start) g_game.processGameStart();
        // Login and the building of the world cause calls and events of their own. They are
        // dropped here so that a row is compared with its own effects alone.
        m_protocol->clearCalls();
        clearEvents();
        return w;
    }

    // Has to follow every enter(), as the tests log in many times within one fixture. Versions go
    // back to 0 so that each row starts from the same state, whatever the last one chose.
    void leave()
    {
        g_game.processDisconnect();
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(0);
    }

    // Only tells the thing where it is; it is not added to a map tile. That is enough for the
    // actions, which send the position and stack position of the thing itself.
    static void place(const ThingPtr& thing, const Position& position, int8_t stackPos)
    {
        thing->setPosition(position);
        thing->setStackPos(stackPos);
    }

    // Looks for the key and not for a container, because a probed id is listed with an empty
    // pointer. Id 0 is the lowest one free, with 3 and 5 taken.
    static bool probed() { return g_game.getContainers().contains(0); }

    testing_fs::TempDir m_dir;
};

TEST_F(GameItemsAndChatTest, ActionsSendWhatTheirArgumentsAndTheSessionSay)
{
    // Each row gets its own login and World, so the order of the rows does not matter.
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        World w = enter(row);
        // Without this check a session that failed to start would make the rows that expect no
        // calls pass for the wrong reason.
        ASSERT_TRUE(g_game.canAct());
        row.call(w);
        EXPECT_EQ(m_protocol->lines(), row.sent);
        EXPECT_EQ(events(), row.events);
        EXPECT_EQ(probed(), row.probes);
        // Only the rows for open set a result; the others leave it out of the comparison.
        if (row.result) { EXPECT_EQ(w.result, *row.result); }
        // Read before leave(), while the session and its VIP list are still there.
        EXPECT_EQ(vipList(), row.vips);
        leave();
    }
}

// Goes through the whole table once for each refusal. A session that works is broken in one
// respect at a time, so each condition of canAct() is shown to be enough by itself.
TEST_F(GameItemsAndChatTest, ASessionThatCannotActSendsAndRaisesNothing)
{
    for (const Refusal refusal :
         {Refusal::Offline, Refusal::NoLocalPlayer, Refusal::Dead, Refusal::NoProtocol, Refusal::NotConnected}) {
        for (const Row& row : rows()) {
            SCOPED_TRACE(std::string(nameOf(refusal)) + ": " + row.name);
            World w = enter(row, refusal != Refusal::Offline);
            // Both pointers are kept, because two of the cases take one of them out of the game
            // and the session has to be put together again afterwards.
            const LocalPlayerPtr player = g_game.getLocalPlayer();
            const auto protocol = m_protocol;
            if (refusal == Refusal::NoLocalPlayer) GameTestAccess::setSession(protocol, nullptr);
            if (refusal == Refusal::Dead) g_game.setDead(true);
            if (refusal == Refusal::NoProtocol) GameTestAccess::setSession(nullptr, player);
            if (refusal == Refusal::NotConnected) protocol->disconnect();
            ASSERT_FALSE(g_game.canAct());

            // open never answers -2, so a result of -1 below proves that the call ran and gave its
            // refusal, and not that the old value was left standing.
            w.result = row.result ? -2 : 0;
            // Starts after the login and the broken session are set up, so that only messages of
            // the action itself count.
            LogCapture log;
            row.call(w);
            // The debug report is still sent in the other four cases, even over a protocol that is
            // no longer connected.
            const bool sends = row.sendsWithoutSession && refusal != Refusal::NoProtocol;
            EXPECT_EQ(protocol->lines(), sends ? row.sent : std::vector<std::string>{});
            EXPECT_THAT(events(), IsEmpty());
            EXPECT_TRUE(log.empty()) << log.all();
            // A refused use or open must stop before it looks for a free container id, or id 0
            // would be listed.
            EXPECT_FALSE(probed());
            if (row.result) { EXPECT_EQ(w.result, -1); }
            // Compared with the starting entry and not with row.vips, since the removing and
            // editing rows must leave the list alone here.
            EXPECT_EQ(vipList(), "7 Bob 1 friend 2 1 [1]");

            // Puts back the player or protocol taken away, so that leave() ends a complete
            // session.
            GameTestAccess::setSession(protocol, player);
            // Cleared for every case, so that death cannot carry over into the next login.
            g_game.setDead(false);
            leave();
        }
    }
}

// The recorded event text shows the target only as object, so the table cannot tell one target
// from another. This compares the pointers.
TEST_F(GameItemsAndChatTest, UseWithHandsTheTargetItselfToTheEvent)
{
    // The row has no call and serves only to give enter() the default versions and no extra
    // features.
    Row row{"use with", nullptr, {}};
    World w = enter(row);
    g_game.useWith(w.ground, w.creature);
    // Arguments count from 1: onUseWith passes the position, the item id, the target and the stack
    // position, so 3 is the target.
    EXPECT_EQ(eventArgument<Creature>("onUseWith", 3), w.creature);
    g_game.useInventoryItemWith(BagItem, w.tiered);
    // The first event has not been cleared, so this must read the latest onUseWith to find the
    // item and not the creature.
    EXPECT_EQ(eventArgument<Item>("onUseWith", 3), w.tiered);
    leave();
}

TEST_F(GameItemsAndChatTest, TheProbedIdOfAUseIsListedWithoutAContainer)
{
    Row row{"use", nullptr, {}};
    World w = enter(row);
    g_game.use(w.unplaced);
    // Asserted, because at(0) below throws when the id is missing.
    ASSERT_TRUE(g_game.getContainers().contains(0));
    EXPECT_FALSE(g_game.getContainers().at(0));
    // The next use probes the same id again: it is still free.
    g_game.use(w.ground);
    // Both calls end in container id 0. Had the empty entry counted as taken, the second use would
    // have sent another id.
    EXPECT_THAT(m_protocol->lines(),
                ElementsAre("sendUseItem((65535, 0, 0), 100, 255, 0)", "sendUseItem((100, 200, 7), 100, 2, 0)"));
    leave();
}

// The size and the list are passed on separately: the three calls give a size above, equal to and
// below the number of ids, and each goes out as given.
TEST_F(GameItemsAndChatTest, TheQuickLootListSendsTheSizeItIsGiven)
{
    Row row{"list", nullptr, {}};
    enter(row);
    // Begins after enter(), so the messages of the login are not counted.
    LogCapture log;
    g_game.requestQuickLootBlackWhiteList(1, 5, {100, 101});
    g_game.requestQuickLootBlackWhiteList(0, 0, {});
    g_game.requestQuickLootBlackWhiteList(2, 1, {100, 101, 102});
    EXPECT_THAT(m_protocol->lines(),
                ElementsAre("sendQuickLootBlackWhiteList(1, 5, [100, 101])", "sendQuickLootBlackWhiteList(0, 0, [])",
                            "sendQuickLootBlackWhiteList(2, 1, [100, 101, 102])"));
    // A size that does not match the list is not reported in the log either.
    EXPECT_TRUE(log.empty()) << log.all();
    leave();
}

} // namespace
