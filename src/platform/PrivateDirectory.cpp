#include "platform/PrivateDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Environment.h"
#include "platform/SystemError.h"

namespace nemvo::platform {

namespace {

std::string FirstOf(const std::string& list) { return list.substr(0, list.find(':')); }

}  // namespace

std::string PrivateRuntimeDirectory() {
  if (std::string dir = FirstOf(EnvironmentVariable("RUNTIME_DIRECTORY")); !dir.empty() && dir[0] == '/') return dir;
  return "/dev/shm/nemvoweb." + std::to_string(geteuid());
}

std::string PrivateStateDirectory() {
  if (std::string dir = FirstOf(EnvironmentVariable("STATE_DIRECTORY")); !dir.empty() && dir[0] == '/') return dir;
  return PrivateRuntimeDirectory();
}

bool EnsurePrivateDirectory(const std::string& directory, std::string& error) {
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    error = directory + ": " + SystemErrorText(errno);
    return false;
  }
  // Looked at through a descriptor of the directory itself: what is checked
  // is what is used, not a name that could be swapped in between (in a
  // sticky directory such as /dev/shm only its owner can rename it).
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = directory + ": " +
            (errno == ELOOP || errno == ENOTDIR ? std::string("is no directory (a link, or a file)")
                                                : SystemErrorText(errno));
    return false;
  }
  struct stat st{};
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    error = directory + ": " + SystemErrorText(errno);
  } else if (st.st_uid != geteuid()) {
    error = directory + ": belongs to user id " + std::to_string(st.st_uid);
    ok = false;
  } else if ((st.st_mode & 0077) != 0 && fchmod(fd, 0700) != 0) {
    error = directory + ": " + SystemErrorText(errno);
    ok = false;
  }
  close(fd);
  return ok;
}

}  // namespace nemvo::platform
