#pragma once
// A request's integer field (CONTENT_LENGTH) as the request reads it, so that
// a FastCGI worker that looks at one before the request is made reads the
// same number.
#include <charconv>
#include <cstdint>
#include <string_view>

namespace nemvo {

// Blanks around the number are allowed, a "+" sign too; anything else
// (including a number that does not fit) reads as no number: -1.
inline int32_t IntegerFieldValue(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t");
  const size_t e = text.find_last_not_of(" \t");
  if (b == std::string_view::npos) return -1;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  if (*first == '+' && last - first > 1 && first[1] != '-') ++first;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return -1;
  return value;
}

}  // namespace nemvo
