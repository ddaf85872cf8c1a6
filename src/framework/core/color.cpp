/*
 * Turns colour text into channels and writes colours back as hex. Extraction sends text that
 * begins with a hash to the hex reader and tries any other word as a built-in name, then a
 * functional form, then a CSS name. Text of no known form is put back by seeking, so the stream
 * must be seekable, and the target colour stays as it was. Malformed numbers inside a functional
 * form leave as exceptions instead. The setters update a channel's float and its byte in the
 * packed value together.
 */
#include "color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "framework/stdext/string.h"

namespace {

struct NamedColor
{
    std::string_view name;
    Color color;
};

// Exact case, tried before the CSS names.
constexpr std::array builtinColors{
    NamedColor{"alpha", Color::alpha},           NamedColor{"black", Color::black},
    NamedColor{"white", Color::white},           NamedColor{"red", Color::red},
    NamedColor{"darkRed", Color::darkRed},       NamedColor{"green", Color::green},
    NamedColor{"darkGreen", Color::darkGreen},   NamedColor{"blue", Color::blue},
    NamedColor{"darkBlue", Color::darkBlue},     NamedColor{"pink", Color::pink},
    NamedColor{"darkPink", Color::darkPink},     NamedColor{"yellow", Color::yellow},
    NamedColor{"darkYellow", Color::darkYellow}, NamedColor{"teal", Color::teal},
    NamedColor{"darkTeal", Color::darkTeal},     NamedColor{"gray", Color::gray},
    NamedColor{"darkGray", Color::darkGray},     NamedColor{"lightGray", Color::lightGray},
    NamedColor{"orange", Color::orange},
};

// CSS Color Module Level 4 names, lower case and sorted for binary search.
constexpr std::array<NamedColor, 148> cssColors{{
    {"aliceblue", {240, 248, 255}},
    {"antiquewhite", {250, 235, 215}},
    {"aqua", {0, 255, 255}},
    {"aquamarine", {127, 255, 212}},
    {"azure", {240, 255, 255}},
    {"beige", {245, 245, 220}},
    {"bisque", {255, 228, 196}},
    {"black", {0, 0, 0}},
    {"blanchedalmond", {255, 235, 205}},
    {"blue", {0, 0, 255}},
    {"blueviolet", {138, 43, 226}},
    {"brown", {165, 42, 42}},
    {"burlywood", {222, 184, 135}},
    {"cadetblue", {95, 158, 160}},
    {"chartreuse", {127, 255, 0}},
    {"chocolate", {210, 105, 30}},
    {"coral", {255, 127, 80}},
    {"cornflowerblue", {100, 149, 237}},
    {"cornsilk", {255, 248, 220}},
    {"crimson", {220, 20, 60}},
    {"cyan", {0, 255, 255}},
    {"darkblue", {0, 0, 139}},
    {"darkcyan", {0, 139, 139}},
    {"darkgoldenrod", {184, 134, 11}},
    {"darkgray", {169, 169, 169}},
    {"darkgreen", {0, 100, 0}},
    {"darkgrey", {169, 169, 169}},
    {"darkkhaki", {189, 183, 107}},
    {"darkmagenta", {139, 0, 139}},
    {"darkolivegreen", {85, 107, 47}},
    {"darkorange", {255, 140, 0}},
    {"darkorchid", {153, 50, 204}},
    {"darkred", {139, 0, 0}},
    {"darksalmon", {233, 150, 122}},
    {"darkseagreen", {143, 188, 143}},
    {"darkslateblue", {72, 61, 139}},
    {"darkslategray", {47, 79, 79}},
    {"darkslategrey", {47, 79, 79}},
    {"darkturquoise", {0, 206, 209}},
    {"darkviolet", {148, 0, 211}},
    {"deeppink", {255, 20, 147}},
    {"deepskyblue", {0, 191, 255}},
    {"dimgray", {105, 105, 105}},
    {"dimgrey", {105, 105, 105}},
    {"dodgerblue", {30, 144, 255}},
    {"firebrick", {178, 34, 34}},
    {"floralwhite", {255, 250, 240}},
    {"forestgreen", {34, 139, 34}},
    {"fuchsia", {255, 0, 255}},
    {"gainsboro", {220, 220, 220}},
    {"ghostwhite", {248, 248, 255}},
    {"gold", {255, 215, 0}},
    {"goldenrod", {218, 165, 32}},
    {"gray", {128, 128, 128}},
    {"green", {0, 128, 0}},
    {"greenyellow", {173, 255, 47}},
    {"grey", {128, 128, 128}},
    {"honeydew", {240, 255, 240}},
    {"hotpink", {255, 105, 180}},
    {"indianred", {205, 92, 92}},
    {"indigo", {75, 0, 130}},
    {"ivory", {255, 255, 240}},
    {"khaki", {240, 230, 140}},
    {"lavender", {230, 230, 250}},
    {"lavenderblush", {255, 240, 245}},
    {"lawngreen", {124, 252, 0}},
    {"lemonchiffon", {255, 250, 205}},
    {"lightblue", {173, 216, 230}},
    {"lightcoral", {240, 128, 128}},
    {"lightcyan", {224, 255, 255}},
    {"lightgoldenrodyellow", {250, 250, 210}},
    {"lightgray", {211, 211, 211}},
    {"lightgreen", {144, 238, 144}},
    {"lightgrey", {211, 211, 211}},
    {"lightpink", {255, 182, 193}},
    {"lightsalmon", {255, 160, 122}},
    {"lightseagreen", {32, 178, 170}},
    {"lightskyblue", {135, 206, 250}},
    {"lightslategray", {119, 136, 153}},
    {"lightslategrey", {119, 136, 153}},
    {"lightsteelblue", {176, 196, 222}},
    {"lightyellow", {255, 255, 224}},
    {"lime", {0, 255, 0}},
    {"limegreen", {50, 205, 50}},
    {"linen", {250, 240, 230}},
    {"magenta", {255, 0, 255}},
    {"maroon", {128, 0, 0}},
    {"mediumaquamarine", {102, 205, 170}},
    {"mediumblue", {0, 0, 205}},
    {"mediumorchid", {186, 85, 211}},
    {"mediumpurple", {147, 112, 219}},
    {"mediumseagreen", {60, 179, 113}},
    {"mediumslateblue", {123, 104, 238}},
    {"mediumspringgreen", {0, 250, 154}},
    {"mediumturquoise", {72, 209, 204}},
    {"mediumvioletred", {199, 21, 133}},
    {"midnightblue", {25, 25, 112}},
    {"mintcream", {245, 255, 250}},
    {"mistyrose", {255, 228, 225}},
    {"moccasin", {255, 228, 181}},
    {"navajowhite", {255, 222, 173}},
    {"navy", {0, 0, 128}},
    {"oldlace", {253, 245, 230}},
    {"olive", {128, 128, 0}},
    {"olivedrab", {107, 142, 35}},
    {"orange", {255, 165, 0}},
    {"orangered", {255, 69, 0}},
    {"orchid", {218, 112, 214}},
    {"palegoldenrod", {238, 232, 170}},
    {"palegreen", {152, 251, 152}},
    {"paleturquoise", {175, 238, 238}},
    {"palevioletred", {219, 112, 147}},
    {"papayawhip", {255, 239, 213}},
    {"peachpuff", {255, 218, 185}},
    {"peru", {205, 133, 63}},
    {"pink", {255, 192, 203}},
    {"plum", {221, 160, 221}},
    {"powderblue", {176, 224, 230}},
    {"purple", {128, 0, 128}},
    {"rebeccapurple", {102, 51, 153}},
    {"red", {255, 0, 0}},
    {"rosybrown", {188, 143, 143}},
    {"royalblue", {65, 105, 225}},
    {"saddlebrown", {139, 69, 19}},
    {"salmon", {250, 128, 114}},
    {"sandybrown", {244, 164, 96}},
    {"seagreen", {46, 139, 87}},
    {"seashell", {255, 245, 238}},
    {"sienna", {160, 82, 45}},
    {"silver", {192, 192, 192}},
    {"skyblue", {135, 206, 235}},
    {"slateblue", {106, 90, 205}},
    {"slategray", {112, 128, 144}},
    {"slategrey", {112, 128, 144}},
    {"snow", {255, 250, 250}},
    {"springgreen", {0, 255, 127}},
    {"steelblue", {70, 130, 180}},
    {"tan", {210, 180, 140}},
    {"teal", {0, 128, 128}},
    {"thistle", {216, 191, 216}},
    {"tomato", {255, 99, 71}},
    {"turquoise", {64, 224, 208}},
    {"violet", {238, 130, 238}},
    {"wheat", {245, 222, 179}},
    {"white", {255, 255, 255}},
    {"whitesmoke", {245, 245, 245}},
    {"yellow", {255, 255, 0}},
    {"yellowgreen", {154, 205, 50}},
}};

// The name lookup is a binary search, which would silently miss a name out of order. This stops
// the build instead.
static_assert(std::is_sorted(cssColors.begin(), cssColors.end(),
                             [](const NamedColor& a, const NamedColor& b) { return a.name < b.name; }));

// The reader's number errors carry fixed texts, whatever the C++ library writes.
int parseInt(const std::string& text)
{
    try {
        // stoi stops at the first character that does not fit, so "12px" reads as 12, while an
        // empty piece throws.
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

float parseFloat(const std::string& text)
{
    try {
        return std::stof(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stof argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stof argument out of range");
    }
}

bool endsWithPercent(const std::string& piece)
{
    // The empty test comes first because back() on an empty string is undefined.
    return !piece.empty() && piece.back() == '%';
}

// Called only once endsWithPercent has matched, so there is a last character to drop. A lone "%"
// becomes empty text, which parseFloat rejects by throwing.
std::string beforePercent(const std::string& piece)
{
    return piece.substr(0, piece.size() - 1);
}

// Out-of-range text values saturate here, 300 to 255 and -5 to 0, whereas the colour's setters
// keep only the low byte. It takes a long because that is what lround returns.
int clampChannel(long value)
{
    return static_cast<int>(std::clamp(value, 0L, 255L));
}

// Float arithmetic on purpose: 50% must land on 127.5 and round to 128.
int percentToChannel(const std::string& piece)
{
    return clampChannel(std::lround(parseFloat(beforePercent(piece)) * 2.55f));
}

int readChannel(const std::string& piece)
{
    // The percent test must come first: parseInt would accept "50%" as 50 instead of the 128 it
    // stands for.
    if (endsWithPercent(piece)) return percentToChannel(piece);
    return clampChannel(parseInt(piece));
}

// "1" is 1/255 while "1.0" is opaque.
int readAlpha(const std::string& piece)
{
    if (endsWithPercent(piece)) return percentToChannel(piece);
    // A dot or an exponent marks a fraction of full opacity: "0.5" gives 127.5, rounded to 128,
    // and "2.0" is held at 1 and gives 255.
    if (piece.find_first_of(".eE") != std::string::npos)
        return clampChannel(std::lround(std::clamp(parseFloat(piece), 0.0f, 1.0f) * 255.0f));
    return clampChannel(parseInt(piece));
}

float readFraction(const std::string& piece)
{
    // "50%" and "0.5" both give 0.5. A bare "50" is taken as a fraction and clamps to 1.
    const float value = endsWithPercent(piece) ? parseFloat(beforePercent(piece)) / 100.0f : parseFloat(piece);
    return std::clamp(value, 0.0f, 1.0f);
}

// One channel of the HSL conversion, with p its lowest level, q its highest and t the hue in
// turns, shifted for that channel. The level climbs from p to q over the first sixth of a turn,
// holds q until the half, falls back by two thirds and then stays at p.
float hueToChannel(float p, float q, float t)
{
    // A single wrap each way is enough, since the caller passes a hue within one turn moved by at
    // most a third.
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 1.0f / 2.0f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

int unitToChannel(float value)
{
    return clampChannel(std::lround(value * 255.0f));
}

// Hue is in degrees, saturation and lightness are fractions, alpha is already a channel. For hue
// 120, saturation 1 and lightness 0.5, q is 1 and p is 0; green samples t at 1/3 and gets 255,
// while red and blue get 0.
Color fromHsl(float hue, float saturation, float lightness, int alpha)
{
    float h = std::fmod(hue, 360.0f);
    // fmod keeps the sign of the hue, so -120 stays -120 and needs a full turn added to become
    // 240.
    if (h < 0.0f) h += 360.0f;
    h /= 360.0f;
    const float s = std::clamp(saturation, 0.0f, 1.0f);
    const float l = std::clamp(lightness, 0.0f, 1.0f);
    // Without saturation p and q would both equal the lightness, so the hue has no effect and one
    // value serves the three channels.
    if (s == 0.0f) {
        const int grey = unitToChannel(l);
        return Color(grey, grey, grey, alpha);
    }
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    // Red is sampled a third of a turn ahead of the hue and blue a third behind it.
    return Color(unitToChannel(hueToChannel(p, q, h + 1.0f / 3.0f)), unitToChannel(hueToChannel(p, q, h)),
                 unitToChannel(hueToChannel(p, q, h - 1.0f / 3.0f)), alpha);
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr cuts at the end of the text, so a text shorter than the prefix just compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The arguments between the first "(" and the last ")", split at every ","
// (empty pieces kept, so that they fail as numbers).
std::vector<std::string> functionArguments(const std::string& text)
{
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    std::vector<std::string> pieces;
    // Missing or reversed brackets give no pieces at all, which the caller then turns down by
    // their count. "rgb()" differs: it gives one empty piece.
    if (open == std::string::npos || close == std::string::npos || close < open) return pieces;
    std::string_view inner = std::string_view(text).substr(open + 1, close - open - 1);
    for (;;) {
        const size_t comma = inner.find(',');
        pieces.emplace_back(inner.substr(0, comma));
        // The loop must end before the prefix is removed: npos + 1 wraps to 0, so nothing would be
        // removed and the last piece would repeat forever.
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    return pieces;
}

// rgb(), rgba(), hsl() and hsla() with the exact number of arguments.
bool readFunctional(const std::string& word, Color& color)
{
    // The work is done on a copy, so a word turned down here reaches the name lookup unchanged.
    std::string text = word;
    stdext::eraseWhiteSpace(text);
    const bool rgba = startsWith(text, "rgba(");
    const bool hsla = startsWith(text, "hsla(");
    // The prefixes are matched in exact case and include the bracket, which keeps "rgb(" from
    // matching "rgba(".
    if (!rgba && !hsla && !startsWith(text, "rgb(") && !startsWith(text, "hsl(")) return false;
    const std::vector<std::string> pieces = functionArguments(text);
    const bool withAlpha = rgba || hsla;
    // A wrong number of arguments returns false and lets the caller put the text back. With the
    // right number, a piece that is no number throws from the readers below.
    if (pieces.size() != (withAlpha ? 4u : 3u)) return false;
    const int alpha = withAlpha ? readAlpha(pieces[3]) : 255;
    if (text.front() == 'r')
        color = Color(readChannel(pieces[0]), readChannel(pieces[1]), readChannel(pieces[2]), alpha);
    else
        color = fromHsl(parseFloat(pieces[0]), readFraction(pieces[1]), readFraction(pieces[2]), alpha);
    return true;
}

// Takes the word by value because it lowers the case in place, ASCII letters only. The exact
// "green" is caught earlier by the built-in names, but "Green" gets here and becomes the CSS 0,
// 128, 0.
bool readNamed(std::string word, Color& color)
{
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (word == "transparent") {
        color = Color::alpha;
        return true;
    }
    const auto it =
        std::lower_bound(cssColors.begin(), cssColors.end(), word,
                         [](const NamedColor& entry, const std::string& name) { return entry.name < name; });
    // lower_bound yields the first name not less than the word, which may be a different name or
    // the end of the table.
    if (it == cssColors.end() || it->name != word) return false;
    color = it->color;
    return true;
}

// Steps back over characters already read. seekg clears the end-of-file bit by itself but does
// nothing while the fail bit is set, so callers clear that one first.
void unread(std::istream& in, size_t count)
{
    in.seekg(-static_cast<std::streamoff>(count), std::ios_base::cur);
}

std::istream& readHex(std::istream& in, Color& color)
{
    // Takes the hash that the caller only peeked at.
    in.get();
    std::string word;
    in >> word;
    // Short forms double each digit: "f80" becomes "ff8800", and a fourth digit becomes the alpha
    // pair.
    if (word.size() == 3 || word.size() == 4) {
        std::string doubled;
        for (const char c : word) doubled.append(2, c);
        word = doubled;
    }
    if (word.size() != 6 && word.size() != 8) {
        // Nothing after the hash fails the word read; the hash is unread all the same.
        in.clear(in.rdstate() & ~std::ios_base::failbit);
        // The extra one counts the hash, so the next reader starts at it again.
        unread(in, word.size() + 1);
        return in;
    }
    const auto pair = [&word](size_t at) {
        return static_cast<int>(stdext::hex_to_dec(std::string_view(word).substr(at, 2)));
    };
    // The pairs stand in the order red, green, blue, alpha. Six digits carry no alpha and give an
    // opaque colour.
    color = Color(pair(0), pair(2), pair(4), word.size() == 8 ? pair(6) : 255);
    return in;
}

} // namespace

// Only the first colour in the text counts. Unrecognised text raises no error and leaves the
// initial value, but a malformed number in a functional form throws out of the constructor.
Color::Color(std::string_view text)
{
    std::istringstream in{std::string(text)};
    in >> *this;
}

Color Color::from8bit(int index, float brightness)
{
    // Indices 1 to 215 address a cube of six steps per channel. Index 0 would be its black corner,
    // but like anything out of range it gives Color::alpha.
    if (index < 1 || index > 215) return alpha;
    // Truncated to an integer whose low byte is the channel. A brightness whose product
    // has no integer value (NaN, or past the range of int) gives 0 rather than an
    // undefined conversion.
    const auto channel = [brightness](int step) {
        const float value = static_cast<float>(step * 51) * brightness;
        return value > -2147483648.0f && value < 2147483648.0f ? static_cast<int>(value) : 0;
    };
    // The index is read as three base-six digits, red first, each step worth 51. At brightness 1,
    // index 36 has the digits 1, 0, 0 and gives 51, 0, 0, while 215 has 5, 5, 5 and gives white.
    return Color(channel((index / 36) % 6), channel((index / 6) % 6), channel(index % 6), 255);
}

// Values wrap instead of saturating: 256 sets 0 and 300 sets 44.
void Color::setRed(int r)
{
    m_r = toFloat(r & 0xff);
    // Red is the lowest byte of the packed value, followed by green, blue and alpha; the mask
    // keeps the other three.
    m_rgba = (m_rgba & 0xffffff00u) | static_cast<uint32_t>(r & 0xff);
}

void Color::setGreen(int g)
{
    m_g = toFloat(g & 0xff);
    m_rgba = (m_rgba & 0xffff00ffu) | (static_cast<uint32_t>(g & 0xff) << 8);
}

void Color::setBlue(int b)
{
    m_b = toFloat(b & 0xff);
    m_rgba = (m_rgba & 0xff00ffffu) | (static_cast<uint32_t>(b & 0xff) << 16);
}

void Color::setAlpha(int a)
{
    m_a = toFloat(a & 0xff);
    // Alpha is the top byte: setting 128 on opaque red turns 0xff0000ff into 0x800000ff.
    m_rgba = (m_rgba & 0x00ffffffu) | (static_cast<uint32_t>(a & 0xff) << 24);
}

std::istream& operator>>(std::istream& in, Color& color)
{
    if (in.peek() == '#') return readHex(in, color);

    std::string word;
    // With no word left the fail bit stays set, which tells the caller that nothing was read.
    if (!(in >> word)) return in;

    // A functional form may hold blanks after its commas: take the rest up to ")".
    size_t unreadLength = word.size();
    if ((startsWith(word, "rgb(") || startsWith(word, "rgba(") || startsWith(word, "hsl(") ||
         startsWith(word, "hsla(")) &&
        word.find(')') == std::string::npos) {
        // For "rgb(1, 2, 3)" the word is only "rgb(1,", and getline adds " 2, 3". It consumes the
        // bracket without storing it, hence the one appended below.
        std::string rest;
        std::getline(in, rest, ')');
        // getline reaches the end of the stream only when it finds no ")".
        const bool closed = !in.eof();
        word += rest;
        word += ')';
        // Counts only characters that came from the stream. For an unclosed "rgb(1, 2" the word
        // grows to 9 with the added bracket, but 8 must be stepped back.
        unreadLength = word.size() - (closed ? 0 : 1);
        // If nothing followed the word, getline set the fail bit, which would block the seek in
        // unread.
        if (!closed) in.clear(in.rdstate() & ~std::ios_base::failbit);
    }

    for (const auto& named : builtinColors) {
        if (named.name == word) {
            color = named.color;
            return in;
        }
    }

    // On success the blanks after the closing bracket are skipped too, which the name and hex
    // forms leave in place.
    if (readFunctional(word, color)) {
        // At the end already, std::ws would set the fail bit.
        if (in.good()) in >> std::ws;
        return in;
    }

    // A rejected word sets no fail bit. It is simply there again for the next reader, so callers
    // cannot learn of the rejection from the stream state.
    if (!readNamed(word, color)) unread(in, unreadLength);
    return in;
}

std::ostream& operator<<(std::ostream& out, const Color& color)
{
    // Alpha is written even when opaque, so red comes out as "#ff0000ff", an eight-digit form that
    // readHex takes back.
    return out << fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.r(), color.g(), color.b(), color.a());
}
