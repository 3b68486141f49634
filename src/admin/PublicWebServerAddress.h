#pragma once
// The public web server's root address, as the configuration may give it
// (PublicWebServer): the page's icons and favicon, and the back link, are
// that address followed by their paths, so it is "http://HOST" or
// "https://HOST", optionally with ":PORT", and nothing after it. The rule is
// the build's for NEMVO_PUBLIC_WEB_SERVER (cmake/PublicWebServer.cmake).
#include <string>
#include <string_view>

namespace nemvo {

bool IsPublicWebServerAddress(std::string_view text);

// `text` when it is such an address, the build's when it is empty or not.
std::string PublicWebServerSetting(std::string_view text);

}  // namespace nemvo
