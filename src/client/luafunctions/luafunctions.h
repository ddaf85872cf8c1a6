#pragma once

// The client's script API, one function per table or class, in the order
// Client::registerLuaFunctions calls them, after the framework's registration.
// Each is defined in its own translation unit here, named after its table or
// class, so that the binding templates build in parallel and a change
// recompiles one of them.
//
// A singleton function creates its table, then binds its names. A class
// function registers the class with its base, binds "create" when the class
// has one, then its members, in the order scripts list them. Every table and
// class exists from start-up, whether or not names are bound to it yet: the
// game hands objects of every class to scripts, and pushing one whose class is
// unknown ends the program.
namespace clientluafunctions {

// Singletons and global functions.
void registerThings();            // g_things
void registerSprites();           // g_sprites
void registerSpriteAppearances(); // g_spriteAppearances
void registerViewportEdge();      // setDrawViewportEdge, isDrawingViewportEdge
void registerMap();               // g_map
void registerMinimap();           // g_minimap
void registerSatelliteMap();      // g_satelliteMap
void registerGame();              // g_game
void registerGameConfig();        // g_gameConfig
void registerClient();            // g_client
void registerAttachedEffects();   // g_attachedEffects
void registerPaperdolls();        // g_paperdolls
void registerGlobalHelpers();     // getOutfitColor, getAngleFromPos, getDirectionFromPos

// Classes, bases first.
void registerProtocolGame();      // ProtocolGame on Protocol
void registerContainer();         // Container
void registerAttachableObject();  // AttachableObject
void registerThing();             // Thing on AttachableObject
void registerCreature();          // Creature on Thing
void registerThingType();         // ThingType
void registerItem();              // Item on Thing
void registerEffect();            // Effect on Thing
void registerMissile();           // Missile on Thing
void registerAttachedEffect();    // AttachedEffect
void registerPaperdoll();         // Paperdoll
void registerStaticText();        // StaticText
void registerAnimatedText();      // AnimatedText
void registerPlayer();            // Player on Creature
void registerNpc();               // Npc on Creature
void registerMonster();           // Monster on Creature
void registerLocalPlayer();       // LocalPlayer on Player
void registerTile();              // Tile on AttachableObject
void registerUIItem();            // UIItem on UIWidget
void registerUIEffect();          // UIEffect on UIWidget
void registerUIMissile();         // UIMissile on UIWidget
void registerUISprite();          // UISprite on UIWidget
void registerUICreature();        // UICreature on UIWidget
void registerUIMap();             // UIMap on UIWidget
void registerSounds();            // g_sounds.getDebugSnapshot, in the framework's table
void registerUIMinimap();         // UIMinimap on UIWidget
void registerUIProgressRect();    // UIProgressRect on UIWidget
void registerUIGraph();           // UIGraph on UIWidget
void registerUIMapAnchorLayout(); // UIMapAnchorLayout on UIAnchorLayout

// The world-object classes a game session hands to scripts, in the order above,
// for a state that needs them without the rest of the client's registration.
void registerSessionClasses();

// Logs one error for each client class that scripts could not use: no class
// table, no field-methods table, no metatable, or a base chain that does not
// reach LuaObject. False when there was any.
bool checkClasses();

} // namespace clientluafunctions
