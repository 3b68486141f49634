#pragma once
// Text from outside as a label value of the Prometheus text exposition format
// (between the quotes): backslash, quote and line feed escaped as the format
// says; what it cannot carry (bytes that are not UTF-8, other control
// characters) becomes U+FFFD.
#include <string>
#include <string_view>

namespace nemvo {

void AppendPrometheusLabelValue(std::string& out, std::string_view text);

}  // namespace nemvo
