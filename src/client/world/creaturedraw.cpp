/*
 * Draws a creature in three settings: its body on the map, its light, and the name, bars and
 * pictures above it, plus a framed picture for widgets. On the map, draw() places the squares and
 * the scale, then hands over to drawOutfit(), which drawInRect() also uses and which layers
 * effects, paperdolls, mount, outfit and addons in a fixed order. The code shares the current draw
 * pool, whose scale, shader, composition mode and selected type are global to the frame, so what
 * is set for one part is put back before the next caller draws. Marking and highlighting are
 * second passes of the same outfit in a flat colour.
 */
#include <algorithm>
#include <cmath>

#include "client/appearance/animationphases.h"
#include "client/appearance/attachedeffect.h"
#include "client/appearance/paperdoll.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"           // the session's version, features and local player
#include "client/game/gameconfig.h"     // the game configuration, read by every layer
#include "client/map/lightview.h"       // drawing hands its lights to the light view
#include "client/map/map.h"             // the map's ambient light
#include "client/map/mapviewdrawinfo.h" // creatures draw into the map view's frame
#include "client/world/creature.h"
#include "client/world/localplayer.h"
#include "client/world/statictext.h"
#include "framework/core/clock.h"
#include "framework/core/graphicalapplication.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/shadermanager.h"
#include "framework/graphics/texture.h"
#include "framework/ui/uiwidget.h"

namespace {

// A creature of this type never gets an information overlay, but its body is still drawn at zero
// health in the versions that hide the dead.
constexpr uint8_t HiddenCreatureType = 5;
constexpr uint16_t DeadHiddenVersion = 1273;
constexpr uint16_t NpcBarlessVersion = 1100;
constexpr uint16_t ServerIconsVersion = 1281;

// Separate bits of the flags given to drawInfoOverlay(), tested with &, so they combine freely: 12
// asks for health bars and names.
constexpr uint32_t FlagHealthBars = 4;
constexpr uint32_t FlagNames = 8;
constexpr uint32_t FlagManaBar = 16;
constexpr uint32_t FlagHarmony = 32;

const Color NpcFullHealth(102, 204, 255);
const Color ManaShieldColour(128, 0, 128);
const Color ManaColour(0, 0, 255);
const Color HarmonyLit(255, 152, 84);
const Color Unlit(64, 64, 64);
const Color SereneLit(212, 55, 255);

// Inner pixels of a bar: its row is 31 wide and loses one border pixel on each side. The five
// harmony cells are laid out for the same width, so a change here must reach them too.
constexpr int BarFill = 29;

// Without a current pool the scale is 1, so callers can do their arithmetic without testing for
// one. The value is read anew by each drawing method, which is how drawOutfit() picks up the scale
// that draw() sets.
float poolScale()
{
    const DrawPool* pool = g_drawPool.getCurrentPool();
    return pool ? pool->getScaleFactor() : 1.0f;
}

// Each coordinate is cut toward zero, not rounded: (-3, 5) at 1.5 gives (-4, 7). Scaling a sum of
// offsets once therefore can differ by a pixel from adding offsets that were scaled apart.
Point scaled(const Point& point, float scale)
{
    return Point(static_cast<int>(point.x * scale), static_cast<int>(point.y * scale));
}

// Moved inside the bounds, its size kept.
Rect clampedInto(Rect rect, const Rect& bounds)
{
    // Right and bottom are handled first so that left and top win: a rectangle larger than the
    // bounds ends flush with their top left corner and sticks out at the other side, keeping the
    // start of a long name visible.
    if (rect.right() > bounds.right()) rect.translate(bounds.right() - rect.right(), 0);
    if (rect.bottom() > bounds.bottom()) rect.translate(0, bounds.bottom() - rect.bottom());
    if (rect.left() < bounds.left()) rect.translate(bounds.left() - rect.left(), 0);
    if (rect.top() < bounds.top()) rect.translate(0, bounds.top() - rect.top());
    return rect;
}

// A bar row: the black background and the fill of that many of its 29 inner pixels.
void drawBarRow(const Rect& row, int fill, const Color& colour)
{
    g_drawPool.addFilledRect(row, Color::black);
    // Both corners belong to the rectangle, so a fill of 29 covers left + 1 to left + 29 and
    // leaves the border free. A fill of 0 would put the right corner left of the left one, hence
    // the test.
    if (fill > 0)
        g_drawPool.addFilledRect(Rect(Point(row.left() + 1, row.top() + 1), Point(row.left() + fill, row.bottom() - 1)),
                                 colour);
}

int ratioFill(uint32_t value, uint32_t maximum)
{
    // A maximum of 0 counts as full, which also avoids the division by zero. Otherwise the fill is
    // cut down: 50 of 200 gives 0.25 * 29 = 7.25, so 7 pixels.
    const double ratio = maximum == 0 ? 1.0 : static_cast<double>(value) / maximum;
    return static_cast<int>(ratio * BarFill);
}

} // namespace

