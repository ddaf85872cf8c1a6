/*
 * Joins paths, parses lenient numbers, converts between character encodings, and trims or splits
 * text. The functions share no state; the trimming and lower-casing ones edit the caller's string,
 * the others return a new value. Path and hexadecimal errors are raised as string_error, whereas
 * malformed encodings come back as empty text, which a caller cannot tell from empty input.
 */
#include "string.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <utf8.h>

#include "exception.h"

namespace stdext {

namespace {
// The cast matters because std::isspace is undefined for negative values, which a plain char can
// hold for bytes from 0x80 up.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool keptInLatin1(uint32_t cp) { return cp == '\t' || cp == '\n' || cp == '\r' || (cp >= 32 && cp <= 127) || (cp >= 160 && cp <= 255); }
} // namespace

std::string resolve_path(std::string_view file, std::string_view source)
{
    if (!file.empty() && file.front() == '/')
        return std::string(file);
    const size_t slash = source.rfind('/');
    if (slash == std::string_view::npos)
        throw string_error("Invalid source path '{}' for file '{}'", source, file);
    std::string path;
    path.reserve(slash + 1 + file.size());
    // Keeps the slash itself: "b.txt" beside "dir/a.txt" gives "dir/b.txt".
    path.append(source.substr(0, slash + 1)).append(file);
    return path;
}

uint64_t hex_to_dec(std::string_view text)
{
    uint64_t value = 0;
    size_t digits = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        // Stops at the first other character, so "12xyz" gives 18 and "0x1F" gives 0, from the
        // digit before the x.
        if (digit < 0)
            break;
        // Tested before the shift: above 2^60 - 1 the top four bits are in use and would be lost.
        // Leading zeros never trip it.
        if (value > (std::numeric_limits<uint64_t>::max() >> 4))
            throw string_error("Invalid hexadecimal input");
        value = (value << 4) | static_cast<uint64_t>(digit);
        ++digits;
    }
    if (digits == 0)
        throw string_error("Invalid hexadecimal input");
    return value;
}

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    // A Latin-1 character takes at most two UTF-8 bytes (0xE9 becomes 0xC3 0xA9), so this
    // reservation is enough.
    out.reserve(text.size() * 2);
    for (const char c : text)
        utf8::append(static_cast<unsigned char>(c), std::back_inserter(out));
    return out;
}

std::string utf8_to_latin1(std::string_view text)
{
    std::string out;
    try {
        auto it = text.begin();
        while (it != text.end()) {
            // Advances the iterator and throws on a malformed sequence, which discards everything
            // collected so far. A well-formed character that keptInLatin1 rejects is merely
            // skipped.
            const uint32_t cp = utf8::next(it, text.end());
            if (keptInLatin1(cp))
                out.push_back(static_cast<char>(cp));
        }
    } catch (const utf8::exception&) {
        return {};
    }
    return out;
}

std::wstring utf8_to_utf16(std::string_view text)
{
    std::wstring out;
    try {
        utf8::utf8to16(text.begin(), text.end(), std::back_inserter(out));
    } catch (const utf8::exception&) {
        return {};
    }
    return out;
}

std::string utf16_to_utf8(std::wstring_view text)
{
    // wchar_t is wider than a code unit here; a value past 16 bits is no UTF-16.
    if (std::any_of(text.begin(), text.end(), [](wchar_t unit) { return static_cast<uint32_t>(unit) > 0xffff; }))
        return {};
    std::string out;
    try {
        utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
    } catch (const utf8::exception&) {
        return {};
    }
    return out;
}

void tolower(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void ltrim(std::string& text) { text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isSpace)); }

// base() points just past the last character kept; for all-blank text that is begin(), so
// everything is erased.
void rtrim(std::string& text) { text.erase(std::find_if_not(text.rbegin(), text.rend(), isSpace).base(), text.end()); }

void trim(std::string& text)
{
    // Trimming the right end first leaves ltrim fewer characters to shift down.
    rtrim(text);
    ltrim(text);
}

void eraseWhiteSpace(std::string& text) { std::erase_if(text, isSpace); }

std::vector<std::string> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> pieces;
    if (separators.empty()) {
        if (!text.empty())
            pieces.emplace_back(text);
        return pieces;
    }
    size_t start = text.find_first_not_of(separators);
    // For ",a,,b" split at "," the starts are 1 and 4, giving "a" and "b"; skipping whole
    // separator runs is what prevents empty pieces.
    while (start != std::string_view::npos) {
        const size_t end = text.find_first_of(separators, start);
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        start = end == std::string_view::npos ? end : text.find_first_not_of(separators, end);
    }
    return pieces;
}

int64_t to_rounded_int(std::string_view text)
{
    // Unsigned so that absurdly long digit runs wrap instead of overflowing.
    uint64_t integer = 0;
    // Stays -1 until the first digit after a point, and later digits cannot replace it: "2.49"
    // keeps 4 and rounds to 2.
    int decimal = -1;
    bool negative = false;
    bool pointSeen = false;
    bool digitSeen = false;
    for (const char c : text) {
        // A minus counts until the first digit and is ignored afterwards, so "5-3" reads as 53.
        if (c == '-' && !digitSeen) {
            negative = true;
        } else if (c == '.') {
            pointSeen = true;
        } else if (c >= '0' && c <= '9') {
            digitSeen = true;
            if (!pointSeen)
                integer = integer * 10 + static_cast<uint64_t>(c - '0');
            else if (decimal < 0)
                decimal = c - '0';
        }
    }
    if (!digitSeen)
        return 0;
    // The magnitude is rounded before the sign is applied, so halves move away from zero: "-2.5"
    // becomes 3, then -3.
    if (decimal >= 5)
        ++integer;
    return static_cast<int64_t>(negative ? 0 - integer : integer);
}

} // namespace stdext
