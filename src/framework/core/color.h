#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

// RGBA colour: four float channels (v / 255) with a cached packed form that
// holds red in the low byte and alpha in the high byte.
class Color
{
public:
    // Text readers start from white.
    constexpr Color() = default;
    // The floats take the integers as given, the packed form their low bytes.
    constexpr Color(int r, int g, int b, int a = 255)
        : m_r(toFloat(r)), m_g(toFloat(g)), m_b(toFloat(b)), m_a(toFloat(a)), m_rgba(pack(r, g, b, a))
    {}
    explicit constexpr Color(uint32_t rgba)
        : Color(static_cast<int>(rgba & 0xff), static_cast<int>((rgba >> 8) & 0xff),
                static_cast<int>((rgba >> 16) & 0xff), static_cast<int>(rgba >> 24))
    {}
    // Text the reader does not accept leaves white; the reader's conversion
    // errors (bad hexadecimal pair, bad number) propagate.
    explicit Color(std::string_view text);

    // Index 1..215 of the server's 6x6x6 palette scaled by brightness; any
    // other index gives Color::alpha.
    static Color from8bit(int index, float brightness = 1.0f);

    constexpr uint8_t r() const { return static_cast<uint8_t>(m_rgba & 0xff); }
    constexpr uint8_t g() const { return static_cast<uint8_t>((m_rgba >> 8) & 0xff); }
    constexpr uint8_t b() const { return static_cast<uint8_t>((m_rgba >> 16) & 0xff); }
    constexpr uint8_t a() const { return static_cast<uint8_t>(m_rgba >> 24); }
    constexpr float rF() const { return m_r; }
    constexpr float gF() const { return m_g; }
    constexpr float bF() const { return m_b; }
    constexpr float aF() const { return m_a; }
    constexpr uint32_t rgba() const { return m_rgba; }

    // Each takes the argument's low byte.
    void setRed(int r);
    void setGreen(int g);
    void setBlue(int b);
    void setAlpha(int a);
    void setRGBA(int r, int g, int b, int a = 255) { *this = Color(r, g, b, a); }

    constexpr bool operator==(const Color& other) const { return m_rgba == other.m_rgba; }

    static const Color alpha;
    static const Color black;
    static const Color white;
    static const Color red;
    static const Color darkRed;
    static const Color green;
    static const Color darkGreen;
    static const Color blue;
    static const Color darkBlue;
    static const Color pink;
    static const Color darkPink;
    static const Color yellow;
    static const Color darkYellow;
    static const Color teal;
    static const Color darkTeal;
    static const Color gray;
    static const Color darkGray;
    static const Color lightGray;
    static const Color orange;

private:
    // The single-precision 1/255 used for every channel.
    static constexpr float channelScale = 0.003921569f;

    static constexpr float toFloat(int v) { return static_cast<float>(v) * channelScale; }
    static constexpr uint32_t pack(int r, int g, int b, int a)
    {
        return static_cast<uint32_t>(r & 0xff) | (static_cast<uint32_t>(g & 0xff) << 8) |
               (static_cast<uint32_t>(b & 0xff) << 16) | (static_cast<uint32_t>(a & 0xff) << 24);
    }

    float m_r = 1.0f;
    float m_g = 1.0f;
    float m_b = 1.0f;
    float m_a = 1.0f;
    uint32_t m_rgba = 0xffffffff;
};

// Constant-initialised, so other static initialisers may use them.
inline constexpr Color Color::alpha{0, 0, 0, 0};
inline constexpr Color Color::black{0, 0, 0, 255};
inline constexpr Color Color::white{255, 255, 255, 255};
inline constexpr Color Color::red{255, 0, 0, 255};
inline constexpr Color Color::darkRed{128, 0, 0, 255};
inline constexpr Color Color::green{0, 255, 0, 255};
inline constexpr Color Color::darkGreen{0, 128, 0, 255};
inline constexpr Color Color::blue{0, 0, 255, 255};
inline constexpr Color Color::darkBlue{0, 0, 128, 255};
inline constexpr Color Color::pink{255, 0, 255, 255};
inline constexpr Color Color::darkPink{128, 0, 128, 255};
inline constexpr Color Color::yellow{255, 255, 0, 255};
inline constexpr Color Color::darkYellow{128, 128, 0, 255};
inline constexpr Color Color::teal{0, 255, 255, 255};
inline constexpr Color Color::darkTeal{0, 128, 128, 255};
inline constexpr Color Color::gray{160, 160, 160, 255};
inline constexpr Color Color::darkGray{128, 128, 128, 255};
inline constexpr Color Color::lightGray{192, 192, 192, 255};
inline constexpr Color Color::orange{255, 140, 0, 255};

// The colour text reader: "#" with 3, 4, 6 or 8 hex digits, rgb()/rgba()/
// hsl()/hsla(), the built-in names (exact case), the CSS names and
// "transparent" (any case). A rejected word is unread again and the colour
// kept, so a caller's end-of-stream check fails.
std::istream& operator>>(std::istream& in, Color& color);
// Written as "#rrggbbaa".
std::ostream& operator<<(std::ostream& out, const Color& color);
