#pragma once

#include <array>
#include <cstdint>

#include "framework/stdext/size.h"

// A 3x3 float matrix stored in the order GL reads it (column by column, as
// glUniformMatrix3fv with transpose false), with a cached hash. Matrices are
// compared by that hash alone so that state caches never compare nine floats.
class Matrix3
{
public:
    using DataType = std::array<float, 9>;

    Matrix3() : m_data{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f} { updateHash(); }
    explicit Matrix3(const DataType& data) : m_data(data) { updateHash(); }

    // Reads both arrays row by row (row i is m[3i..3i+2]).
    Matrix3 operator*(const Matrix3& other) const;
    Matrix3 transposed() const;

    void updateHash();

    // Maps x to 2x/w - 1 and y to 1 - 2y/h: the origin is the top left corner.
    static Matrix3 orthographic(const Size& size);
    static const Matrix3& identity();

    uint64_t hash() const { return m_hash; }
    const float* data() const { return m_data.data(); }
    const DataType& values() const { return m_data; }
    float operator[](std::size_t i) const { return m_data[i]; }

    bool operator==(const Matrix3& other) const { return m_hash == other.m_hash; }

private:
    DataType m_data;
    uint64_t m_hash{0};
};