uint16_t Creature::getCurrentAnimationPhase(bool mount)
{
    if (!canAnimate()) return 0;
    // Asking for the mount's phase without having a mount falls back to the creature's own thing
    // type.
    ThingType* type = mount ? getMountType() : nullptr;
    if (!type) type = getThingType();
    if (!type) return 0;

    PhaseChoice choice;
    choice.animators = PhaseChoice::Animators::IdleOrMoving;
    choice.walkPhase = m_walkAnimationPhase;
    // The fallback is set only here: types that always animate follow the clock even when
    // standing, others follow the walk phase. With the walk animation disabled neither is chosen
    // and the default of PhaseChoice stays.
    if (type->isAnimateAlways())
        choice.fallback = PhaseChoice::Fallback::ClockSecond;
    else if (!isDisabledWalkAnimation())
        choice.fallback = PhaseChoice::Fallback::Walk;
    return static_cast<uint16_t>(choosePhase(*type, choice, g_clock.millis()));
}

// Squares go first so that the outfit covers them. They use the pool's scale, while the outfit may
// be drawn with the creature's own scale factor on top of it.
void Creature::draw(const Point& dest, bool drawThings, LightView* /*lightView*/)
{
    if (!canBeSeen() || !canDraw()) return;
    if (isDead() && g_game.getClientVersion() >= DeadHiddenVersion && m_type != HiddenCreatureType) return;
    if (!drawThings) return;

    const float scale = poolScale();
    const int S = g_gameConfig.getSpriteSize();
    const Point displacement = getDisplacement();
    if (m_showTimedSquare) {
        // The line is 2 pixels at scale 1 but at least 1, since 2 * 0.25 would be cut to 0 and the
        // square would vanish. The inset of 2 and the side of 28 keep this square inside a 32
        // pixel static square, so both can show at once.
        const uint16_t width = std::max(1, static_cast<int>(2 * scale));
        const Point corner = dest + scaled(m_walkOffset - displacement + Point(2, 2), scale);
        const int side = static_cast<int>(28 * scale);
        g_drawPool.addBoundingRect(Rect(corner, Size(side, side)), m_timedSquareColor, width);
    }
    if (m_showStaticSquare) {
        const uint16_t width = std::max(1, static_cast<int>(2 * scale));
        const Point corner = dest + scaled(m_walkOffset - displacement, scale);
        const int side = static_cast<int>(S * scale);
        g_drawPool.addBoundingRect(Rect(corner, Size(side, side)), m_staticSquareColor, width);
    }

    Point point = dest + scaled(m_walkOffset, scale);
    // The creature's factor is added to the pool's scale, not multiplied: a factor of 1.5 in a
    // pool at 2 gives 2.5.
    const float drawScale = getScaleFactor() + (scale - 1);
    if (drawScale != scale) {
        // Grown about the centre of the outfit.
        const float growth = drawScale - scale;
        // Half of sprite size plus displacement, times the growth, is moved back up and left. With
        // a sprite size of 32, a displacement of 8 and a growth of 0.5 that is 20 * 0.5 = 10
        // pixels.
        point -= Point(static_cast<int>(static_cast<int>((S + displacement.x) * 0.5) * growth),
                       static_cast<int>(static_cast<int>((S + displacement.y) * 0.5) * growth));
        if (DrawPool* pool = g_drawPool.getCurrentPool()) pool->setScaleFactor(drawScale);
    }

    // The pool must already hold the new scale here, because drawOutfit() reads it from the pool.
    // The silhouette pass uses the same point and so covers the outfit exactly; a mark takes
    // precedence over a highlight.
    drawOutfit(point, Color::white);
    if (isMarked())
        drawOutfit(point, getMarkedColor());
    else if (isHighlighted())
        drawOutfit(point, getHighlightColor());

    // Put back because the pool is shared: whatever is drawn next would otherwise take this
    // creature's size.
    if (drawScale != scale)
        if (DrawPool* pool = g_drawPool.getCurrentPool()) pool->setScaleFactor(scale);
}

