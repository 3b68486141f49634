#pragma once
// Whether a database string (DBSuporte) reaches a database server. One that
// names none, a local file or an alias, is opened by the client library's
// embedded engine, in this process, with this account's file rights, and
// no password is checked: any user name logs in.
#include <string_view>

namespace nemvo {

inline bool NamesDatabaseServer(std::string_view name) {
  if (name.starts_with("\\\\") || name.starts_with("[")) return true;  // \\host\path, [v6address]:path
  if (const size_t scheme = name.find("://"); scheme != std::string_view::npos) {
    // inet://, inet4://, inet6://, wnet:// reach a server; xnet:// is local.
    std::string_view protocol = name.substr(0, scheme);
    return !(protocol.size() == 4 && (protocol[0] | 0x20) == 'x' && (protocol[1] | 0x20) == 'n' &&
             (protocol[2] | 0x20) == 'e' && (protocol[3] | 0x20) == 't');
  }
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view host = name.substr(0, colon);
  // A drive letter (C:\path, C:/path), or a path with a colon in it.
  if (colon == 1 && name.size() > 2 && (name[2] == '\\' || name[2] == '/')) return false;
  return host.front() != '/' && host.front() != '.' && host.find('\\') == std::string_view::npos;
}

}  // namespace nemvo
