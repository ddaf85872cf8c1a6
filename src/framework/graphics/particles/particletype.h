#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/color.h"
#include "framework/graphics/particles/particledeclarations.h"
#include "framework/klml/declarations.h"
#include "framework/stdext/point.h"
#include "framework/stdext/size.h"

class AnimatedTexture;
class Texture;

// How one particle looks, moves and lives, read from a "Particle" node of a klps file. Shared
// read-only by the emitters and the particles made from it once loaded.
struct ParticleType
{
    static constexpr Color DefaultColor{255, 255, 255, 128};

    void load(const KLMLNodePtr& node);

    std::string name;
    // A "colors" or "colors-stops" key replaces these.
    std::vector<Color> colors{DefaultColor};
    std::vector<float> colorsStops{0.0f};
    std::shared_ptr<Texture> texture;
    std::shared_ptr<AnimatedTexture> animatedTexture;
    int32_t compositionMode{0};
    Size startSize{32, 32};
    Size finalSize{32, 32};
    PointF sizeMultiplier{1.0f, 1.0f};
    float minPositionRadius{0.0f};
    float maxPositionRadius{3.0f};
    float minPositionAngle{0.0f};
    float maxPositionAngle{particles::FullTurn};
    float minVelocity{32.0f};
    float maxVelocity{64.0f};
    float minVelocityAngle{0.0f};
    float maxVelocityAngle{particles::FullTurn};
    float minAcceleration{32.0f};
    float maxAcceleration{64.0f};
    float minAccelerationAngle{0.0f};
    float maxAccelerationAngle{particles::FullTurn};
    float minDuration{0.0f};
    float maxDuration{10.0f};
    // Negative: physics applies for the whole life.
    float ignorePhysicsAfter{-1.0f};
};
