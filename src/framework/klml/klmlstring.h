#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

// A node's tag or value as its readers see it: a view of the node's own text, valid
// until the node's text changes, and read as a std::string wherever one is wanted.
class KLMLText : public std::string_view
{
public:
    constexpr KLMLText() = default;
    constexpr explicit KLMLText(std::string_view text) : std::string_view(text) {}

    operator std::string() const { return std::string(data(), size()); }

    KLMLText substr(size_type position = 0, size_type count = npos) const
    {
        return KLMLText(std::string_view::substr(position, count));
    }
};

inline std::string operator+(const std::string& left, KLMLText right)
{
    std::string out;
    out.reserve(left.size() + right.size());
    out.append(left).append(right);
    return out;
}
inline std::string operator+(std::string&& left, KLMLText right)
{
    return std::move(left.append(right));
}
inline std::string operator+(KLMLText left, const std::string& right)
{
    std::string out;
    out.reserve(left.size() + right.size());
    out.append(left).append(right);
    return out;
}
inline std::string operator+(KLMLText left, std::string&& right)
{
    return std::move(right.insert(0, left));
}
inline std::string operator+(const char* left, KLMLText right)
{
    return std::string(left) + right;
}
inline std::string operator+(KLMLText left, const char* right)
{
    std::string out(left);
    return std::move(out.append(right));
}

template <> struct fmt::formatter<KLMLText> : fmt::formatter<std::string_view>
{
};

class KLMLNodeArena;

// The text a node keeps for its tag and its value in sixteen bytes: up to fifteen
// characters inline, longer ones on the heap or, for a node the parser made, in its
// arena, which outlives the node. A copy is always the copy's own.
class KLMLString
{
public:
    KLMLString() { clearInline(); }
    ~KLMLString() { release(); }
    KLMLString(const KLMLString& other) : KLMLString() { assign(other.view()); }
    KLMLString& operator=(const KLMLString& other)
    {
        if (this != &other) assign(other.view());
        return *this;
    }

    std::string_view view() const
    {
        if (isInline()) return {m_inline, static_cast<std::size_t>(InlineCapacity - m_inline[InlineCapacity])};
        return {m_data.pointer, m_data.size};
    }
    bool empty() const { return view().empty(); }

    void assign(std::string_view text)
    {
        // The text may lie in this string's own storage: it is read before that goes.
        if (text.size() <= InlineCapacity) {
            char copy[InlineCapacity];
            copyShort(copy, text.data(), text.size());
            release();
            setInline(copy, text.size());
            return;
        }
        char* const storage = new char[text.size()];
        std::memcpy(storage, text.data(), text.size());
        release();
        setOutside(storage, text.size(), Owned);
    }

    // For a string that holds nothing of its own (a new one), text that fits inline and is
    // followed by enough readable bytes to make up the string's size: one move of that size.
    void setShortFrom(const char* text, std::size_t size)
    {
        std::memcpy(m_inline, text, sizeof m_inline);
        m_inline[InlineCapacity] = static_cast<char>(InlineCapacity - size);
    }

    // `storage` holds the text, and outlives the string; the string does not free it.
    void borrow(const char* storage, std::size_t size) { setOutside(storage, size, Borrowed); }

    static constexpr std::size_t InlineCapacity = 15;

private:
    // The last byte tells the forms apart: for inline text, the capacity left (0 to 15),
    // else one of these.
    static constexpr unsigned char Owned = 0x40;
    static constexpr unsigned char Borrowed = 0x80;

    bool isInline() const { return static_cast<unsigned char>(m_inline[InlineCapacity]) <= InlineCapacity; }

    void clearInline() { setInline(nullptr, 0); }
    // Up to fifteen bytes in two fixed-size moves each way, without a call per node.
    static void copyShort(char* to, const char* from, std::size_t size)
    {
        if (size >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + size - 8, from + size - 8, 8);
        } else if (size >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + size - 4, from + size - 4, 4);
        } else {
            for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
        }
    }

    void setInline(const char* text, std::size_t size)
    {
        copyShort(m_inline, text, size);
        m_inline[InlineCapacity] = static_cast<char>(InlineCapacity - size);
    }
    void setOutside(const char* storage, std::size_t size, unsigned char form)
    {
        m_data.pointer = storage;
        m_data.size = static_cast<uint32_t>(size);
        m_inline[InlineCapacity] = static_cast<char>(form);
    }
    void release()
    {
        if (static_cast<unsigned char>(m_inline[InlineCapacity]) == Owned) delete[] m_data.pointer;
    }

    // Texts are taken to be shorter than 4 GB.
    struct Outside
    {
        const char* pointer;
        uint32_t size;
    };
    union {
        Outside m_data;
        char m_inline[InlineCapacity + 1];
    };
};

static_assert(sizeof(KLMLString) == 16);
