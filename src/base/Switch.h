#pragma once
// On/off settings written by people: "0"/"1", "off"/"on", "no"/"yes" and
// "false"/"true", letters in either case.
#include <optional>
#include <string_view>

namespace nemvo {

// Whether `text` (already trimmed) says on or off; nullopt when it is none of
// the eight words.
inline std::optional<bool> ParseSwitch(std::string_view text) {
  auto same = [text](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
      if (c != word[i]) return false;
    }
    return true;
  };
  for (std::string_view word : {"1", "on", "yes", "true"})
    if (same(word)) return true;
  for (std::string_view word : {"0", "off", "no", "false"})
    if (same(word)) return false;
  return std::nullopt;
}

}  // namespace nemvo
