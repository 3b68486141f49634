/*
 * Reads the kernel's boot-time clock for whole seconds since start, and names the current boot by
 * subtracting that clock from the wall clock.
 */
#include "platform/BootClock.h"

#include <time.h>

namespace nemvo::platform {

int64_t SecondsSinceBoot() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return int64_t(now.tv_sec);
}

int64_t BootIdentity() {
  timespec wall{}, boot{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const int64_t nanos =
      (int64_t(wall.tv_sec) - int64_t(boot.tv_sec)) * 1000000000 + (int64_t(wall.tv_nsec) - int64_t(boot.tv_nsec));
  // Adding half a second before dividing rounds a positive difference to the nearest second: 4.6 s
  // of nanoseconds gives 5, 4.4 s gives 4.
  return (nanos + 500000000) / 1000000000;
}

}  // namespace nemvo::platform
