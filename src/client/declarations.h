#pragma once

#include <cstdint>
#include <memory>

// Forward declarations of the client layer's classes and their shared-handle aliases.
class AnimationPhases;
class AttachedEffect;
class AttachedEffectManager;
class Game;
class GameConfig;
class LightView;
class Paperdoll;
class PaperdollManager;
class SpriteAppearances;
class SpriteManager;
class SpriteSheet;
class ThingType;

using AttachedEffectPtr = std::shared_ptr<AttachedEffect>;
using PaperdollPtr = std::shared_ptr<Paperdoll>;
using SpriteSheetPtr = std::shared_ptr<SpriteSheet>;
using ThingTypePtr = std::shared_ptr<ThingType>;

// Kinds of thing; NoCategory marks a type no reader has filled yet.
enum ThingCategory : uint8_t
{
    ThingCategoryItem = 0,
    ThingCategoryCreature = 1,
    ThingCategoryEffect = 2,
    ThingCategoryMissile = 3,
    ThingInvalidCategory = 4,
    ThingLastCategory = ThingInvalidCategory
};

// Default light of a thing without type and of a new creature.
struct Light
{
    uint8_t intensity = 0;
    uint8_t color = 215;
};

// The game session's world objects and its protocol.
class AttachableObject;
class Container;
class Creature;
class Item;
class LocalPlayer;
class Map;
class Player;
class ProtocolGame;
class Thing;
class Tile;

using ContainerPtr = std::shared_ptr<Container>;
using CreaturePtr = std::shared_ptr<Creature>;
using ItemPtr = std::shared_ptr<Item>;
using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
using PlayerPtr = std::shared_ptr<Player>;
using ProtocolGamePtr = std::shared_ptr<ProtocolGame>;
using ThingPtr = std::shared_ptr<Thing>;
using TilePtr = std::shared_ptr<Tile>;
using AttachableObjectPtr = std::shared_ptr<AttachableObject>;
