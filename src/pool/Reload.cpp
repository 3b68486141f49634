#include "pool/Reload.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Environment.h"
#include "platform/ProcessInfo.h"
#include "pool/ProgramCheck.h"

namespace nemvo::pool {

namespace {

bool SetCloseOnExec(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFD);
  return flags != -1 && fcntl(fd, F_SETFD, on ? flags | FD_CLOEXEC : flags & ~FD_CLOEXEC) == 0;
}

bool HandOverOnExec(const fastcgi::ListeningSocket& socket) {
  if (socket.fd < 0 || !SetCloseOnExec(socket.fd, false)) return false;
  const std::string value = std::to_string(getpid()) + " " + std::to_string(socket.fd) + " " +
                            std::to_string(socket.device) + " " +
                            std::to_string(socket.inode) + " " + socket.path;
  if (setenv(kHandedOverSocketVariable, value.c_str(), 1) == 0) return true;
  SetCloseOnExec(socket.fd, true);
  return false;
}

void TakeBackFromExec(const fastcgi::ListeningSocket& socket) {
  unsetenv(kHandedOverSocketVariable);
  if (socket.fd > STDIN_FILENO) SetCloseOnExec(socket.fd, true);
}

// A listening socket handed over and not taken is closed: left open, it
// would keep its address from being opened afresh and queue connections
// nobody takes. Standard input and the other standard streams stay.
void Drop(int fd) {
  if (fd > STDERR_FILENO && fastcgi::IsListeningSocket(fd)) close(fd);
}

std::optional<fastcgi::ListeningSocket> TakeHandedOverSocket(const std::string& address,
                                                             const fastcgi::ListenOptions& options, std::string& refused) {
  const std::string value = platform::EnvironmentVariable(kHandedOverSocketVariable);
  unsetenv(kHandedOverSocketVariable);
  if (value.empty()) return std::nullopt;
  long pid = 0;
  int fd = -1;
  uint64_t device = 0, inode = 0;
  int pathAt = 0;
  if (std::sscanf(value.c_str(), "%ld %d %" SCNu64 " %" SCNu64 " %n", &pid, &fd, &device, &inode, &pathAt) != 4 ||
      pathAt <= 0 || fd < 0) {
    // A predecessor from before the process id was added wrote "FD DEVICE
    // INODE PATH": its socket is not taken (nothing says it is meant for this
    // process) but closed, so that the address can be opened afresh.
    int first = -1;
    if (std::sscanf(value.c_str(), "%d", &first) == 1) Drop(first);
    refused = std::string(kHandedOverSocketVariable) + " is malformed";
    return std::nullopt;
  }
  if (pid != long(getpid())) {
    Drop(fd);
    refused = std::string(kHandedOverSocketVariable) + " is meant for process " + std::to_string(pid) + ", not this one";
    return std::nullopt;
  }
  const fastcgi::ListeningSocket socket{.fd = fd, .path = value.substr(size_t(pathAt)), .device = device, .inode = inode};
  std::string why;
  if (!fastcgi::AdoptListeningSocket(socket, address, options, why)) {
    Drop(fd);
    refused = "the socket handed over (descriptor " + std::to_string(fd) + ") is not the one for " + address + ": " + why;
    return std::nullopt;
  }
  // Standard input stays as a service manager gave it.
  if (fd > STDIN_FILENO) SetCloseOnExec(fd, true);
  return socket;
}

std::vector<int> TakeDrainingWorkers() {
  std::vector<int> pids;
  const char* value = getenv(kDrainingVariable);
  for (const char* at = value; at && *at;) {
    char* end = nullptr;
    const long pid = std::strtol(at, &end, 10);
    if (end == at) break;
    if (pid > 0 && pid < INT32_MAX) pids.push_back(int(pid));
    at = *end == ',' ? end + 1 : end;
  }
  unsetenv(kDrainingVariable);
  return pids;
}

}  // namespace

TReloadInheritance TakeReloadInheritance(const std::string& address, const fastcgi::ListenOptions& options) {
  TReloadInheritance inheritance;
  inheritance.socket = TakeHandedOverSocket(address, options, inheritance.refused);
  inheritance.draining = TakeDrainingWorkers();
  return inheritance;
}

TReload::TReload(const fastcgi::ListeningSocket& socket, const std::vector<std::string>& arguments)
    : fSocket(socket) {
  if (const std::string program = platform::ExecutablePath(); !program.empty() && !program.ends_with(" (deleted)")) {
    fCommand.push_back(program);
    fCommand.insert(fCommand.end(), arguments.begin(), arguments.end());
  }
}

std::optional<std::string> TReload::CheckAnew() const {
  if (fCommand.empty()) return "the program file is gone";
  const std::optional<std::string> failure = CheckProgram({fCommand[0], "--check-config"}, kProgramCheckLimit);
  if (!failure) return std::nullopt;
  return fCommand[0] + " --check-config: " + *failure;
}

std::optional<std::string> TReload::StartAnew(const std::vector<int>& workers) const {
  if (fCommand.empty() || !HandOverOnExec(fSocket)) return std::nullopt;
  std::string pids;
  for (const int pid : workers) pids += (pids.empty() ? "" : ",") + std::to_string(pid);
  setenv(kDrainingVariable, pids.c_str(), 1);
  std::vector<char*> argv;
  for (const std::string& arg : fCommand) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The signals stay blocked across it: those that come meanwhile wait for
  // the successor's signal channel.
  execv(argv[0], argv.data());
  const int error = errno;
  unsetenv(kDrainingVariable);
  TakeBackFromExec(fSocket);
  return "cannot start " + fCommand[0] + " anew: " + std::strerror(error);
}

}  // namespace nemvo::pool
