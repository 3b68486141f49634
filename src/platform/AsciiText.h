#pragma once
// Case and blanks as protocols, file formats and identifiers define them:
// the letters A-Z and a-z only, whatever the locale says, and blanks from a
// set the caller names (each format has its own). Folding a person's text,
// accented letters included, is CaseFolding.h's business.
#include <cstddef>
#include <string>
#include <string_view>

namespace nemvo::platform {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline std::string AsciiLowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Negative, zero or positive as `a` sorts before, with or after `b`, A-Z
// taken as a-z; a text sorts before the longer ones it begins.
inline int AsciiCompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

inline bool AsciiSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiCompareText(a, b) == 0;
}

// The blanks of a line of a text file, and of a header field's value.
inline constexpr std::string_view kLineBlanks = " \t\r\n";
inline constexpr std::string_view kSpaceAndTab = " \t";

// `text` without the bytes of `blanks` at either end.
inline std::string_view Trim(std::string_view text, std::string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// `text` without the space and the control bytes below it (0x00-0x20) at
// either end.
inline std::string_view TrimSpaceAndControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace nemvo::platform
