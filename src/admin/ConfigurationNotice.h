#pragma once
// A request's process says what is wrong with the configuration file's form
// (admin/ConfigurationCheck.h, TConfigCheck::kForm) on its standard error:
// the web server's error log, a pool's log or the journal. A FastCGI worker
// reads the file for every request, for hours: it says it once, and again
// only when the file has changed (or appeared, or gone). The answers are the
// same either way.
#include <string>

namespace nemvo {

// Looks at the file's identity (device, inode, size, times) and, when it is
// not the one last looked at in this process, checks the file and writes one
// line per finding.
void NoticeConfiguration(const std::string& path);

}  // namespace nemvo
