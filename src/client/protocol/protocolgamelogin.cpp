/*
 * Answers the server's challenge with the login message, then takes the connection through the
 * pending, login and enter-game steps and serves pings, extended opcodes and session notices.
 * Handlers read fields in wire order and pass the results to g_game or to Lua callbacks on it.
 * Client version and feature flags pick each layout, so they must match what the server speaks.
 * The credentials are wiped as soon as the login message is built or has failed, and a connection
 * builds that message once.
 */
#include <exception>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/protocol/protocolcodes.h"
#include "client/protocol/protocolgame.h"
#include "client/world/creature.h"
#include "client/world/localplayer.h"
#include "framework/core/crypt.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "framework/net/wirereaders.h"
#include "framework/stdext/cast.h"
#include "framework/stdext/exception.h"

namespace {

// The bytes are overwritten before clear(), which only sets the size to zero and would leave the
// old text in the buffer. OPENSSL_cleanse is used because a plain memset before a release may be
// optimised away.
void cleanse(std::string& secret)
{
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
    secret.shrink_to_fit();
}

void sendOneByte(ProtocolGame& protocol, uint8_t opcode)
{
    const auto message = OutputMessage::create();
    message->addU8(opcode);
    protocol.send(message);
}

} // namespace

void ProtocolGame::wipeCredentials()
{
    cleanse(m_accountName);
    cleanse(m_accountPassword);
    cleanse(m_authenticatorToken);
    cleanse(m_sessionKey);
    cleanse(m_characterName);
}

void ProtocolGame::sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    if (m_loginSent) {
        // A second login would hand the server a second key for the same session.
        g_logger.warning("Login challenge after the login was sent, ignored");
        return;
    }
    // Set before the build starts, so a failed build counts too: a later challenge is ignored and
    // no login goes out with wiped, empty credentials.
    m_loginSent = true;

    const auto feature = [](int number) { return g_game.getFeature(number); };
    const bool encrypted = feature(Qel::GameLoginEncryption);
    const uint16_t version = clientVersion();
    const auto msg = OutputMessage::create();
    msg->setSecret(true);
    try {
        if (encrypted && g_crypt.rsaGetSize() <= 0) throw stdext::exception("no RSA public key is set");

        msg->addU8(ClientOpcode::Login);
        msg->addU16(g_game.getOs());
        msg->addU16(g_game.getProtocolVersion());
        if (feature(Qel::GameClientVersionField)) msg->addU32(version);
        if (version >= 1281) msg->addString(std::to_string(version));
        if (version >= 1334)
            msg->addString(g_things.getAppearancesHash());
        else if (feature(Qel::GameContentRevision))
            msg->addU16(g_things.getContentRevision());
        if (feature(Qel::GameLoginPreamble)) msg->addU8(0);

        const int blockStart = msg->getMessageSize();
        if (encrypted) {
            // A zero first byte keeps the block, read as one big-endian number, below a modulus of
            // the same byte length, as RSA needs.
            msg->addU8(0);
            // The server learns this key from the login message itself, so it must exist before
            // its words are written here.
            generateXteaKey();
            for (const uint32_t word : getXteaKey()) msg->addU32(word);
        }
        msg->addU8(0);
        if (feature(Qel::GameSessionKey)) {
            msg->addString(m_sessionKey);
            msg->addString(m_characterName);
        } else {
            if (feature(Qel::GameAccountNames))
                msg->addString(m_accountName);
            else
                msg->addU32(stdext::safe_cast<uint32_t>(m_accountName));
            msg->addString(m_characterName);
            msg->addString(m_accountPassword);
            if (feature(Qel::GameAuthenticator)) msg->addString(m_authenticatorToken);
        }
        if (feature(Qel::GameChallengeOnLogin)) {
            msg->addU32(challengeTimestamp);
            msg->addU8(challengeRandom);
        }
        // Lua may add one string. An empty result writes nothing, not even a length; a non-empty
        // one counts towards the block size below.
        const std::string extended = callLuaField<std::string>("getLoginExtendedData");
        if (!extended.empty()) msg->addString(extended);

        const int blockSize = msg->getMessageSize() - blockStart;
        const int rsaSize = g_crypt.rsaGetSize();
        // Fills the block up to the RSA size: with a size of 128 and 90 bytes written, 38 are
        // added, while 128 or more get none.
        if (blockSize < rsaSize) msg->addPaddingBytes(rsaSize - blockSize);

        if (encrypted)
            msg->encryptRsa();
        else
            g_logger.warning("Login to {} without encryption: the credentials travel in clear", m_worldHost);
    } catch (const std::exception& e) {
        // Secrets go before the Lua callback runs. The exception text is kept to the log, and Lua
        // gets a fixed message.
        wipeCredentials();
        msg->wipe();
        g_logger.error("Unable to build the login message: {}", e.what());
        g_lua.callGlobalField("g_game", "onLoginError", std::string("Unable to build the login message"));
        // Only the connection the game currently holds may end the game session; one that has been
        // replaced just closes itself.
        if (g_game.getProtocolGame().get() == this) g_game.processDisconnect();
        disconnect();
        return;
    }
    wipeCredentials();

    // The order matters: the checksum is on before the send, so that the login carries it, while
    // XTEA and packet sequencing start afterwards. A login encrypted with XTEA would hide the key
    // from the server that needs it.
    if (feature(Qel::GameProtocolChecksum)) enableChecksum();
    send(msg);
    msg->wipe();
    if (encrypted) enableXteaEncryption();
    if (feature(Qel::GameSequencedPackets)) enabledSequencedPackets();
}

