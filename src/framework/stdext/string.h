#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stdext {

// `file` itself when it is absolute, else `file` beside `source` (source up to
// its last "/"). Raises string_error when source holds no "/".
std::string resolve_path(std::string_view file, std::string_view source);

// Leading hexadecimal digits as a number; the rest is ignored. Raises
// string_error "Invalid hexadecimal input" without a digit or past 2^64 - 1.
uint64_t hex_to_dec(std::string_view text);

// Bad input gives an empty result; none of these throws. The wide strings
// hold UTF-16 code units.
std::string latin1_to_utf8(std::string_view text);
std::string utf8_to_latin1(std::string_view text);
std::wstring utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::wstring_view text);

void tolower(std::string& text);
void ltrim(std::string& text);
void rtrim(std::string& text);
void trim(std::string& text);
void eraseWhiteSpace(std::string& text);

// Maximal runs of characters that are not in `separators`; no empty pieces.
std::vector<std::string> split(std::string_view text, std::string_view separators);

// Lenient rounding of number text with units ("12.5px" -> 13): one decimal
// digit decides, other characters are ignored, no digit gives 0.
int64_t to_rounded_int(std::string_view text);

} // namespace stdext
