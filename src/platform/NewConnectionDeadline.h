#pragma once
// A bound on a call that opens a connection of its own and then waits on it
// without end, restarting the wait after every interruption: the client
// library's attach, while the database server holds a failing login. The
// connection is not known when the call starts, so TCallDeadline cannot
// name it; a watching thread finds it when the bound passes (the one TCP
// connection opened since a snapshot) and shuts it down, so that the call
// fails as for a connection the server closed.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/SocketSnapshot.h"

namespace nemvo::platform {

class TNewConnectionDeadline {
 public:
  // Watches from now: when `after` passes before this object goes, the
  // connection opened since `before` is shut down. A zero or negative
  // `after` watches nothing.
  TNewConnectionDeadline(const TSocketSnapshot& before, std::chrono::milliseconds after);
  // Stops the watch (and waits for the watching thread).
  ~TNewConnectionDeadline();
  TNewConnectionDeadline(const TNewConnectionDeadline&) = delete;
  TNewConnectionDeadline& operator=(const TNewConnectionDeadline&) = delete;

  // Whether the bound passed and a connection was shut down.
  bool Passed() const;

 private:
  mutable std::mutex fMutex;
  std::condition_variable fWake;
  bool fDone = false;
  bool fPassed = false;
  std::thread fWatch;
};

}  // namespace nemvo::platform