// parseExtendedOpcode sets the flag when the server sends opcode 0; while it is unset, nothing
// goes out and the call only logs an error.
void ProtocolGame::sendExtendedOpcode(uint8_t opcode, const std::string& buffer)
{
    if (!m_enableSendExtendedOpcode) {
        g_logger.error("Unable to send extended opcode {}, extended opcodes are not enabled", opcode);
        return;
    }
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::ExtendedOpcode);
    msg->addU8(opcode);
    msg->addString(buffer);
    send(msg);
}

void ProtocolGame::sendLogout()
{
    sendOneByte(*this, ClientOpcode::Logout);
}

void ProtocolGame::sendPing()
{
    sendOneByte(*this, ClientOpcode::Ping);
}

void ProtocolGame::sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, uint8_t safeFight, uint8_t pvpMode)
{
    // The bytes after the opcode vary: fight, chase and safe with neither feature, those three and
    // PvP with GamePvpMode alone, and chase, safe and PvP with GameModesWithoutFight.
    const auto msg = OutputMessage::create();
    // Servers with the newer modes message no longer take the fight mode; older ones
    // take the PvP mode only once they know it.
    msg->addU8(ClientOpcode::ChangeFightModes);
    if (!g_game.getFeature(Qel::GameModesWithoutFight)) msg->addU8(fightMode);
    msg->addU8(chaseMode);
    msg->addU8(safeFight);
    if (g_game.getFeature(Qel::GameModesWithoutFight) || g_game.getFeature(Qel::GamePvpMode)) msg->addU8(pvpMode);
    send(msg);
}

// Without GameLoginPending this message is the login itself and has the fields parseLogin reads.
// With it, nothing is read: the player is marked as pending, Lua is told, and EnterGame is sent
// back.
void ProtocolGame::parsePendingGame(const InputMessagePtr& msg)
{
    if (!g_game.getFeature(Qel::GameLoginPending)) {
        parseLogin(msg);
        return;
    }
    if (const auto& player = g_game.getLocalPlayer()) player->setPendingGame(true);
    g_lua.callGlobalField("g_game", "onPendingGame");
    sendOneByte(*this, ClientOpcode::EnterGame);
}

void ProtocolGame::parseLogin(const InputMessagePtr& msg)
{
    const uint32_t playerId = msg->getU32();
    const uint16_t serverBeat = msg->getU16();
    if (g_game.getFeature(Qel::GameNewSpeedLaw)) {
        // Read into locals because C++ leaves the evaluation order of call arguments open, and the
        // three values could be swapped.
        const double a = msg->getDouble();
        const double b = msg->getDouble();
        const double c = msg->getDouble();
        Creature::setSpeedFormula(a, b, c);
    }
    bool canReportBugs = false;
    if (!g_game.getFeature(Qel::GameNoBugReportField)) canReportBugs = msg->getU8() != 0;
    const uint16_t version = clientVersion();
    // Read and dropped to keep the position right for what follows: version 1057 drops one byte,
    // 1058 drops two.
    if (version >= 1054) msg->getU8();
    if (version >= 1058) msg->getU8();
    if (g_game.getFeature(Qel::GameIngameStore)) {
        const std::string text = msg->getString();
        const uint16_t value = msg->getU16();
        g_lua.callGlobalField("g_game", "onStoreInit", text, value);
    }
    if (version >= 1281) {
        g_game.setExivaOptions(msg->getU8() != 0);
        if (g_game.getFeature(Qel::GameExtraAccountFields)) msg->getU8();
    }
    // The player id, beat and bug-report right are stored before onLogin, so its handlers see
    // them. onStoreInit above runs earlier, without them.
    if (const auto& player = g_game.getLocalPlayer()) player->setId(playerId);
    g_game.setServerBeat(serverBeat);
    g_game.setCanReportBugs(canReportBugs);
    g_lua.callGlobalField("g_game", "onLogin");
}

