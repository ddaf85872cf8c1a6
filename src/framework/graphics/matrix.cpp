/*
 * Multiplies, transposes and hashes 3x3 matrices and builds the projection from pixels to clip
 * space. Results go through a constructor that hashes them, so equality works on them at once.
 */
#include "framework/graphics/matrix.h"

#include <cmath>
#include <cstring>

namespace {

uint64_t fnv1a(float value)
{
    unsigned char bytes[sizeof(float)];
    std::memcpy(bytes, &value, sizeof(bytes));
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char byte : bytes) {
        h ^= byte;
        h *= 0x100000001b3ULL;
    }
    return h;
}

} // namespace

// Because GL reads the same array by columns, a * b applies a to a point first and then b.
Matrix3 Matrix3::operator*(const Matrix3& other) const
{
    DataType product{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) sum += m_data[3 * i + k] * other.m_data[3 * k + j];
            product[3 * i + j] = sum;
        }
    }
    return Matrix3(product);
}

Matrix3 Matrix3::transposed() const
{
    DataType t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[3 * j + i] = m_data[3 * i + j];
    return Matrix3(t);
}

void Matrix3::updateHash()
{
    m_hash = 0;
    for (float value : m_data) {
        // -0.0 and NaN hash as +0.0, so equal-looking matrices compare equal.
        if (value == 0.0f || std::isnan(value)) value = 0.0f;
        const uint64_t h = fnv1a(value);
        // The running hash is shifted into each step, so the same values in another order give
        // another hash.
        m_hash ^= h + 0x9e3779b9ULL + (m_hash << 6) + (m_hash >> 2);
    }
}

Matrix3 Matrix3::orthographic(const Size& size)
{
    const float w = static_cast<float>(size.width());
    const float h = static_cast<float>(size.height());
    // At 800x600, x 800 gives 0.0025 * 800 - 1 = 1.
    return Matrix3({2.0f / w, 0.0f, 0.0f, 0.0f, -2.0f / h, 0.0f, -1.0f, 1.0f, 1.0f});
}

const Matrix3& Matrix3::identity()
{
    static const Matrix3 matrix;
    return matrix;
}