// Works with two points: base stays on the ground, while point is raised by a jump or a bounce and
// carries the outfit. Attached effects receive both, the particles only base, so they do not rise
// with the creature.
void Creature::drawOutfit(const Point& dest, const Color& color)
{
    const bool silhouette = color != Color::white;
    const float scale = poolScale();
    const Point base = dest;
    Point point = dest;
    // A jump replaces the bounce while it lasts; the two lifts are never added. Both move the
    // picture left as well as up.
    if (m_jumpOffset.x != 0 || m_jumpOffset.y != 0) {
        point -= Point(static_cast<int>(std::round(scale * m_jumpOffset.x)),
                       static_cast<int>(std::round(scale * m_jumpOffset.y)));
    } else if (m_bounce.height != 0 && m_bounce.speed != 0) {
        const int lift = getBounceOffset(scale);
        point -= Point(lift, lift);
    }

    // The replace-colour shader must remain set for the whole silhouette pass. That is why the
    // effects, the mount and outfit shaders and the colour masks are all left out of it.
    if (silhouette) {
        if (g_painter) g_drawPool.setShaderProgram(g_painter->getReplaceColorProgram());
    } else {
        drawAttachedEffect(base, point, nullptr, false);
    }

    // Hides only the body, mount and paperdolls. The attached effects before and after this block
    // are still drawn.
    if (!isOwnerHidden()) {
        // One phase is taken for the outfit and its paperdolls, so clothing and body stay in step.
        // The mount asks for a phase of its own further down.
        const auto phase = getCurrentAnimationPhase(false);
        drawPaperdolls(point, phase, false, color);

        ThingType* type = getThingType();
        if (m_outfit.category == ThingCategoryCreature && type) {
            if (ThingType* mount = getMountType()) {
                // The shift to the mount is not undone, only followed by the creature's own
                // displacement, so the outfit and the on-top paperdolls sit on the mount. With
                // displacements of (10, 12) for the mount and (8, 8) for the creature at scale 1,
                // they end up at (-2, -4) from the start.
                point -= scaled(mount->getDisplacement(), scale);
                if (!silhouette && m_mountShaderId != 0)
                    g_drawPool.setShaderProgram(g_shaders.getShaderById(m_mountShaderId), true);
                mount->draw(point, 0, m_patternX, 0, 0, getCurrentAnimationPhase(true), color);
                point += scaled(getDisplacement(), scale);
            }

            // A shader that needs a frame gets one from the thing type's own framed draw.
            const PainterShaderProgramPtr shader =
                !silhouette && m_shaderId != 0 ? g_shaders.getShaderById(m_shaderId) : nullptr;
            // The masks are layers 1 to 4 of the outfit, so a type with a single layer has nothing
            // to tint.
            const bool colourMasks = m_drawOutfitColor && !silhouette && type->getLayers() > 1;
            for (int y = 0; y < type->getNumPatternY(); ++y) {
                // Pattern 0 is the body and is always drawn; pattern y needs bit y - 1 of the
                // addons. Addons of 2 draw patterns 0 and 2, addons of 3 draw 0, 1 and 2.
                if (y > 0 && !(m_outfit.addons & (1 << (y - 1)))) continue;
                if (shader) g_drawPool.setShaderProgram(shader, true);
                type->draw(point, 0, m_patternX, y, m_patternZ, phase, color);
                if (!colourMasks) continue;
                // Multiplying tints the layer 0 just drawn, so each mask has to follow its own
                // base. The mode is reset within the loop, as the next addon's base would
                // otherwise be multiplied into the body instead of covering it.
                g_drawPool.setCompositionMode(CompositionMode::Multiply);
                type->draw(point, 4, m_patternX, y, m_patternZ, phase, m_outfit.headColor);
                type->draw(point, 1, m_patternX, y, m_patternZ, phase, m_outfit.bodyColor);
                type->draw(point, 2, m_patternX, y, m_patternZ, phase, m_outfit.legsColor);
                type->draw(point, 3, m_patternX, y, m_patternZ, phase, m_outfit.feetColor);
                g_drawPool.resetCompositionMode();
            }

            drawPaperdolls(point, phase, true, color);
        } else if (type) {
            // An item worn as an outfit plays its own animation; other things cycle by the clock.
            const bool effect = m_outfit.category == ThingCategoryEffect;
            PhaseChoice choice;
            choice.animators =
                m_outfit.category == ThingCategoryItem ? PhaseChoice::Animators::Idle : PhaseChoice::Animators::None;
            choice.fallback = PhaseChoice::Fallback::Clock;
            choice.ticks = effect ? g_gameConfig.getInvisibleTicksPerFrame() : g_gameConfig.getItemTicksPerFrame();
            choice.innerPhases = effect;
            const int outfitPhase = choosePhase(*type, choice, g_clock.millis());
            if (!silhouette && m_shaderId != 0) g_drawPool.setShaderProgram(g_shaders.getShaderById(m_shaderId), true);
            // Here the displacement is taken off by hand and only layer 0 with the first patterns
            // is used: no addons, colour masks, mount or on-top paperdolls.
            type->draw(point - scaled(getDisplacement(), scale), 0, 0, 0, 0, outfitPhase, color);
        }
    }

    if (silhouette) {
        g_drawPool.resetShaderProgram();
    } else {
        drawAttachedEffect(base, point, nullptr, true);
        drawAttachedParticlesEffect(base);
    }
}

