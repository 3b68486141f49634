#pragma once
// Text from outside as a JSON string, quotes included: quotes and backslashes
// escaped, control bytes written \u00NN, and a byte that is not UTF-8 read as
// Latin-1 (the same value as a code point, \u00NN), so that any bytes make
// valid JSON.
#include <string>
#include <string_view>

namespace nemvo {

void AppendJSONString(std::string& out, std::string_view text);

}  // namespace nemvo
