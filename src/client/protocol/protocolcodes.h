#pragma once

// The feature bits the game protocol's login and receive loop look at.
namespace GameFeature {

enum : int
{
    ProtocolChecksum = 1,
    AccountNames = 2,
    ChallengeOnLogin = 3,
    ClientPing = 24,
    EnterGameStarts = 35,
    NewSpeedLaw = 36,
    MessageSizeCheck = 61,
    LoginPreamble = 62,
    LoginEncryption = 63,
    ClientVersionField = 64,
    ContentRevision = 65,
    Authenticator = 67,
    SessionKey = 69,
    IngameStore = 73,
    SequencedPackets = 90,
    ExivaLoginByte = 92,
    NoBugReportField = 111,
};

} // namespace GameFeature
