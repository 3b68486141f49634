#include "platform/NewConnectionDeadline.h"

namespace nemvo::platform {

TNewConnectionDeadline::TNewConnectionDeadline(const TSocketSnapshot& before, std::chrono::milliseconds after) {
  if (after.count() <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + after;
  fWatch = std::thread([this, &before, deadline] {
    std::unique_lock lock(fMutex);
    if (fWake.wait_until(lock, deadline, [this] { return fDone; })) return;
    // Still under the lock: the caller's call has not returned, so the
    // connection is still its (a descriptor closed and reused since then is
    // told apart by ShutDown).
    const TSocketIdentity connection = before.NewConnection();
    if (connection.Known()) {
      connection.ShutDown();
      fPassed = true;
    }
  });
}

TNewConnectionDeadline::~TNewConnectionDeadline() {
  if (!fWatch.joinable()) return;
  {
    std::lock_guard lock(fMutex);
    fDone = true;
  }
  fWake.notify_one();
  fWatch.join();
}

bool TNewConnectionDeadline::Passed() const {
  std::lock_guard lock(fMutex);
  return fPassed;
}

}  // namespace nemvo::platform
