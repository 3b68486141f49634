/*
 * Copies printable UTF-8 sequences and writes every byte of anything else in hex.
 */
#include "base/TerminalEscape.h"

#include "base/UTF8Sequence.h"

namespace nemvo {

void AppendTerminalSafe(std::string& out, std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = UTF8SequenceLength(text, at);
    if (length == 0 || text[at] == '\\' || IsUTF8Control(text, at, length)) {
      // Every byte of a rejected sequence is shown: U+0085 (C2 85) becomes \xC2\x85, and a
      // backslash becomes \x5C.
      const size_t end = length == 0 ? at + 1 : at + length;
      for (; at < end; ++at) {
        out += "\\x";
        AppendHexByte(out, static_cast<unsigned char>(text[at]));
      }
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
}

}  // namespace nemvo
