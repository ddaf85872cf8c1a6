/*
 * Growable float arrays that carry the geometry of a draw call. VertexArray flattens shapes into
 * x, y pairs; CoordsBuffer holds one array of positions and one of texture coordinates and
 * forwards to them. Clearing keeps the storage, so a buffer can be refilled without allocating
 * again.
 */
#pragma once

#include <vector>

#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"

// Two floats per vertex. Rectangles are inclusive integer corners; they are
// written as the half-open pixel area (right and bottom + 1).
class VertexArray
{
public:
    // Room for five rectangles of 12 floats each before the storage first grows.
    VertexArray() { m_buffer.reserve(64); }

    void addRect(const Rect& rect);
    void addRect(const RectF& rect);
    void addTriangle(const Point& a, const Point& b, const Point& c);
    void append(const VertexArray& other)
    {
        m_buffer.insert(m_buffer.end(), other.m_buffer.begin(), other.m_buffer.end());
    }
    void clear() { m_buffer.clear(); }

    // Valid until the next call that adds vertices, which may move the storage.
    const float* vertices() const { return m_buffer.data(); }
    int vertexCount() const { return static_cast<int>(m_buffer.size() / 2); }
    std::size_t size() const { return m_buffer.size(); }
    bool empty() const { return m_buffer.empty(); }

private:
    void addQuad(float left, float top, float right, float bottom);

    std::vector<float> m_buffer;
};

// Positions and texture coordinates of a triangle list, appended in step.
class CoordsBuffer
{
public:
    void addRect(const Rect& dest) { m_vertices.addRect(dest); }
    void addRect(const Rect& dest, const Rect& src)
    {
        m_vertices.addRect(dest);
        m_textureCoords.addRect(src);
    }
    void addRect(const RectF& dest, const RectF& src)
    {
        m_vertices.addRect(dest);
        m_textureCoords.addRect(src);
    }
    // Writes positions only, as the one-argument addRect does; mixing these with textured
    // rectangles in one buffer would leave the two arrays out of step.
    void addTriangle(const Point& a, const Point& b, const Point& c) { m_vertices.addTriangle(a, b, c); }
    void addBoundingRect(const Rect& dest, int innerLineWidth);
    void addRepeatedRects(const Rect& dest, const Rect& src);
    void append(const CoordsBuffer& other)
    {
        m_vertices.append(other.m_vertices);
        m_textureCoords.append(other.m_textureCoords);
    }
    void clear()
    {
        m_vertices.clear();
        m_textureCoords.clear();
    }

    int getVertexCount() const { return m_vertices.vertexCount(); }
    bool hasTextureCoords() const { return !m_textureCoords.empty(); }
    const VertexArray& getVertexArray() const { return m_vertices; }
    const VertexArray& getTextureCoordArray() const { return m_textureCoords; }

private:
    VertexArray m_vertices;
    VertexArray m_textureCoords;
};
