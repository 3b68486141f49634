#pragma once
// A reload starts the program anew in the same process (exec), so that a new
// program installed meanwhile, or a new pool setting, takes over; the process
// keeps its id for the service manager and its children, the old workers,
// which finish the requests they have in hand. Two things cross the exec, each
// in a variable of the environment:
//   - the listening socket, kept open: its successor takes it instead of
//     opening one again, so that the connections waiting in its queue are not
//     lost and a unix socket's file is not made anew under the web server;
//   - the old workers' process ids: the successor reaps and logs them, and
//     never replaces them.
// Both sides are here: TReload in the program that is replaced, and
// TakeReloadInheritance in its successor.
#include <optional>
#include <string>
#include <vector>

#include "fastcgi/ListeningSocket.h"

namespace nemvo::pool {

// Carries the socket: "FD DEVICE INODE PATH".
inline constexpr const char* kHandedOverSocketVariable = "NEMVO_POOL_SOCKET";
// Carries the workers left finishing: "PID,PID,...".
inline constexpr const char* kDrainingVariable = "NEMVO_POOL_DRAINING";

// What the program's predecessor in this process handed over, if it did: the
// socket when its descriptor is still a listening socket (close-on-exec
// again), and the workers it left. The variables are removed either way, so
// that nothing started later sees them.
struct TReloadInheritance {
  std::optional<fastcgi::ListeningSocket> socket;
  std::vector<int> draining;
};
TReloadInheritance TakeReloadInheritance();

class TReload {
 public:
  // `arguments` as the program was given them; `socket` is the one the
  // successor is to take over, and must outlive this.
  TReload(const fastcgi::ListeningSocket& socket, const std::vector<std::string>& arguments);

  // Starts the program anew, at the path it was started from: the one
  // installed there by now. Returns only when that did not happen: nullopt
  // when it could not be tried (the program file was deleted, the socket
  // cannot be kept open), otherwise why the exec failed. Either way nothing
  // is left handed over.
  std::optional<std::string> StartAnew(const std::vector<int>& workers) const;

 private:
  const fastcgi::ListeningSocket& fSocket;
  std::vector<std::string> fCommand;  // empty: no program to start
};

}  // namespace nemvo::pool
