/*
 * Builds a short HTML page naming the status and reason, behind a CGI head whose Content-Length is
 * that page's size.
 */
#include "fastcgi/FastCGIOwnAnswer.h"

#include "base/Format.h"

namespace nemvo::fastcgi {

std::string FastCGIOwnAnswer(int status, const char* reason) {
  const std::string body =
      Format("<html><title>%s %d</title>\r\n<h1>%s %d</h1></html>\r\n", reason, status, reason, status);
  return Format("Status: %d %s\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n", status, reason,
                body.size()) +
         body;
}

}  // namespace nemvo::fastcgi
