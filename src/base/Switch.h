#pragma once
// On/off settings written by people: "0"/"1", "off"/"on", "no"/"yes" and
// "false"/"true", letters in either case.
#include <optional>
#include <string_view>

#include "platform/AsciiText.h"

namespace nemvo {

// Whether `text` (already trimmed) says on or off; nullopt when it is none of
// the eight words.
inline std::optional<bool> ParseSwitch(std::string_view text) {
  auto same = [text](std::string_view word) { return platform::AsciiSameText(text, word); };
  for (std::string_view word : {"1", "on", "yes", "true"})
    if (same(word)) return true;
  for (std::string_view word : {"0", "off", "no", "false"})
    if (same(word)) return false;
  return std::nullopt;
}

}  // namespace nemvo
