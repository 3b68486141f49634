#pragma once
// A clock that every process of the machine reads alike and that no one can
// set: whole seconds since the machine started (suspension included).
#include <cstdint>

namespace nemvo::platform {

int64_t SecondsSinceBoot();

// Which boot this is: the wall-clock time (seconds since the epoch) at which
// the machine started, as the wall clock now puts it, rounded. Read from the
// clocks alone, so it needs nothing of /proc (which a service's sandbox may
// hide); corrections of the wall clock move it by as much as they move the
// clock.
int64_t BootIdentity();

}  // namespace nemvo::platform
