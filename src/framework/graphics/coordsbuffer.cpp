/*
 * Turns rectangles, triangles, outlines and tiled areas into loose triangle vertices. Outlines and
 * tilings are broken down into rectangles, and a rectangle ends in addQuad as two triangles, so
 * arrays can be joined end to end without an index list.
 */
#include "framework/graphics/coordsbuffer.h"

#include <algorithm>

void VertexArray::addQuad(float left, float top, float right, float bottom)
{
    // Six vertices, twelve floats; the two triangles share the edge from the top right to the
    // bottom left corner.
    m_buffer.insert(m_buffer.end(), {left, top, right, top, left, bottom, left, bottom, right, top, right, bottom});
}

void VertexArray::addRect(const Rect& rect)
{
    addQuad(static_cast<float>(rect.left()), static_cast<float>(rect.top()), static_cast<float>(rect.right() + 1),
            static_cast<float>(rect.bottom() + 1));
}

void VertexArray::addRect(const RectF& rect)
{
    addQuad(rect.left(), rect.top(), rect.right() + 1.0f, rect.bottom() + 1.0f);
}

void VertexArray::addTriangle(const Point& a, const Point& b, const Point& c)
{
    m_buffer.insert(m_buffer.end(), {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x),
                                     static_cast<float>(b.y), static_cast<float>(c.x), static_cast<float>(c.y)});
}

// With corners (0, 0) and (9, 9) and width 1, the strips cover x 0-8 on top, y 0-8 on the right, x
// 1-9 below and y 1-9 on the left: 36 pixels, none twice.
void CoordsBuffer::addBoundingRect(const Rect& dest, int innerLineWidth)
{
    const int w = innerLineWidth;
    const int left = dest.left();
    const int right = dest.right();
    const int top = dest.top();
    const int bottom = dest.bottom();

    // Four strips that tile the outline without overlapping at the corners.
    addRect(Rect(Point(left, top), Point(right - w, top + w - 1)));
    addRect(Rect(Point(right - w + 1, top), Point(right, bottom - w)));
    addRect(Rect(Point(left + w, bottom - w + 1), Point(right, bottom)));
    addRect(Rect(Point(left, top + w), Point(left + w - 1, bottom)));
}

void CoordsBuffer::addRepeatedRects(const Rect& dest, const Rect& src)
{
    if (!dest.isValid() || !src.isValid()) return;

    const int destWidth = dest.right() - dest.left();
    const int destHeight = dest.bottom() - dest.top();
    const int srcWidth = src.width();
    const int srcHeight = src.height();

    for (int y = 0; y <= destHeight; y += srcHeight) {
        for (int x = 0; x <= destWidth; x += srcWidth) {
            // The last tile is cut and its source with it, so nothing is stretched: 10 columns
            // tiled by 4 give lastColumn 9 at x = 8, and 2 source columns are dropped.
            const int lastColumn = std::min(x + srcWidth - 1, destWidth);
            const int lastRow = std::min(y + srcHeight - 1, destHeight);
            Rect partialSrc = src;
            partialSrc.setRight(src.right() - (x + srcWidth - 1 - lastColumn));
            partialSrc.setBottom(src.bottom() - (y + srcHeight - 1 - lastRow));
            addRect(Rect(Point(dest.left() + x, dest.top() + y), Point(dest.left() + lastColumn, dest.top() + lastRow)),
                    partialSrc);
        }
    }
}
