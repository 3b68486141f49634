#pragma once
// What is wrong with a configuration file, key by key: everything for
// `nemvoweb --check-config`, and the part a request may say for itself (the
// file's form, admin/ConfigurationNotice.h) when the file changed.
#include <string>
#include <vector>

namespace nemvo {

struct TConfigFinding {
  // An error: a value that cannot be used as written (its default is used
  // instead), a file that cannot be read or written, a client library that
  // does not load. A warning: everything works, perhaps not as meant.
  bool error = false;
  // "FILE:LINE: what, and what is used instead", without a line break.
  std::string text;
};

enum class TConfigCheck {
  // The file as such: whether it can be read, each value's form and range,
  // unknown and repeated keys.
  kForm,
  // Also what needs a look elsewhere: the template, the throttle's state
  // file, the trace group, the client library, the database's server.
  kEverything,
};

std::vector<TConfigFinding> CheckConfiguration(const std::string& path, TConfigCheck depth);

// Every key the program reads, as the file writes it.
std::vector<std::string> ConfigurationKeyNames();

}  // namespace nemvo
