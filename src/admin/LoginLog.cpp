/*
 * Builds one login log line: the outcome name, then client, user and path, with network and reason
 * only when non-empty. Each field goes through LogField with its own length bound, an empty client
 * is written as "-", and the line ends in a newline.
 */
#include "admin/LoginLog.h"

#include "base/LogField.h"

namespace nemvo {

std::string LoginLogLine(TLoginOutcome outcome, std::string_view client, std::string_view user,
                         std::string_view path, std::string_view network, std::string_view reason) {
  std::string line = "nemvoweb: login ";
  line += LoginOutcomeName(outcome);
  line += " client=";
  line += client.empty() ? "-" : LogField(client, 64);
  line += " user=";
  line += LogField(user, LoginLogUserLimit);
  line += " path=";
  line += LogField(path, 256);
  if (!network.empty()) {
    line += " network=";
    line += LogField(network, 64);
  }
  if (!reason.empty()) {
    line += " reason=";
    line += LogField(reason, 256);
  }
  line += '\n';
  return line;
}

}  // namespace nemvo
