#pragma once
// Text from outside (a request's path, a configured address) for a person's
// terminal: one line however hostile the text, and every byte that is not
// printable UTF-8 shown, not obeyed. Control characters, backslashes and
// bytes that are not UTF-8 are written \xNN (upper-case hex); the rest stays.
#include <string>
#include <string_view>

namespace nemvo {

void AppendTerminalSafe(std::string& out, std::string_view text);

}  // namespace nemvo
