#pragma once
// What the escapers of text from outside (base/*Escape.h) share: where a
// well-formed UTF-8 sequence ends, and which sequences are control characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace nemvo {

// The length of the well-formed UTF-8 sequence that starts at `at`; 0 when
// the byte there starts none (a stray continuation byte, an overlong form, a
// surrogate, a code point beyond U+10FFFF, a sequence cut short).
size_t UTF8SequenceLength(std::string_view text, size_t at);

// Whether the sequence of `length` bytes at `at` is a control character of
// UTF-8 text: C0, DEL or C1 (U+0080 to U+009F, which some terminals obey as
// well).
bool IsUTF8Control(std::string_view text, size_t at, size_t length);

// Two upper-case hex digits.
void AppendHexByte(std::string& out, unsigned char byte);

}  // namespace nemvo
