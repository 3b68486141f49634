/*
 * Writes each well-formed UTF-8 sequence unchanged and escapes the other bytes one at a time.
 */
#include "base/JSONEscape.h"

#include "base/UTF8Sequence.h"

namespace nemvo {

void AppendJSONString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    const size_t length = UTF8SequenceLength(text, at);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
      ++at;
    } else if (length == 0 || c < 0x20) {
      out += "\\u00";
      AppendHexByte(out, c);
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  out += '"';
}

}  // namespace nemvo
