#pragma once

// The client's script API, one function per table or class, each in its own
// translation unit so that the binding templates build in parallel. The client's
// registration calls them once, after the framework's, in this order.
namespace clientluafunctions {

void registerGame();           // g_game: the session, login and version names
void registerGameConfig();     // g_gameConfig: fonts, sizes, flags and the version limit
void registerClient();         // g_client: effect and missile alphas
void registerProtocolGame();   // ProtocolGame on Protocol
void registerSessionClasses(); // the local player's class chain, without names yet
void registerSounds();         // g_sounds.getDebugSnapshot

// All of the above, in order.
void registerAll();

} // namespace clientluafunctions
