/*
 * Reads a particle description from a node tree into the ranges, sizes, colours and texture of a
 * particle type. Each child is offered to the range and size readers first, then matched against
 * the single-value keys. After the loop the colour lists get their fallbacks and are checked
 * against each other, and the texture is prepared. A key given twice keeps its last value, and an
 * unknown key is ignored.
 */
#include "particletype.h"

#include <string_view>

#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texturemanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/stdext/exception.h"

namespace {

// Pieces separated by white space; a functional colour such as "rgb(1, 2, 3)" stays one piece.
std::vector<std::string_view> splitList(std::string_view text)
{
    // The pieces are views into text, so the caller must keep that string alive while it uses
    // them.
    std::vector<std::string_view> pieces;
    std::size_t start = std::string_view::npos;
    int depth = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // One extra pass with an imaginary space closes the last piece: "red rgb(1, 2, 3)" gives
        // the ranges 0 to 3 and 4 to 16, the spaces inside the brackets being skipped over because
        // depth is 1 there.
        const char c = i < text.size() ? text[i] : ' ';
        const bool separator = depth == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
        if (separator) {
            if (start != std::string_view::npos) pieces.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
            continue;
        }
        if (start == std::string_view::npos) start = i;
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
    }
    return pieces;
}

template <typename T> std::vector<T> readList(const KLMLNodePtr& node, std::string_view what)
{
    // Held in a local because the pieces point into it. Text of white space alone gives an empty
    // list, which load replaces with a default.
    const std::string text = node->value<std::string>();
    std::vector<T> values;
    for (const std::string_view piece : splitList(text)) {
        T value{};
        if (!klml::castValue(std::string(piece), value))
            throw stdext::exception("invalid {} '{}' in '{}'", what, piece, node->tag());
        values.push_back(value);
    }
    return values;
}

float degrees(const KLMLNodePtr& node)
{
    return node->value<float>() * particles::DegreesToRadians;
}

// "name" sets both bounds, "min-name" and "max-name" one each.
bool readRange(const KLMLNodePtr& node, std::string_view key, float& min, float& max, bool angle)
{
    // The whole remainder after the four-character prefix must equal the key, so
    // "min-velocity-angle" is not taken for "velocity". False tells the caller to try the next
    // key.
    const std::string& tag = node->tag();
    const auto value = [&] { return angle ? degrees(node) : node->value<float>(); };
    if (tag == key) {
        min = max = value();
    } else if (tag.starts_with("min-") && std::string_view(tag).substr(4) == key) {
        min = value();
    } else if (tag.starts_with("max-") && std::string_view(tag).substr(4) == key) {
        max = value();
    } else {
        return false;
    }
    return true;
}

bool readSize(const KLMLNodePtr& node, Size& startSize, Size& finalSize)
{
    const std::string& tag = node->tag();
    if (tag == "size")
        startSize = finalSize = node->value<Size>();
    else if (tag == "start-size")
        startSize = node->value<Size>();
    else if (tag == "final-size")
        finalSize = node->value<Size>();
    else
        return false;
    return true;
}

} // namespace

void ParticleType::load(const KLMLNodePtr& node)
{
    for (const KLMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        // The chain stops at the first reader that accepts the tag. The last argument marks the
        // angles, which are given in degrees and stored in radians.
        if (readRange(child, "position-radius", minPositionRadius, maxPositionRadius, false) ||
            readRange(child, "position-angle", minPositionAngle, maxPositionAngle, true) ||
            readRange(child, "velocity", minVelocity, maxVelocity, false) ||
            readRange(child, "velocity-angle", minVelocityAngle, maxVelocityAngle, true) ||
            readRange(child, "acceleration", minAcceleration, maxAcceleration, false) ||
            readRange(child, "acceleration-angle", minAccelerationAngle, maxAccelerationAngle, true) ||
            readRange(child, "duration", minDuration, maxDuration, false) || readSize(child, startSize, finalSize))
            continue;

        if (tag == "name") {
            name = child->value<std::string>();
        } else if (tag == "ignore-physics-after") {
            ignorePhysicsAfter = child->value<float>();
        } else if (tag == "random-size-multiplier") {
            sizeMultiplier = child->value<PointF>();
        } else if (tag == "colors") {
            colors = readList<Color>(child, "colour");
        } else if (tag == "colors-stops") {
            colorsStops = readList<float>(child, "stop");
        } else if (tag == "texture") {
            texture = g_textures.getTexture(child->value<std::string>());
            // Null for a still texture, which is how the renderer tells the two kinds apart.
            animatedTexture = std::dynamic_pointer_cast<AnimatedTexture>(texture);
        } else if (tag == "composition-mode") {
            const std::string mode = child->value<std::string>();
            // The numbers are cast to CompositionMode when drawing, so they must match that enum.
            // An unknown mode keeps the current value.
            if (mode == "normal")
                compositionMode = 0;
            else if (mode == "multiply")
                compositionMode = 1;
            else if (mode == "addition")
                compositionMode = 2;
        }
    }

    // An empty list given in the file falls back as well.
    if (colors.empty()) colors.push_back(DefaultColor);
    if (colorsStops.empty()) colorsStops.push_back(0.0f);
    // Both lists must have the same length: three colours need three stops. Several colours
    // without any stops throw too, since the default list holds a single stop.
    if (colors.size() != colorsStops.size()) throw stdext::exception("particle colors must be equal to colorstops-1");

    if (texture) {
        texture->create();
        texture->setSmooth(true);
        texture->buildHardwareMipmaps();
    }
}
