/*
 * Watches the bytes of a FastCGI answer as they arrive and takes the code of the head's first
 * "Status:" line. It stops at the head's blank line, or before passing kMaxHead bytes. Feed
 * accepts pieces of any size: a partial line waits in fLine for its newline.
 */
#include "fastcgi/FastCGIAnswerStatus.h"

#include <cctype>

#include "platform/AsciiText.h"

namespace nemvo::fastcgi {

namespace {

// The status of a head line "Status: NNN ...", or 0 when the line is another.
int StatusOfLine(std::string_view line) {
  constexpr std::string_view kName = "status:";
  if (line.size() < kName.size()) return 0;
  for (size_t i = 0; i < kName.size(); ++i)
    if (platform::AsciiLower(line[i]) != kName[i]) return 0;
  line.remove_prefix(kName.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.size() < 3) return 0;
  int status = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
    status = status * 10 + (line[i] - '0');
  }
  // A fourth digit, as in "Status: 2000", makes the line count as no status instead of reading
  // 200.
  if (line.size() > 3 && std::isdigit(static_cast<unsigned char>(line[3]))) return 0;
  // A code below 100, such as "Status: 099", is treated as absent.
  return status >= 100 ? status : 0;
}

}  // namespace

void TFastCGIAnswerStatus::Feed(std::string_view bytes) {
  // Any nonempty piece marks the answer as begun, even after the scan has stopped.
  fAnswered = fAnswered || !bytes.empty();
  while (!fDone && !bytes.empty()) {
    const size_t room = kMaxHead - fSeen;
    const size_t end = bytes.find('\n');
    const size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    // fSeen counts head bytes across calls; a line that would pass kMaxHead ends the scan with
    // fStatus unchanged.
    if (take > room) {
      fDone = true;
      return;
    }
    fLine.append(bytes.data(), take);
    fSeen += take;
    bytes.remove_prefix(take);
    if (fLine.back() != '\n') continue;
    std::string_view line(fLine);
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      fDone = true;  // the head's end: no Status line
    } else if (const int status = StatusOfLine(line)) {
      fStatus = status;
      fDone = true;
    }
    fLine.clear();
  }
}

}  // namespace nemvo::fastcgi