// Called once below and once above the outfit, with onTop telling the passes apart. The list is
// kept in order of priority, so later paperdolls cover earlier ones.
void Creature::drawPaperdolls(const Point& dest, uint16_t phase, bool onTop, const Color& color)
{
    if (m_paperdolls.empty()) return;
    const bool mounted = m_outfit.mount != 0;
    for (const auto& paperdoll : m_paperdolls) paperdoll->draw(dest, phase, mounted, onTop, true, color);
}

void Creature::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView) return;
    const float scale = poolScale();
    const int S = g_gameConfig.getSpriteSize();

    // A copy, so the adjustments below affect this frame only and leave the creature's stored
    // light alone.
    Light light = getLight();
    if (isLocalPlayer() && (g_map.getLight().intensity < 64 || m_position.z > g_gameConfig.getMapSeaFloor())) {
        // The own character always gives a glimmer in the dark.
        if (light.intensity == 0)
            light.intensity = 2;
        else if (light.color == 0 || light.color > 215)
            light.color = 215;
    }
    // The source lies in the middle of the square, half a sprite from its corner, and follows the
    // walk offset so that the light glides along with the step.
    if (light.intensity > 0) lightView->addLightSource(dest + scaled(m_walkOffset + Point(S / 2, S / 2), scale), light);

    const Point effectPoint = dest + scaled(m_walkOffset, scale);
    // An effect's light pass draws its children's lights too.
    for (const auto& effect : getAttachedEffects()) effect->drawLight(effectPoint, lightView);
    // A paperdoll draws only in the pass of its own on-top setting, so one of the two adds its light.
    if (m_paperdolls.empty()) return;
    const bool mounted = m_outfit.mount != 0;
    for (const auto& paperdoll : m_paperdolls) {
        paperdoll->draw(dest, 0, mounted, false, false, Color::white, lightView);
        paperdoll->draw(dest, 0, mounted, true, false, Color::white, lightView);
    }
}

