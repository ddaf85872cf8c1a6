#pragma once

#include <cstdint>
#include <memory>

// A child's 1-based position among its parent's children, or -1 while it has none. The
// position is a stamp read against a base that the parent owns: a child arriving or leaving
// renumbers only the shorter side of its siblings, the front side by moving the base alone,
// so a list filled or emptied at either end renumbers nobody.
class UIChildPosition
{
public:
    // The parent's side, shared with its children so that a child outliving it still reads.
    struct Numbering
    {
        int64_t base{0};
    };

    operator int32_t() const { return m_numbering ? static_cast<int32_t>(m_stamp - m_numbering->base) : -1; }

    bool belongsTo(const Numbering* numbering) const { return numbering && m_numbering.get() == numbering; }
    void place(const std::shared_ptr<Numbering>& numbering, int64_t position)
    {
        m_numbering = numbering;
        m_stamp = numbering->base + position;
    }
    void shift(int64_t by) { m_stamp += by; }
    void clear() { m_numbering.reset(); }

private:
    std::shared_ptr<const Numbering> m_numbering;
    int64_t m_stamp{0};
};
