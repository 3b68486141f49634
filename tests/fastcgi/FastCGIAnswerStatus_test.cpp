// The status a web server will read from an answer's head, whatever pieces
// the head is written in.
#include "fastcgi/FastCGIAnswerStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace nemvo::fastcgi {
namespace {

// Each line pairs an answer with the status it should yield. A Status header in the head gives its
// code, whatever its case and spacing. A head without one, or a lone blank line, gives 200. Only
// an empty answer gives 0. A header after the blank line, one merely ending in "Status", a
// four-digit code, or one past the head's size limit leaves 200.
TEST(FastCGIAnswerStatus, FromTheHeadsStatusLine) {
  struct Line {
    const char* name;
    std::string answer;
    int status;
  };
  const Line lines[] = {
      {"status line first", "Status: 429 Too Many Requests\r\nRetry-After: 10\r\n\r\nbody", 429},
      {"status line after others", "Content-Type: text/html\r\nStatus: 302 Found\r\n\r\n", 302},
      {"any case, no blank, bare newlines", "status:503\nX: y\n\n", 503},
      {"no status line", "Content-Type: text/html\r\n\r\nStatus: 500 in the body\r\n", 200},
      {"no answer at all", "", 0},
      {"a body without a head", "\r\n", 200},
      {"not three digits", "Status: 2000 No\r\n\r\n", 200},
      {"a header only named like it", "X-Status: 404\r\n\r\n", 200},
      {"beyond a head's size", std::string(9000, 'h') + "\r\nStatus: 404 Not Found\r\n\r\n", 200},
  };
  // Each answer is read twice, whole and one byte at a time, so the status cannot depend on where
  // a header name or code is split.
  for (const Line& line : lines) {
    TFastCGIAnswerStatus whole;
    whole.Feed(line.answer);
    EXPECT_EQ(whole.Status(), line.status) << line.name;
    TFastCGIAnswerStatus byByte;
    for (char c : line.answer) byByte.Feed(std::string_view(&c, 1));
    EXPECT_EQ(byByte.Status(), line.status) << line.name << ", a byte at a time";
  }
}

}  // namespace
}  // namespace nemvo::fastcgi