// Draws the outfit as if on a map square, but into its own frame, so that outfits of different
// sizes can be fitted to the same widget. Nothing is drawn when there is no current pool to own
// the frame.
void Creature::drawInRect(const Rect& rect, uint8_t size, bool center)
{
    if (!canDraw()) return;
    const int S = g_gameConfig.getSpriteSize();
    int exact = getExactSize();
    // Unless the configuration asks for the cropped size, the larger of both sizes is used for
    // centring.
    if (!g_gameConfig.isUseCropSizeForUIDraw()) {
        const ThingType* type = getThingType();
        exact = std::max<int>(exact, type ? type->getRealSize() : 0);
    }

    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool) return;
    pool->bindFrameBuffer(Size(2 * S, 2 * S));
    // With a sprite size of 32 and an exact size of 40, k is 40 + 12 - 32 = 20. A picture whose
    // lower right edge lies at k + 32 = 52 then has 12 of the 64 pixels free on each side. Without
    // centring k is one sprite, which places it at the lower right of the frame.
    const int k = center ? exact + (2 * S - exact) / 2 - S : S;
    const Point point = getDisplacement() + Point(k, k);
    drawOutfit(point, Color::white);
    if (isMarked())
        drawOutfit(point, getMarkedColor());
    else if (isHighlighted())
        drawOutfit(point, getHighlightColor());
    // A non-white outfit colour means a silhouette, so the draw colour (a widget's image colour)
    // tints and fades the finished picture instead: each channel, alpha included, is multiplied.
    if (m_drawColor != Color::white) {
        g_drawPool.setCompositionMode(CompositionMode::Light, true);
        // Given in frame coordinates and covering the whole frame, so it has to come before the
        // frame is released.
        g_drawPool.addFilledRect(Rect(0, 0, 2 * S, 2 * S), m_drawColor);
    }
    pool->releaseFrameBuffer(size != 0 ? Rect(rect.topLeft(), Size(size, size)) : rect);
}

