// The image layer: its style keys, loading from a path or base64 data, and its cached geometry.
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/crypt.h"
#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/textureatlas.h"
#include "framework/graphics/texturemanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/stdext/string.h"
#include "framework/ui/uistylekeys.h"
#include "framework/ui/uiwidget.h"

namespace {

// Splits at the separator and drops empty pieces: "a::b" gives "a" and "b". The pieces are views
// into the text, so the caller has to keep it alive while using them.
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        const std::string_view piece = text.substr(0, end);
        if (!piece.empty()) pieces.push_back(piece);
        // Has to come before the prefix is removed: npos + 1 wraps to 0, nothing would be cut off
        // and the loop would not end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return pieces;
}

// The centred crop of the whole texture with the destination's aspect ratio.
Rect fixedRatioSource(const Size& dest, const Size& texture)
{
    const int dw = dest.width(), dh = dest.height();
    const int tw = texture.width(), th = texture.height();
    int sw = tw, sh = th;
    // A destination with a zero side keeps the whole texture, which also avoids dividing by zero.
    if (dw != 0 && dh != 0) {
        // Starts from the full height. A 200x100 texture for a 50x50 destination gives a width of
        // 100, cropped from x = 50. For 300x100 the width would be 300, more than the texture has,
        // so the full width of 200 is kept with a height of 66, cropped from y = 17.
        sw = th * dw / dh;
        if (sw > tw) {
            sw = tw;
            sh = tw * dh / dw;
        } else {
            sh = th;
        }
    }
    Point start(0, 0);
    if (sh < th)
        start = Point(0, (th - sh) / 2);
    else if (sw < tw)
        start = Point((tw - sw) / 2, 0);
    return Rect(start, Size(sw, sh));
}

// Both points belong to the rect: x from 0 to 3 is 4 wide. Hence the -1 and +1 terms in the border
// pieces of drawImage.
Rect corners(int x1, int y1, int x2, int y2)
{
    return Rect(Point(x1, y1), Point(x2, y2));
}

} // namespace

// Goes over the node twice. The second pass meets image-smooth again, but no branch there takes
// it.
void UIWidget::parseImageStyle(const KLMLNodePtr& styleNode)
{
    // Smoothing first, so that a source earlier in the node loads with it.
    uistyle::forEachKey(
        styleNode, [](const KLMLNode& node) { return !node.isNull() && node.tag() == "image-smooth"; },
        [this](bool, const KLMLNodePtr& node) { setImageSmooth(node->value<bool>()); });

    const auto imageKey = [](const KLMLNode& node) { return !node.isNull() && node.tag().starts_with("image-"); };
    uistyle::forEachKey(styleNode, imageKey, [this](bool, const KLMLNodePtr& node) {
        // A named copy, because key is a view into it.
        const std::string tag = node->tag();
        // Cuts off the 6 characters of "image-", which the filter has already required:
        // "image-offset-x" becomes "offset-x".
        const std::string_view key = std::string_view(tag).substr(6);
        if (key == "source") {
            const std::string value = node->value();
            std::vector<std::string_view> pieces = nonEmptyPieces(value, ':');
            // An empty value, or one made only of colons, reads as "none" and clears the image.
            if (pieces.empty()) pieces.push_back("none");
            // "base64:abcd" gives the data "abcd", and a value without a colon is taken as a path.
            // With two or more pieces the second is the source, whatever the first says.
            const bool base64 = pieces.size() >= 2 && pieces[0] == "base64";
            const std::string_view source = pieces.size() >= 2 ? pieces[1] : pieces[0];
            if (source.empty() || source == "none")
                setImageSource({}, base64);
            else if (base64)
                setImageSource(std::string(source), true);
            else
                setImageSource(stdext::resolve_path(source, node->source()), false);
        } else if (key == "offset-x") {
            setImageOffsetX(node->value<int>());
        } else if (key == "offset-y") {
            setImageOffsetY(node->value<int>());
        } else if (key == "offset") {
            setImageOffset(node->value<Point>());
        } else if (key == "width") {
            setImageWidth(node->value<int>());
        } else if (key == "height") {
            setImageHeight(node->value<int>());
        } else if (key == "size") {
            setImageSize(node->value<Size>());
        } else if (key == "rect") {
            setImageRect(node->value<Rect>());
        } else if (key == "clip") {
            setImageClip(node->value<Rect>());
        } else if (key == "fixed-ratio") {
            setImageFixedRatio(node->value<bool>());
        } else if (key == "repeated") {
            setImageRepeated(node->value<bool>());
        } else if (key == "color") {
            setImageColor(node->value<Color>());
        } else if (key == "border-top") {
            setImageBorderTop(node->value<int>());
        } else if (key == "border-right") {
            setImageBorderRight(node->value<int>());
        } else if (key == "border-bottom") {
            setImageBorderBottom(node->value<int>());
        } else if (key == "border-left") {
            setImageBorderLeft(node->value<int>());
        } else if (key == "border") {
            setImageBorder(node->value<int>());
        } else if (key == "auto-resize") {
            setImageAutoResize(node->value<bool>());
        } else if (key == "individual-animation") {
            setImageIndividualAnimation(node->value<bool>());
        }
    });
}

