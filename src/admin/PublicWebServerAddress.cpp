#include "admin/PublicWebServerAddress.h"

#include "admin/MessagePage.h"
#include "base/WholeNumber.h"

namespace nemvo {

namespace {

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Letters, digits and inner hyphens.
bool IsLabel(std::string_view label) {
  if (label.empty() || !IsAlnum(label.front()) || !IsAlnum(label.back())) return false;
  for (char c : label)
    if (!IsAlnum(c) && c != '-') return false;
  return true;
}

// A name of dot-separated labels (a final dot allowed) or [an IPv6 address].
bool IsHost(std::string_view host) {
  if (host.starts_with('[')) {
    if (host.size() < 3 || !host.ends_with(']')) return false;
    for (char c : host.substr(1, host.size() - 2))
      if (!IsHex(c) && c != ':' && c != '.') return false;
    return true;
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return false;
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    if (!IsLabel(host.substr(start, dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

bool IsPublicWebServerAddress(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("http://"))
    rest = text.substr(7);
  else if (text.starts_with("https://"))
    rest = text.substr(8);
  else
    return false;
  // The port: after the last colon that follows the host (an IPv6 address's
  // colons are inside its brackets).
  const size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
    const std::string_view port = rest.substr(colon + 1);
    if (port.size() > 5 || !ParseWholeNumber(port, 1, 65535) || port.front() == '-') return false;
    rest = rest.substr(0, colon);
  }
  return IsHost(rest);
}

std::string PublicWebServerSetting(std::string_view text) {
  return std::string(IsPublicWebServerAddress(text) ? text : PublicWebServer);
}

}  // namespace nemvo
