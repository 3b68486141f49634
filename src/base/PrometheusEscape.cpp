/*
 * Copies well-formed UTF-8 sequences, escapes three characters and replaces the rest.
 */
#include "base/PrometheusEscape.h"

#include "base/UTF8Sequence.h"

namespace nemvo {

namespace {
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
}  // namespace

void AppendPrometheusLabelValue(std::string& out, std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = UTF8SequenceLength(text, at);
    // Backslash, quote and line feed are single ASCII bytes, so they are checked before the
    // sequence length matters.
    if (text[at] == '\\' || text[at] == '"') {
      out += '\\';
      out += text[at++];
    } else if (text[at] == '\n') {
      out += "\\n";
      ++at;
    } else if (length == 0 || IsUTF8Control(text, at, length)) {
      out += kReplacementCharacter;
      // An invalid byte is replaced on its own, so 0xFF then 'a' gives U+FFFD then 'a'; the two
      // bytes of a C1 control give one U+FFFD.
      at += length == 0 ? 1 : length;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
}

}  // namespace nemvo