// Works in screen coordinates: it finds a reference point, lays out name and bar around it, then
// draws rows downward and hangs the pictures from the lowest one. The pool selected on entry is
// selected again at the end.
void Creature::drawInfoOverlay(const MapViewDrawInfo& info, const Point& dest, uint32_t flags)
{
    if (m_type == HiddenCreatureType || isDead() || !canBeSeen()) return;
    if (!(flags & (FlagHealthBars | FlagNames | FlagManaBar | FlagHarmony))) return;
    if (!info.isInRange(m_position)) return;

    const DrawPoolType previousPool = g_drawPool.getCurrentType();
    if (g_gameConfig.isDrawingInformationByWidget()) {
        if (m_widgetInformation) m_widgetInformation->draw(info.dest, DrawPoolType::ForegroundUI);
        return;
    }

    // The reference point: the top middle of the creature on the map view's screen.
    const bool noDisplacement = g_game.getFeature(Qel::GameSignedDisplacement);
    const int dx = noDisplacement ? 0 : getDisplacementX();
    const int dy = noDisplacement ? 0 : getDisplacementY();
    const int elevation = -getDrawElevation();
    const int jx = static_cast<int>(std::round(m_jumpOffset.x));
    const int jy = static_cast<int>(std::round(m_jumpOffset.y));
    // Offsets in map pixels are scaled, made relative to the visible source area, stretched to the
    // screen and moved to the view's corner. With no offsets, a scale of 1, dest.x 96, source left
    // 32, a stretch of 2 and a view starting at 10, x is (16 - 32 + 96) * 2 + 10 = 170.
    int x = static_cast<int>((static_cast<int>((elevation - dx - jx + m_walkOffset.x + 16) * info.scaleFactor) -
                              info.source.left() + dest.x) *
                             info.horizontalStretch) +
            info.dest.left();
    int y = static_cast<int>((static_cast<int>((m_walkOffset.y - jy - dy - 2 + elevation) * info.scaleFactor) -
                              info.source.top() + dest.y) *
                             info.verticalStretch) +
            info.dest.top();

    const float informationScale = g_app.getCreatureInformationScale();
    const bool scaledOverlay = informationScale != 1.0f;
    if (scaledOverlay) {
        // Amounts to dividing by the scale, because the transform set later multiplies by it: at a
        // scale of 2, x 300 becomes 150 and lands on 300 again. Only the size of the overlay
        // changes, not its anchor.
        x = static_cast<int>(x - x * (1 - 1 / informationScale));
        y = static_cast<int>(y - y * (1 - 1 / informationScale));
    }

    const Size& nameSize = m_name.getTextSize();
    const bool cropOffset = g_gameConfig.isAdjustCreatureInformationBasedCropSize();
    const int crop = cropOffset ? getExactSize() : 12;
    const int nameLeft = static_cast<int>(x - nameSize.width() * 0.5);
    Rect nameRect(nameLeft, y - crop, nameSize.width(), nameSize.height());
    const int barLeft = static_cast<int>(x - 15.5);
    Rect barRect(barLeft, y - (cropOffset ? crop - nameSize.height() : 0), 31, 4);
    // Keeps the bar clear of a tall name. With the fixed crop of 12, a name 14 high spans y - 12
    // to y + 1, so the bar moves from y to y + 3.
    if (barRect.top() - nameRect.bottom() < 2) barRect.moveTo(barRect.left(), nameRect.bottom() + 2);

    const LocalPlayerPtr& localPlayer = g_game.getLocalPlayer();
    const bool isLocal = localPlayer && localPlayer.get() == this;
    // Clamping compares with the view's screen rectangle, which makes sense only while no
    // transform is going to be applied to these coordinates.
    if (!scaledOverlay) {
        nameRect = clampedInto(nameRect, info.dest);
        barRect = clampedInto(barRect, info.dest);
        auto gap = static_cast<uint8_t>(12 * info.scaleFactor);
        if (isLocal) gap = static_cast<uint8_t>(2 * info.scaleFactor * gap);
        // Clamping moves name and bar separately and can push one onto the other. The one held by
        // the edge stays and the other is set apart from it by the gap: at a scale of 1 that is 12
        // pixels, or 24 for the own character.
        if (nameRect.top() == info.dest.top()) barRect.moveTo(barRect.left(), nameRect.top() + gap);
        if (barRect.bottom() == info.dest.bottom()) nameRect.moveTo(nameRect.left(), barRect.top() - gap);
    }

    // Whole-number division: 50 percent gives 14 pixels and 3 percent gives 0, an all-black bar.
    // The initial value of 101, before any health is set, still gives 29.
    const int healthFill = m_healthPercent * BarFill / 100;
    const bool npcColour = isNpc() && m_healthPercent == 100 && g_game.getFeature(Qel::GameNpcColour);
    // The name is drawn in this colour too, so name and bar always match.
    const Color& barColour = npcColour ? NpcFullHealth : m_informationColor;

    g_drawPool.select(DrawPoolType::CreatureInformation);
    g_drawPool.setDrawOrder(DrawOrder::First);
    if (scaledOverlay) {
        g_drawPool.pushTransformMatrix();
        g_drawPool.scale(informationScale);
    }

    // Follows the last row drawn, so the pictures move down as rows are added. It starts at the
    // health bar's place even when that bar is not drawn.
    Rect lowest = barRect;
    if ((flags & FlagHealthBars) && !(isNpc() && g_game.getClientVersion() >= NpcBarlessVersion)) {
        drawBarRow(barRect, healthFill, barColour);
        if ((flags & FlagManaBar) && isLocal) {
            const uint8_t vocation = localPlayer->getVocation();
            const bool shielded = vocation == 3 || vocation == 4 || vocation == 13 || vocation == 14;
            // The maximum is tested here because ratioFill() treats 0 as full, which would show a
            // complete shield bar to a character without one.
            if (shielded && localPlayer->getMaxManaShield() > 0) {
                // Moving by one less than the height lets neighbouring rows share a border line:
                // rows 4 high start at 100, 103 and 106.
                lowest.translate(0, lowest.height() - 1);
                drawBarRow(lowest, ratioFill(localPlayer->getManaShield(), localPlayer->getMaxManaShield()),
                           ManaShieldColour);
            }
            lowest.translate(0, lowest.height() - 1);
            drawBarRow(lowest, ratioFill(localPlayer->getMana(), localPlayer->getMaxMana()), ManaColour);
        }
    }
    if ((flags & FlagHarmony) && isLocal && g_game.getFeature(Qel::GameMonk)) {
        const uint8_t vocation = localPlayer->getVocation();
        if (vocation == 5 || vocation == 15) {
            Rect row = lowest;
            row.translate(0, row.height() - 1);
            g_drawPool.addFilledRect(row, Color::black);
            for (int i = 0; i < 5; ++i) {
                // Five cells of 5 pixels with 1 between them fill the 29 inner pixels exactly: the
                // first covers 1 to 5, the last 25 to 29. A harmony of 3 lights the first three.
                const int left = row.left() + 1 + 6 * i;
                g_drawPool.addFilledRect(Rect(Point(left, row.top() + 1), Point(left + 4, row.bottom() - 1)),
                                         localPlayer->getHarmony() > i ? HarmonyLit : Unlit);
            }
            const int centre = (row.left() + row.right()) / 2;
            // Centred under the row and sharing its lower border. For a row from 100 to 130 the
            // centre is 115, the marker spans 109 to 121 and its fill 110 to 120.
            Rect marker(Point(centre - 6, row.bottom()), Size(13, row.height()));
            g_drawPool.addFilledRect(marker, Color::black);
            g_drawPool.addFilledRect(Rect(Point(centre - 5, marker.top() + 1), Point(centre + 5, marker.bottom() - 1)),
                                     localPlayer->isSerene() ? SereneLit : Unlit);
            // Takes the marker's height but the full row's left edge and width, since the pictures
            // are placed from the left edge of the bars, not of the narrow marker.
            lowest = Rect(row.bottomLeft(), row.size());
        }
    }

    // Names and pictures use the second order so that they come above the bars, which are in the
    // first.
    g_drawPool.setDrawOrder(DrawOrder::Second);
    if (flags & FlagNames) {
        const PainterShaderProgramPtr shader = m_nameShader.empty() ? nullptr : g_shaders.getShader(m_nameShader);
        if (shader) g_drawPool.setShaderProgram(shader);
        m_name.draw(nameRect, barColour);
        if (shader) g_drawPool.resetShaderProgram();
        if (m_text) {
            const Size& textSize = m_text->getCachedText().getTextSize();
            // Placed from the reference point, not from the lowest row, so extra bars do not move
            // it. It shows only together with the names.
            const Rect textRect(static_cast<int>(x - textSize.width() * 0.5), y + 15, textSize.width(),
                                textSize.height());
            m_text->drawText(textRect.center(), textRect);
        }
    }

    const int bx = lowest.left();
    const int by = lowest.top();
    const auto picture = [](const TexturePtr& texture, int px, int py) {
        if (texture) g_drawPool.addTexturedPos(texture, px, py);
    };
    // Skull and icon share one place, so an icon drawn later covers the skull; emblem and type sit
    // 11 pixels lower. The halves are cut off: with bx at 100 the skull is at 127.
    if (m_skull != 0) picture(m_skullTexture, static_cast<int>(bx + 27.5), by + 5);
    if (m_shield != 0 && m_showShieldTexture) picture(m_shieldTexture, static_cast<int>(bx + 15.5), by + 5);
    if (m_emblem != 0) picture(m_emblemTexture, static_cast<int>(bx + 27.5), by + 16);
    if (m_type != 255) picture(m_typeTexture, static_cast<int>(bx + 39.5), by + 16);
    if (m_icon != 0) picture(m_iconTexture, static_cast<int>(bx + 27.5), by + 5);
    if (g_gameConfig.isDrawingTyping() && m_typing)
        picture(getTypingIconTexture(), static_cast<int>(x + nameSize.width() * 0.5 + 2), nameRect.top() - 4);

    if (g_game.getClientVersion() >= ServerIconsVersion && m_icons) {
        int row = by + 5;
        for (const IconPicture& icon : m_icons->pictures) {
            // Skipped before the row advances, so a picture without a texture leaves no gap. The
            // others are 14 pixels apart, at by + 5, by + 19 and so on.
            if (!icon.texture) continue;
            const Rect at(Point(static_cast<int>(bx + 27.5), row), icon.clip.size());
            g_drawPool.addTexturedRect(at, icon.texture, icon.clip);
            if (icon.count != 0) {
                CachedText& number = m_icons->numberText;
                // One text object serves all pictures, so it has to spell this picture's count
                // before its size is read and it is drawn.
                if (m_icons->numberTextCount != icon.count) {
                    number.setText(std::to_string(icon.count));
                    m_icons->numberTextCount = icon.count;
                }
                const Size& textSize = number.getTextSize();
                // Centres the number on the picture's height: a picture 12 high with text 9 high
                // starts it (12 - 9 + 1) / 2 = 2 pixels down.
                number.draw(Rect(at.right() + 2, row + (icon.clip.height() - textSize.height() + 1) / 2,
                                 textSize.width(), textSize.height()),
                            Color::white);
            }
            row += 14;
        }
    }

    // The transform was pushed onto the creature-information pool, so it has to be popped, and the
    // order reset, before the previous pool is selected.
    if (scaledOverlay) g_drawPool.popTransformMatrix();
    g_drawPool.setDrawOrder(DrawOrder::First);
    g_drawPool.select(previousPool);
}