void ProtocolGame::parseGMActions(const InputMessagePtr& msg)
{
    const uint16_t version = clientVersion();
    if (version >= 1200) {
        msg->getString();
        return;
    }
    // The message holds no count, so the version gives it: 842 reads 23 bytes, 850 reads 20 and
    // 839 reads 32.
    const int count = version >= 850 ? 20 : version >= 840 ? 23 : 32;
    const std::vector<uint8_t> actions = wire::readValues<uint8_t>(*msg, count);
    g_game.setGMActions(actions);
    g_lua.callGlobalField("g_game", "onGMActions", actions);
}

void ProtocolGame::parseEnterGame(const InputMessagePtr&)
{
    g_game.processEnterGame();
    // A repeated message still reaches processEnterGame, but the game start runs once per
    // initialisation.
    if (!m_gameInitialized) {
        g_game.processGameStart();
        m_gameInitialized = true;
    }
}

void ProtocolGame::parseUpdateNeeded(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onUpdateNeeded", msg->getString());
}

void ProtocolGame::parseLoginError(const InputMessagePtr& msg)
{
    const std::string error = msg->getString();
    // The unread size is checked first, so a message that ends after its text is accepted as well.
    if (clientVersion() >= 1523 && msg->getUnreadSize() > 0) msg->getU8();
    g_lua.callGlobalField("g_game", "onLoginError", error);
}

void ProtocolGame::parseLoginAdvice(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onLoginAdvice", msg->getString());
}

void ProtocolGame::parseLoginWait(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    const uint8_t time = msg->getU8();
    g_lua.callGlobalField("g_game", "onLoginWait", message, time);
}

void ProtocolGame::parseSessionEnd(const InputMessagePtr& msg)
{
    const uint8_t code = msg->getU8();
    g_lua.callGlobalField("g_game", "onSessionEnd", code);
}

void ProtocolGame::parsePing(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onPing");
    sendOneByte(*this, ClientOpcode::PingBack);
}

void ProtocolGame::parsePingBack(const InputMessagePtr&)
{
    g_game.processPingBack();
}

// This and parsePingOrPingBack mirror each other: GameClientPing swaps which of the two messages
// is a request, to be answered with PingBack, and which is the answer to our own ping.
void ProtocolGame::parsePingBackOrPing(const InputMessagePtr& msg)
{
    g_game.getFeature(Qel::GameClientPing) ? parsePing(msg) : parsePingBack(msg);
}

void ProtocolGame::parsePingOrPingBack(const InputMessagePtr& msg)
{
    g_game.getFeature(Qel::GameClientPing) ? parsePingBack(msg) : parsePing(msg);
}

void ProtocolGame::parseChallenge(const InputMessagePtr& msg)
{
    const uint32_t timestamp = msg->getU32();
    const uint8_t random = msg->getU8();
    if (clientVersion() >= 1405) msg->getU8();
    sendLoginPacket(timestamp, random);
}

// The buffer is read before the opcode is looked at, so it is consumed in each case. Opcode 0
// unlocks sendExtendedOpcode, 2 counts as a ping answer, and others, 1 included, go to this
// object's Lua hook.
void ProtocolGame::parseExtendedOpcode(const InputMessagePtr& msg)
{
    const uint8_t opcode = msg->getU8();
    const std::string buffer = msg->getString();
    if (opcode == 0)
        m_enableSendExtendedOpcode = true;
    else if (opcode == 2)
        g_game.processPingBack();
    else
        callLuaField("onExtendedOpcode", opcode, buffer);
}

void ProtocolGame::parseServerError(const InputMessagePtr& msg)
{
    const uint8_t code = msg->getU8();
    const std::string message = msg->getString();
    g_lua.callGlobalField("g_game", "onServerError", code, message);
}
