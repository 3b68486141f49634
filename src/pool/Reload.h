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
// Before the exec, the program installed at the path is run with
// --check-config: one that does not start, lacks a library or rejects the
// configuration does not take the place of the one serving.
// Both sides are here: TReload in the program that is replaced, and
// TakeReloadInheritance in its successor.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fastcgi/ListeningSocket.h"

namespace nemvo::pool {

// Carries the socket: "PID FD DEVICE INODE PATH", PID the process it is
// handed to (the one that execs).
inline constexpr const char* kHandedOverSocketVariable = "NEMVO_POOL_SOCKET";
// Carries the workers left finishing: "PID,PID,...".
inline constexpr const char* kDrainingVariable = "NEMVO_POOL_DRAINING";

// What the program's predecessor in this process handed over, if it did: the
// socket (close-on-exec again) when the variable names this process and the
// socket is the one `address` with `options` names, passing the checks a
// socket opened afresh passes; and the workers it left. Whoever can set a
// variable in the pool's environment can thus not make it serve elsewhere.
// A socket not taken leaves why in `refused`. The variables are removed
// either way, so that nothing started later sees them.
struct TReloadInheritance {
  std::optional<fastcgi::ListeningSocket> socket;
  std::string refused;
  std::vector<int> draining;
};
TReloadInheritance TakeReloadInheritance(const std::string& address, const fastcgi::ListenOptions& options);

// How long the program installed is given to show that it starts.
inline constexpr std::chrono::seconds kProgramCheckLimit{10};

class TReload {
 public:
  // `arguments` as the program was given them; `socket` is the one the
  // successor is to take over, and must outlive this.
  TReload(const fastcgi::ListeningSocket& socket, const std::vector<std::string>& arguments);

  // Runs the program installed at the path it was started from with
  // --check-config; nullopt when it passed, otherwise why it failed (there
  // is then no program to start anew, or it would not serve).
  std::optional<std::string> CheckAnew() const;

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
