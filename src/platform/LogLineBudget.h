#pragma once
// At most so many lines of one kind in a process's log per interval; the
// lines left out are counted, and the next line that goes tells how many.
// A peer that sends refused requests as fast as it can then costs the log a
// few lines a minute, not one line a request.
#include <chrono>
#include <cstdint>

namespace nemvo::platform {

class TLogLineBudget {
 public:
  using Clock = std::chrono::steady_clock;

  TLogLineBudget(uint64_t lines, Clock::duration interval) : fLines(lines), fInterval(interval) {}

  // Whether a line may go at `now`; when it may, `unlogged` gets the number
  // of lines left out before it (and the count starts again).
  bool Take(Clock::time_point now, uint64_t& unlogged) {
    if (fUsed == 0 || now - fStart >= fInterval) {
      fStart = now;
      fUsed = 0;
    }
    if (fUsed >= fLines) {
      ++fLeftOut;
      return false;
    }
    ++fUsed;
    unlogged = fLeftOut;
    fLeftOut = 0;
    return true;
  }

 private:
  uint64_t fLines;
  Clock::duration fInterval;
  Clock::time_point fStart{};
  uint64_t fUsed = 0;
  uint64_t fLeftOut = 0;
};

}  // namespace nemvo::platform
