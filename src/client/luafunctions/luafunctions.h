#pragma once

// The client's script API, one registration function per table or class. Each is defined in its
// own translation unit, under singletons/, classes/ or widgets/ and named after its table or
// class, so that the binding templates build in parallel and a change recompiles one of them.
//
// A singleton function creates its table, then binds its names. A class function registers the
// class with its base, binds "create" when the class has one, then its members, in the order
// scripts list them. Every table and class exists from start-up, whether or not names are bound
// to it yet: the game hands objects of every class to scripts, and pushing one whose class is
// unknown ends the program.

// The one list of the registration, in the order Client::registerLuaFunctions runs it after the
// framework's: the declarations below, the registration, the session classes and the class check
// are all made from it. GLOBALS(Name) binds a singleton table or global functions; CLASS(Name)
// registers the class Name (bases first); SESSION_CLASS(Name) does so for a world-object class a
// game session hands to scripts.
#define LUMORA_CLIENT_REGISTRATION(GLOBALS, CLASS, SESSION_CLASS)                                                      \
    GLOBALS(Things)            /* g_things */                                                                          \
    GLOBALS(Sprites)           /* g_sprites */                                                                         \
    GLOBALS(SpriteAppearances) /* g_spriteAppearances */                                                               \
    GLOBALS(ViewportEdge)      /* setDrawViewportEdge, isDrawingViewportEdge */                                        \
    GLOBALS(Map)               /* g_map */                                                                             \
    GLOBALS(Minimap)           /* g_minimap */                                                                         \
    GLOBALS(SatelliteMap)      /* g_satelliteMap */                                                                    \
    GLOBALS(Game)              /* g_game */                                                                            \
    GLOBALS(GameConfig)        /* g_gameConfig */                                                                      \
    GLOBALS(Client)            /* g_client */                                                                          \
    GLOBALS(AttachedEffects)   /* g_attachedEffects */                                                                 \
    GLOBALS(Paperdolls)        /* g_paperdolls */                                                                      \
    GLOBALS(GlobalHelpers)     /* getOutfitColor, getAngleFromPos, getDirectionFromPos */                              \
    CLASS(ProtocolGame)        /* on Protocol */                                                                       \
    SESSION_CLASS(Container)                                                                                           \
    SESSION_CLASS(AttachableObject)                                                                                    \
    SESSION_CLASS(Thing)    /* on AttachableObject */                                                                  \
    SESSION_CLASS(Creature) /* on Thing */                                                                             \
    CLASS(ThingType)                                                                                                   \
    SESSION_CLASS(Item)    /* on Thing */                                                                              \
    SESSION_CLASS(Effect)  /* on Thing */                                                                              \
    SESSION_CLASS(Missile) /* on Thing */                                                                              \
    SESSION_CLASS(AttachedEffect)                                                                                      \
    SESSION_CLASS(Paperdoll)                                                                                           \
    SESSION_CLASS(StaticText)                                                                                          \
    SESSION_CLASS(AnimatedText)                                                                                        \
    SESSION_CLASS(Player)      /* on Creature */                                                                       \
    SESSION_CLASS(Npc)         /* on Creature */                                                                       \
    SESSION_CLASS(Monster)     /* on Creature */                                                                       \
    SESSION_CLASS(LocalPlayer) /* on Player */                                                                         \
    SESSION_CLASS(Tile)        /* on AttachableObject */                                                               \
    CLASS(UIItem)              /* on UIWidget */                                                                       \
    CLASS(UIEffect)            /* on UIWidget */                                                                       \
    CLASS(UIMissile)           /* on UIWidget */                                                                       \
    CLASS(UISprite)            /* on UIWidget */                                                                       \
    CLASS(UICreature)          /* on UIWidget */                                                                       \
    CLASS(UIMap)               /* on UIWidget */                                                                       \
    GLOBALS(Sounds)            /* g_sounds.getDebugSnapshot, in the framework's table */                               \
    CLASS(UIMinimap)           /* on UIWidget */                                                                       \
    CLASS(UIProgressRect)      /* on UIWidget */                                                                       \
    CLASS(UIGraph)             /* on UIWidget */                                                                       \
    CLASS(UIMapAnchorLayout)   /* on UIAnchorLayout */

namespace clientluafunctions {

#define LUMORA_DECLARE_REGISTRATION(Name) void register##Name();
LUMORA_CLIENT_REGISTRATION(LUMORA_DECLARE_REGISTRATION, LUMORA_DECLARE_REGISTRATION, LUMORA_DECLARE_REGISTRATION)
#undef LUMORA_DECLARE_REGISTRATION

// The world-object classes a game session hands to scripts, in the order above,
// for a state that needs them without the rest of the client's registration.
void registerSessionClasses();

// Logs one error for each client class that scripts could not use: no class
// table, no field-methods table, no metatable, or a base chain that does not
// reach LuaObject. False when there was any.
bool checkClasses();

} // namespace clientluafunctions