// Replaces the image, restarts its animation and fits the widget to it. An empty source drops the
// texture and the path and returns before the fitting, so the widget keeps its size.
void UIWidget::setImageSource(const std::string& source, bool base64)
{
    dropImageCache();
    if (source.empty()) {
        m_imageTexture.reset();
        m_imageSource.clear();
        return;
    }

    if (base64) {
        // A malformed text raises here, before anything but the cache changed.
        std::istringstream data(Crypt::base64Decode(source));
        m_imageTexture = g_textures.loadTexture(data);
    } else {
        m_imageSource = source;
        m_imageTexture = g_textures.getTexture(source, isImageSmooth());
    }
    // When no texture came back, the former one is already gone and the widget keeps its rect.
    if (!m_imageTexture) return;

    if (m_imageTexture->isAnimatedTexture()) {
        // With individual animation the widget counts from its own timer and frame. Otherwise the
        // animation inside the texture object restarts, which shows wherever else that object is
        // drawn.
        if (isImageIndividualAnimation()) {
            m_imageAnimationTimer.restart(g_clock.millis());
            m_imageAnimationFrame = 0;
        } else {
            std::static_pointer_cast<AnimatedTexture>(m_imageTexture)->restart();
        }
    }

    // The fit stands first in the condition because widgets without an HTML node need it too. Only
    // if it changed the rect of an HTML widget are the auto-height ancestors, a flex parent and
    // the siblings' flow told about it.
    if (fitToImageTexture() && m_htmlNode) {
        invalidateAutoHeightAncestors();
        scheduleParentFlexPass();
        refreshHtmlSize(true);
    }
}

// Fills in missing dimensions from the texture, or takes both from it when auto-resize is on.
// Without auto-resize, a rect 120 wide and 0 high with a 32x16 texture becomes 120x16, and a valid
// rect is left alone.
bool UIWidget::fitToImageTexture()
{
    if (!m_imageTexture || (m_rect.isValid() && !isImageAutoResize())) return false;
    const Size current = m_rect.size();
    const Size texture = m_imageTexture->getSize();
    const int width = current.width() <= 0 || isImageAutoResize() ? texture.width() : current.width();
    const int height = current.height() <= 0 || isImageAutoResize() ? texture.height() : current.height();
    const Rect before = m_rect;
    setRect(Rect(m_rect.topLeft(), Size(width, height)));
    // The limits in setRect can cancel the fit: a 40x40 widget with a 40x40 maximum stays as it is
    // for a 64x64 texture and gives false.
    return m_rect != before;
}

