// Which public web server addresses the configuration may give: those the
// build takes.
#include "admin/PublicWebServerAddress.h"

#include <gtest/gtest.h>

#include "admin/MessagePage.h"

namespace nemvo {
namespace {

// Accepted are lower-case http or https, a host name (a trailing dot allowed), an IPv4 address or
// a bracketed IPv6 one, and an optional port from 1 to 65535, with nothing after.
TEST(PublicWebServerAddress, SchemeHostAndPortOnly) {
  for (const char* good : {"http://localhost", "https://www.example.com", "https://www.example.com.",
                           "http://192.0.2.1:8080", "https://[2001:db8::1]", "http://[::1]:65535", "http://a-b.c"})
    EXPECT_TRUE(IsPublicWebServerAddress(good)) << good;
  // Rejected are a missing or upper-case scheme, any path, query or user part, an empty, zero,
  // signed or out-of-range port, edge hyphens, spaces, underscores, empty labels and broken
  // brackets.
  for (const char* bad :
       {"", "www.example.com", "ftp://example.com", "https://", "https://example.com/", "https://example.com/x",
        "https://example.com:", "https://example.com:0", "https://example.com:65536", "https://example.com:080808",
        "https://-example.com", "https://example-.com", "https://exa mple.com", "https://exa_mple.com",
        "https://example..com", "http://[::1", "http://[]", "https://example.com?x", "https://user@example.com",
        "HTTPS://example.com", "https://example.com:+80", "https://\"onmouseover=x"})
    EXPECT_FALSE(IsPublicWebServerAddress(bad)) << bad;
  // A valid address comes back unchanged; anything rejected, empty included, gives the build's
  // PublicWebServer.
  EXPECT_EQ(PublicWebServerSetting("https://www.example.com"), "https://www.example.com");
  EXPECT_EQ(PublicWebServerSetting("https://www.example.com/"), PublicWebServer);
  EXPECT_EQ(PublicWebServerSetting(""), PublicWebServer);
}

}  // namespace
}  // namespace nemvo
