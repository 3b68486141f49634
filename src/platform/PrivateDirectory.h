#pragma once
// A directory only this account may write in, where state that its
// processes share lives by default: no other local account can put a file
// of its own, or a link, under a name in it first.
#include <string>

namespace nemvo::platform {

// The account's directory for state that need not outlive a reboot: the
// service's runtime directory when systemd gives one (RUNTIME_DIRECTORY,
// the first of several), else "/dev/shm/nemvoweb.UID".
std::string PrivateRuntimeDirectory();
// The account's directory for state that should outlive a reboot: the
// service's state directory when systemd gives one (STATE_DIRECTORY), else
// the runtime one.
std::string PrivateStateDirectory();

// Makes `directory` (mode 0700) when it is absent, and checks it: true when
// it is a directory of this account's, which no other account may write in
// (one of this account's made looser is made 0700); else false, with the
// reason in `error`. A symbolic link is refused.
bool EnsurePrivateDirectory(const std::string& directory, std::string& error);

}  // namespace nemvo::platform