// Rebuilds the coordinates only when the screen rect or the atlas region changed, then adds them
// to the current pool. A change to another input, such as the clip or a border, has to drop the
// cache to become visible.
void UIWidget::drawImage(const Rect& screenCoords)
{
    if (!m_imageTexture || !screenCoords.isValid()) return;

    const AtlasRegion* region = currentAtlasRegion(m_imageTexture.get());
    // The cached coordinates include the region's position in the atlas, so they are of no use
    // once the region differs.
    if (region != m_imageAtlasRegion) {
        m_imageAtlasRegion = region;
        dropImageCache();
    }

    if (screenCoords != m_imageCachedRect) {
        m_imageCachedRect = screenCoords;
        m_imageCoords->clear();

        const Rect& offset = m_imageRect;
        // A valid image rect gives place and size relative to the widget's corner: with the widget
        // at (100, 50), a rect from (4, 4) to (19, 19) lands on (104, 54) to (119, 69). An invalid
        // one only shifts the widget's own rect by its left and top.
        const Rect dest = offset.isValid()
                              ? corners(screenCoords.left() + offset.left(), screenCoords.top() + offset.top(),
                                        screenCoords.left() + offset.right(), screenCoords.top() + offset.bottom())
                              : screenCoords.translated(offset.left(), offset.top());
        const Size textureSize = m_imageTexture->getSize();
        // Stays in the texture's own coordinates. The atlas shift is added in addPiece.
        Rect source = m_imageClip.isValid() ? m_imageClip : Rect(Point(0, 0), textureSize);
        const Point shift = region ? Point(region->x, region->y) : Point(0, 0);
        const bool bordered = hasFlag(FlagImageBordered);
        const bool tiled = hasFlag(FlagImageRepeated) || bordered;

        const auto addPiece = [&](const Rect& to, const Rect& from) {
            // A border of 0 gives a piece without area, which is dropped here, so the calls below
            // need no test for each border.
            if (!to.isValid() || !from.isValid()) return;
            if (tiled)
                m_imageCoords->addRepeatedRects(to, from.translated(shift));
            else
                m_imageCoords->addRect(to, from.translated(shift));
        };

        if (bordered) {
            const int t = m_imageBorderTop, r = m_imageBorderRight, b = m_imageBorderBottom, l = m_imageBorderLeft;
            const auto [cx1, cy1, cx2, cy2] = std::tuple{source.left(), source.top(), source.right(), source.bottom()};
            const auto [dx1, dy1, dx2, dy2] = std::tuple{dest.left(), dest.top(), dest.right(), dest.bottom()};
            // What the side borders leave for the middle: a destination 100 wide with borders of
            // 10 has 80. It may be zero or negative in a small widget, and then the top and bottom
            // edge pieces drop out in addPiece.
            const int innerWidth = dest.width() - l - r;
            const int innerHeight = dest.height() - t - b;
            if (innerWidth > 0 && innerHeight > 0)
                addPiece(corners(dx1 + l, dy1 + t, dx2 - r, dy2 - b), corners(cx1 + l, cy1 + t, cx2 - r, cy2 - b));
            // The corners have the same size in source and destination, so they are not repeated.
            // The edges and the centre fill their longer destination by repeating the source
            // piece.
            addPiece(corners(dx1, dy1, dx1 + l - 1, dy1 + t - 1), corners(cx1, cy1, cx1 + l - 1, cy1 + t - 1));
            addPiece(corners(dx1 + l, dy1, dx1 + l + innerWidth - 1, dy1 + t - 1),
                     corners(cx1 + l, cy1, cx2 - r, cy1 + t - 1));
            addPiece(corners(dx2 - r + 1, dy1, dx2, dy1 + t - 1), corners(cx2 - r + 1, cy1, cx2, cy1 + t - 1));
            addPiece(corners(dx1, dy1 + t, dx1 + l - 1, dy1 + t + innerHeight - 1),
                     corners(cx1, cy1 + t, cx1 + l - 1, cy2 - b));
            addPiece(corners(dx2 - r + 1, dy1 + t, dx2, dy1 + t + innerHeight - 1),
                     corners(cx2 - r + 1, cy1 + t, cx2, cy2 - b));
            addPiece(corners(dx1, dy2 - b + 1, dx1 + l - 1, dy2), corners(cx1, cy2 - b + 1, cx1 + l - 1, cy2));
            addPiece(corners(dx1 + l, dy2 - b + 1, dx1 + l + innerWidth - 1, dy2),
                     corners(cx1 + l, cy2 - b + 1, cx2 - r, cy2));
            addPiece(corners(dx2 - r + 1, dy2 - b + 1, dx2, dy2), corners(cx2 - r + 1, cy2 - b + 1, cx2, cy2));
        } else {
            // Worked out from the whole texture, so it takes the place of a clip. Bordered images
            // do not come this way.
            if (hasFlag(FlagImageFixedRatio)) source = fixedRatioSource(dest.size(), textureSize);
            addPiece(dest, source);
        }
    }

    // A local pointer, since the frame chosen below must not replace the animated texture held by
    // the widget.
    TexturePtr texture = m_imageTexture;
    if (isImageIndividualAnimation() && texture->isAnimatedTexture())
        texture = std::static_pointer_cast<AnimatedTexture>(texture)->get(m_imageAnimationFrame, m_imageAnimationTimer);

    DrawPool* pool = g_drawPool.getCurrentPool();
    // Leaves before the draw order is set, so the order is not left changed. The coordinates built
    // above stay cached for the next call.
    if (!pool) return;
    // Applies to this one add and is reset right after it, so that later drawing does not inherit
    // it.
    g_drawPool.setDrawOrder(m_imageDrawOrder);
    DrawMethod method;
    pool->add(m_imageColor, texture, method, m_imageCoords);
    g_drawPool.resetDrawOrder();
}
